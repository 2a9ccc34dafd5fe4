// The root of one widget tree, attached to a window (an off-screen window draws with no
// display). It owns the root panel ("background"), the colour scheme and font settings,
// the built-in icons and the scale, paints its widgets and schedules repaints.
#pragma once
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Object.h"
#include "Core/WString.h"
#include "Events/Event.h"
#include "GUI/WidgetColor.h"
#include "Math/Vec4.h"
#include "Math/iVec2.h"
#include "Math/iVec3.h"
#include "Math/iVec4.h"

namespace Korvelund
{
    class Font;
    class InterfaceCamera;
    class Icon;
    class Material;
    class Pixmap;
    class Stream;
    class Texture;
    class Timer;
    class Widget;
    class Window;

    constexpr int BUILTIN_ICON_COUNT = 10;

    class Interface : public Object
    {
    public:
        Interface();
        Interface(const Interface&) = delete;
        Interface& operator=(const Interface&) = delete;
        ~Interface() override;

        // The virtual operations, in their fixed order.
        virtual bool TriggerHotKey(int key, int modifiers);
        virtual void SetHotKey(int key, int modifiers, const Event& event);
        virtual void SetSize(const iVec2& size);
        virtual void SetColor(const Vec4& color, int index);
        virtual void SetRenderLayers(unsigned int layers);
        virtual bool LoadColorScheme(const WString& path);
        virtual bool SaveColorScheme(const WString& path);
        // Painting and repaint requests wait while locked; an Unlock without a Lock does nothing.
        virtual void Lock();
        virtual void Unlock();
        virtual void Enable();
        virtual void Disable();
        virtual iVec3 GetMousePosition();
        virtual void UpdateRenderOrder();
        virtual void Draw();
        virtual void Idle();
        virtual void SetFocus(std::shared_ptr<Widget> widget);
        virtual std::shared_ptr<Widget> GetFocus();
        virtual int GetLineHeight(std::shared_ptr<Font> font, float fontscale, int style);
        virtual int GetTextHeight(std::shared_ptr<Font> font, float fontscale, int style);
        // Re-places every widget through the layout document; 0 or a factor that is not finite counts as 1.
        virtual void SetScale(float scale);
        virtual float GetScale();
        virtual void Invalidate(int x, int y, int width, int height);
        virtual void SetHidden(bool hidden);
        virtual bool GetHidden();
        virtual bool MouseDown(int button);
        virtual bool SaveJson(nlohmann::json& document, int flags);
        virtual bool SaveLayout(const WString& path, int flags);
        virtual bool SaveLayout(std::shared_ptr<Stream> stream, int flags);
        virtual void SetCursor(int cursor, bool drag);
        virtual void UpdateLayout();
        virtual void SetClipRect(int x, int y, int width, int height);
        virtual void ProcessEvent(const Event& event);
        virtual void ProcessEvent(int id, std::shared_ptr<Object> source, int data, int x, int y, int width, int height);
        virtual int GetTextWidth(std::shared_ptr<Font> font, float fontscale, const WString& text, int style);
        virtual std::shared_ptr<Widget> GetHoveredWidget();
        virtual std::shared_ptr<Window> GetWindow();
        virtual std::shared_ptr<Widget> GetAuxiliary();
        virtual std::shared_ptr<Widget> GetWidgetAtPoint(int x, int y);
        virtual bool LoadJson(const nlohmann::json& document);

        // Tears the widget tree down (Widget::Free on the root) and drops the root.
        void Free();
        // LoadColorScheme of a document already read: false, and nothing changed, without a
        // scheme object.
        bool ApplyColorScheme(const nlohmann::json& document);
        // Makes the ten built-in icons (once, by the factories).
        void BuildIcons();

        // The scheme colour of a slot (0..12).
        const Vec4& GetSchemeColor(int slot) const;
        const std::array<Vec4, WIDGETCOLOR_COUNT>& GetScheme() const { return colors; }
        bool GetSelectedTextBold() const { return selectedtextbold; }
        void SetSelectedTextBold(bool bold) { selectedtextbold = bold; }
        const std::shared_ptr<Icon>& GetIcon(int index) const;
        int GetLockCount() const { return lockcount; }
        // The window form: Draw waits for the window's paint (the 3D form draws at once).
        bool DrawsOnPaint() const { return !threed; }
        // The pixel size of the 3D form.
        iVec2 GetSize() const { return size; }
        // The font of the 3D form (null for a window interface).
        const std::shared_ptr<Font>& GetInterfaceFont() const { return font; }
        // The camera that draws the 3D form (null for a window interface or a camera-less one).
        const std::shared_ptr<InterfaceCamera>& GetCamera() const { return camera; }
        unsigned int GetRenderLayers() const { return renderlayers; }
        // The widgets waiting for their tiles.
        std::size_t CountPendingWidgets() const { return pendingdraw.size(); }
        // The material cache of the 3D form: opaque (0) or transparent (1) material of a texture
        // (null for untextured blocks); null when none lives.
        std::shared_ptr<Material> GetCachedMaterial(const std::shared_ptr<Texture>& texture, int transparent);
        // The 3D form's frame step: each live widget of the pending set rebuilds its drawing
        // blocks, then the set empties.
        void RebuildPendingWidgets();
        // After the pending widgets were rebuilt: the tiles are drawn and their order renumbered.
        virtual void Refresh();

        // The listener of every timer tick: shows the tip of the hovered widget when its delay
        // ends. False (consumed) only for the delay timer's tick while the window is inactive.
        static bool OnTimerTick(const Event& event, std::shared_ptr<Object> extra);
        // The tooltip pop-up and its interface; null before the first tip.
        std::shared_ptr<Window> GetTooltipWindow() const { return tooltipwindow; }
        std::shared_ptr<Interface> GetTooltipInterface() const { return tooltipinterface; }
        // Whether the key (0..1023) is held as the key events tell.
        bool GetKeyDown(int key) const { return key >= 0 && key < 1024 && keys[key]; }

        // The 13 JSON keys of the scheme slots.
        static const std::array<const char*, WIDGETCOLOR_COUNT>& ColorKeys();
        // The default scheme.
        static const std::array<Vec4, WIDGETCOLOR_COUNT>& DefaultColors();

        // Read-only views.
        const std::shared_ptr<Widget>& background;
        const std::array<std::shared_ptr<Icon>, BUILTIN_ICON_COUNT>& icons;

    protected:
        friend class Widget;
        friend std::shared_ptr<Interface> CreateInterface(std::shared_ptr<Window> window);
        friend std::shared_ptr<Interface> CreateInterface(std::shared_ptr<InterfaceCamera> camera,
                                                          std::shared_ptr<Font> font, const iVec2& size);
        // The material of the cache for a texture (null: untextured) and transparency, made
        // with the 2D shader family when none lives.
        std::shared_ptr<Material> CachedMaterial(const std::shared_ptr<Texture>& texture, bool transparent);
        // Enters the interface into its camera's redraw set.
        void EnterRedrawSet();

        // The live top-level widgets, in the order they were attached.
        std::vector<std::shared_ptr<Widget>> TopLevel();
        // Redraw on every live top-level widget.
        void RedrawTopLevel();
        // The paint pass of a rectangle.
        void PaintRegion(int x, int y, int width, int height);
        // Makes the root panel over the reference area.
        void MakeBackground(const iVec2& area);

        bool selectedtextbold = false;
        bool keys[1024] = {};
        std::map<int, std::map<int, Event>> hotkeys;
        std::shared_ptr<Timer> tooltiptimer;
        iVec2 mouseposition = iVec2(-1, -1);
        std::shared_ptr<Widget> root;
        int lockcount = 0;
        std::shared_ptr<Widget> auxiliary;
        std::weak_ptr<Widget> hoveredwidget;
        std::weak_ptr<Widget> focusedwidget;
        std::weak_ptr<Window> window;
        std::shared_ptr<Font> font;
        float basefontsize = 12.0f;
        iVec2 size;
        std::array<Vec4, WIDGETCOLOR_COUNT> colors;
        bool hidden = false;
        float scale = 1.0f;
        std::string fontpath = "Fonts/Arial.ttf";
        std::set<std::weak_ptr<Widget>, std::owner_less<std::weak_ptr<Widget>>> pendingdraw;
        std::vector<std::weak_ptr<Widget>> toplevel;
        bool enabled = true;
        // The 3D form's camera and its material cache (by texture, opaque and transparent); the
        // untextured blocks' pair is kept apart, a null texture having no owner to order by.
        std::shared_ptr<InterfaceCamera> camera;
        std::map<std::weak_ptr<Texture>, std::array<std::weak_ptr<Material>, 2>, std::owner_less<std::weak_ptr<Texture>>>
            materials;
        std::array<std::weak_ptr<Material>, 2> plainmaterials;
        std::array<std::shared_ptr<Icon>, BUILTIN_ICON_COUNT> builtinicons;
        unsigned int renderlayers = 1;
        std::shared_ptr<Window> tooltipwindow;
        std::shared_ptr<Interface> tooltipinterface;
        std::int64_t renderorder = 0;
        // Drawn by a camera's tiles (the 3D factory).
        bool threed = false;

        // Input routing (InterfaceRouting.cpp): the events ProcessEvent passes on.
        void RouteEvent(int id, int data, int x, int y);
        void PointerMove(int x, int y);
        void ButtonPress(int button, int x, int y);
        void KeyPress(int key);
        void KeyRepeat(int key);
        void TypedCharacter(int character);
        // Tab: the focus goes to the next sibling text field that is not read-only, wrapping.
        void FocusNextField(const std::shared_ptr<Widget>& focused);
        // Control 1, Alt 2, Shift 4, from the held keys.
        int Modifiers() const;
        // Stops and drops the delay timer and hides the tip.
        void CancelTooltip();
        // Offers the interface every timer tick from now on, through one listener for all
        // interfaces (a listener each would outlive its interface).
        static void ListenForTooltips(const std::shared_ptr<Interface>& ui);
        // Shows the tip of a widget under it, made on first use (Tooltip.cpp).
        void ShowTooltip(const std::shared_ptr<Widget>& hovered, const std::shared_ptr<Window>& owner);
        std::shared_ptr<Widget> tooltiplabel;
    };

    // The window form; null for a null window.
    std::shared_ptr<Interface> CreateInterface(std::shared_ptr<Window> window);
    // The 3D form, drawn by the camera's tiles; null for a null font. A null camera gives an
    // interface that is never drawn. The world's render step sizes it to the camera's target
    // and turns the blocks of its waiting widgets into tiles.
    std::shared_ptr<Interface> CreateInterface(std::shared_ptr<InterfaceCamera> camera, std::shared_ptr<Font> font,
                                               const iVec2& size);
}
