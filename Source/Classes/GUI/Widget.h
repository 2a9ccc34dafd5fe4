// The base of every GUI element: its place in the tree under an interface, its rectangle
// anchored to the parent, its state, value, colours and drawing blocks. Every operation runs
// on the event thread; nothing is locked.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/Object.h"
#include "Core/String.h"
#include "Core/WString.h"
#include "Drawing/DrawableWidget.h"
#include "Drawing/WidgetBlock.h"
#include "Events/Event.h"
#include "GUI/WidgetColor.h"
#include "GUI/WidgetItem.h"
#include "Math/Vec4.h"
#include "Math/dVec2.h"
#include "Math/iVec2.h"
#include "Math/iVec4.h"

namespace Korvelund
{
    class Font;
    class Icon;
    class Interface;
    class Pixmap;
    class Texture;
    class Tile;
    class Timer;

    // Asked whether a dragged widget may be dropped on a target at a position.
    using DropCallback = std::function<bool(std::shared_ptr<class Widget> dragged, std::shared_ptr<class Widget> target,
                                            int position, bool result)>;
    // Asked for every typed character when set; false keeps it from the widget.
    using CharFilter = std::function<bool(int character, std::shared_ptr<Object> extra)>;

    // Process-wide scrollbar thickness in unscaled pixels, set by every interface construction.
    extern int DefaultScrollbarSize;

    // How deep a widget may hang below its top-level widget: deeper attachments are refused
    // (the tree's walks recurse by depth).
    constexpr int MaxWidgetDepth = 1000;

    // Positions, sizes, padding and edge distances of widgets are held to
    // ±MaxWidgetCoordinate; global positions, and the pointer and paint rectangles an interface
    // is handed, to ±MaxGlobalCoordinate. Every sum that places, clips or hit-tests a widget
    // then stays inside the int range, whatever numbers a script passes.
    constexpr int MaxWidgetCoordinate = 1 << 20;
    constexpr int MaxGlobalCoordinate = 1 << 28;
    inline int HoldCoordinate(std::int64_t v)
    {
        return int(v < -MaxWidgetCoordinate ? -MaxWidgetCoordinate : v > MaxWidgetCoordinate ? MaxWidgetCoordinate : v);
    }
    inline int HoldGlobalCoordinate(std::int64_t v)
    {
        return int(v < -MaxGlobalCoordinate ? -MaxGlobalCoordinate : v > MaxGlobalCoordinate ? MaxGlobalCoordinate : v);
    }

    class Widget : public DrawableWidget
    {
    public:
        Widget();
        Widget(const Widget&) = delete;
        Widget& operator=(const Widget&) = delete;
        ~Widget() override;

        // The virtual operations, in their fixed order; kinds add theirs after the last.
        virtual void UpdateClipRect();
        virtual std::shared_ptr<Font> GetFont();
        virtual void NotifyHidden();
        virtual void Free();
        virtual void DrawRegion(int x, int y, int width, int height);
        virtual void Rescale();
        virtual bool DefaultAction();
        virtual bool CancelDrag();
        virtual void UpdateColors(int slot);
        virtual void Hide();
        virtual void Show();
        virtual bool KeyFilter(int key);
        virtual bool Initialize(const WString& text, int x, int y, int width, int height, std::shared_ptr<Interface> ui,
                                int style);
        virtual bool Initialize(const WString& text, int x, int y, int width, int height, std::shared_ptr<Widget> parent,
                                int style);
        virtual void Draw(int x, int y, int width, int height);
        virtual void ClosePopup();
        virtual void MouseMove(int x, int y);
        virtual void MouseEnter(int x, int y);
        virtual void MouseLeave(int x, int y);
        virtual void MouseDown(int button, int x, int y);
        virtual void MouseUp(int button, int x, int y);
        virtual void LoseFocus();
        virtual void DoubleClick(int button, int x, int y);
        virtual void TripleClick(int button, int x, int y);
        virtual void GainFocus();
        virtual bool KeyDown(int key);
        virtual void KeyUp(int key);
        virtual void KeyChar(int character);
        virtual bool ActivateOkButton();
        virtual bool ActivateCancelButton();
        virtual void MouseWheelFine(float delta, int x, int y);
        virtual int AddBlock(const std::vector<iVec2>& points, const Vec4& color);
        virtual int AddBlock(const WString& text, const iVec2& position, const iVec2& size, const Vec4& color, int flags);
        virtual int AddBlock(const iVec2& position, const iVec2& size, const Vec4& color, bool wireframe = false,
                             float radius = 0.0f, float gradient = 1.0f);
        virtual int AddBlock(std::shared_ptr<Pixmap> pixmap, const iVec2& position, const Vec4& color);
        virtual int AddBlock(std::shared_ptr<Icon> icon, const iVec2& position, float scale, const Vec4& color);
        virtual void Invalidate(bool recursive = false);
        virtual void UpdateBlockObjects();
        virtual String Describe();
        virtual void SetPadding(int left, int right, int top, int bottom);
        virtual iVec4 GetPadding();
        virtual void MouseWheel(int delta, int x, int y);
        virtual void SetItemSize(int width, int height);
        virtual void SortItems();
        virtual WidgetState GetItemState(int index);
        virtual std::shared_ptr<Widget> GetNodeAtPoint(int x, int y);
        virtual void SetDropTarget(std::shared_ptr<Widget> target);
        virtual void SetDropCallback(DropCallback callback);
        virtual void RefreshHover();
        virtual void SetItemState(int index, WidgetState state);
        virtual void SetItemState(int index, bool selected);
        virtual void ScrollToItem(int index);
        virtual void Activate();
        virtual void SortKids(bool recursive = false);
        virtual int FindItem(const WString& text, bool casesensitive = false);
        virtual void SetDraggable(bool draggable);
        virtual void ResetColors();
        virtual std::shared_ptr<Widget> FindChild(const WString& name, bool recursive = false);
        virtual void SelectNode(std::shared_ptr<Widget> node, bool selected = true);
        virtual std::shared_ptr<Widget> GetSelectedNode();
        virtual std::vector<std::shared_ptr<Widget>> GetSelectedNodes();
        // Nothing for the widget itself, one of its descendants or a place deeper than
        // MaxWidgetDepth; an empty parent detaches (the index means nothing then).
        virtual void SetParent(std::shared_ptr<Widget> parent, int index);
        virtual void SetParent(std::shared_ptr<Widget> parent);
        virtual void SetItemText(int index, const WString& text);
        virtual WString GetItemText(int index);
        virtual void SetTip(const WString& text, int a = 0, int b = 0);
        virtual WString GetTip();
        virtual void SetItemExtra(int index, std::shared_ptr<Object> extra);
        virtual std::shared_ptr<Object> GetItemExtra(int index);
        virtual void SetItemIcon(int index, std::shared_ptr<Icon> icon, float scale = 1.0f);
        virtual void SetItemPixmap(int index, std::shared_ptr<Pixmap> pixmap);
        virtual std::shared_ptr<Widget> AddNode(const WString& text, std::shared_ptr<Icon> icon = nullptr);
        virtual void SetInteractive(bool interactive);
        virtual bool GetInteractive();
        virtual void SelectText(int start, int end);
        virtual bool LoadJson(const nlohmann::json& object);
        virtual bool SaveJson(nlohmann::json& object, int flags);
        virtual void SetRadius(int radius);
        virtual int GetRadius();
        virtual void SetCursor(int cursor, bool drag = false);
        virtual void Filter(const WString& text);
        virtual std::shared_ptr<Widget> GetNextSibling();
        virtual std::shared_ptr<Widget> GetPreviousSibling();
        virtual void ModifyItem(int index, const WString& text);
        virtual void Paint();
        virtual void Paint(int x, int y, int width, int height);
        virtual void SetUserData2(int value);
        virtual void UpdateRenderOrder(bool recursive);
        virtual void SetHidden(bool hidden);
        virtual bool GetHidden(bool recursive = false);
        virtual void SetFontScale(float scale);
        virtual void SetFontBold(bool bold);
        // Repaints wait while locked; the last Unlock redraws once. An Unlock without a Lock does nothing.
        virtual void Lock();
        virtual void Unlock();
        virtual void Toggle();
        virtual void Expand(bool withparents = false);
        virtual void Undo();
        virtual void Collapse();
        virtual bool Collapsed();
        virtual Vec4 GetColor(int slot);
        virtual void SetColor(const Vec4& color, int slot = WIDGETCOLOR_BACKGROUND, int time = 0);
        // A time of 1 ms or more fades on a 16 ms timer (at once when no timer can be made);
        // an immediate colour goes on to the linked widgets, and a chain of links that comes
        // back to a widget passing it on stops there.
        virtual void SetColor(float r, float g, float b, float a, int slot = WIDGETCOLOR_BACKGROUND, int time = 0);
        virtual void SetState(bool state);
        virtual void SetState(WidgetState state);
        virtual WidgetState GetState();
        virtual void SetIcon(std::shared_ptr<Icon> icon, PixmapAlignment alignment = PIXMAP_CENTER, float scale = 1.0f);
        virtual void SetPixmap(std::shared_ptr<Pixmap> pixmap, PixmapAlignment alignment = PIXMAP_CENTER, int filter = 1);
        virtual void SetTexture(std::shared_ptr<Texture> texture, PixmapAlignment alignment = PIXMAP_CENTER);
        virtual std::shared_ptr<Pixmap> GetPixmap();
        virtual void Enable();
        virtual void Disable();
        virtual bool GetDisabled();
        virtual void SetRange(double minimum, double maximum, double step = 1.0);
        virtual void SetValue(double value);
        virtual double GetValue();
        virtual dVec2 GetRange();
        virtual int GetSelectedItem();
        virtual void SelectItem(int index);
        virtual int AddItem(const WString& text, bool selected = false);
        virtual std::shared_ptr<Widget> GetParent();
        virtual void SetText(const WString& text);
        virtual int CountItems();
        virtual void ClearItems();
        virtual void RemoveItem(int index);
        virtual void SetProgress(double progress);
        virtual double GetProgress();
        virtual void SetUserData(int value);
        virtual void AddText(const WString& text);
        virtual void Redraw();
        virtual iVec2 GetPosition(bool global = false);
        virtual iVec2 GetSize();
        virtual void Cut();
        virtual void Copy();
        virtual void Paste();
        virtual iVec2 ClientSize();
        virtual std::shared_ptr<Interface> GetInterface();
        virtual WString GetText(bool selection = false);
        virtual void SetLayout(int left, int right, int top, int bottom);
        virtual void SetShape(const iVec2& position, const iVec2& size);
        virtual void SetShape(int x, int y, int width, int height);
        virtual std::shared_ptr<Widget> GetWidgetAtPoint(int x, int y);
        virtual void UpdateLayout();
        // Whether Tab moves the keyboard focus to this widget: the text-field kind answers.
        virtual bool IsTextField();

        // The timer listener of colour transitions; the extra object is the widget.
        static bool ColorTransitionTick(const Event& event, std::shared_ptr<Object> extra);

        // Read-only views of the fields (kinds and bindings read the widget through them).
        const int& style;
        const std::vector<WidgetItem>& items;
        const std::vector<std::shared_ptr<Widget>>& kids;
        const std::shared_ptr<Pixmap>& pixmap;
        const iVec2& position;
        const iVec2& size;
        const std::shared_ptr<Icon>& icon;
        const WString& text;
        const WString& tip;

        // What the window's drawing reads.
        iVec2 GetDrawingPosition() override;
        iVec2 GetDrawingSize() override;
        iVec4 GetDrawingPadding() override;
        float GetDrawingScale() override;
        float GetDrawingFontScale() override;
        bool GetDrawingFontBold() override;
        bool GetDrawingHidden() override;
        std::size_t CountDrawingKids() override;
        std::shared_ptr<DrawableWidget> GetDrawingKid(std::size_t index) override;

        // Further read-only views.
        const iVec4& GetClipRect() const { return cliprect; }
        const iVec4& GetLayout() const { return layoutanchors; }
        const iVec4& GetEdgeDistance() const { return edgedistance; }
        int GetLockCount() const { return lockcount; }
        bool GetPendingRedraw() const { return pendingredraw; }
        bool GetCustomColors() const { return customcolors; }
        bool GetExpanded() const { return expanded; }
        float GetFontScale() const { return fontscale; }
        bool GetFontBold() const { return fontbold; }
        double GetRangeStep() const { return rangestep; }
        int GetCursor() const { return cursor; }
        int GetPixmapAlignment() const { return pixmapalignment; }
        int GetPixmapFilter() const { return pixmapfilter; }
        // A 3D interface's tiles, one per block (null where a block has none), and the first
        // drawing-order number they were given.
        const std::vector<std::shared_ptr<Tile>>& GetBlockObjects() const { return blockobjects; }
        int GetRenderOrder() const { return renderorder; }
        const std::shared_ptr<Texture>& GetWidgetTexture() const { return texture; }
        // The timer of the transition running on a slot; null when none runs.
        std::shared_ptr<Timer> GetTransitionTimer(int slot) const;
        bool GetKeepFocus() const { return keepfocus; }
        void SetKeepFocus(bool keep) { keepfocus = keep; }
        void SetCharFilter(CharFilter filter, std::shared_ptr<Object> extra);

        // The copies of the items that pass the filter, and the filter text.
        const std::vector<WidgetItem>& GetFilteredItems() const { return filtereditems; }
        const WString& GetFilterText() const { return filtertext; }

        // Widgets that receive every immediate SetColor of this one.
        void AddColorLink(std::shared_ptr<Widget> widget);

    protected:
        // The scale of the widget's interface (1 without one).
        float Scale();
        friend class Interface;

        // True when a is this widget or one of its ancestors.
        bool IsAncestorOrSelf(const Widget* a) const;
        // The fields both Initialize forms set.
        void Place(const WString& text, int x, int y, int width, int height, int style);
        // The number of ancestors.
        int Depth() const;
        // The number of levels of the subtree below this widget (0 without kids).
        int Height() const;
        // Reference client size and padding of UpdateLayout and SetLayout; false when none exists.
        bool ReferenceArea(iVec2& area, iVec4& referencepadding);
        // Edge distances from the current shape and reference area.
        void RecordEdgeDistance();
        void SetTilesHidden(bool hide);
        void CheckSlot(int slot) const;
        // "Index out of range." for an index outside the item list.
        void CheckItem(int index) const;

        iVec4 cliprect;
        std::shared_ptr<Texture> texture;
        std::shared_ptr<Font> font;
        std::vector<std::shared_ptr<Tile>> blockobjects;
        bool draggable = true;
        bool expanded = true;
        bool customcolors = false;
        int pixmapalignment = PIXMAP_CENTER;
        int cursor = 1;
        WString caption;
        WString tiptext;
        int tipparams[2] = {0, 0};
        bool interactive = true;
        std::shared_ptr<Icon> glyph;
        float iconscale = 1.0f;
        float fontscale = 1.0f;
        CharFilter charfilter;
        std::shared_ptr<Object> charfilterextra;
        bool keepfocus = false;
        std::vector<WidgetItem> entries;
        std::array<Vec4, WIDGETCOLOR_COUNT> colorsfrom{};
        std::array<Vec4, WIDGETCOLOR_COUNT> colorsto{};
        std::array<int, WIDGETCOLOR_COUNT> transitionstart{};
        std::array<int, WIDGETCOLOR_COUNT> transitiontime{};
        bool hidden = false;
        int pixmapfilter = 0;
        int radius = 0;
        std::array<Vec4, WIDGETCOLOR_COUNT> colors{};
        std::array<std::shared_ptr<Timer>, WIDGETCOLOR_COUNT> colortimers;
        // Index in the interface's top-level list; -1 for a widget with a parent.
        int rootentry = -1;
        dVec2 range = dVec2(0.0, 9.0);
        int selecteditem = -1;
        iVec2 origin;
        iVec2 extent;
        iVec4 layoutanchors = iVec4(1, 0, 1, 0);
        iVec4 edgedistance;
        // The size the layout gives the widget: its size, except on an axis whose far distance
        // gave way for want of room, where it is the size the widget gets back with the room
        // (layout documents store it).
        iVec2 layoutsize;
        std::weak_ptr<Widget> parent;
        std::vector<std::shared_ptr<Widget>> children;
        std::vector<WidgetItem> filtereditems;
        iVec4 padding;
        int userdata = 0;
        double progress = 0.0;
        double value = 0.0;
        bool disabled = false;
        int state = WIDGETSTATE_UNSELECTED;
        // The drawing blocks are DrawableWidget::blocks.
        int userdata2 = 0;
        std::shared_ptr<Pixmap> image;
        int flags = 0;
        bool pendingredraw = false;
        int lockcount = 0;
        WString filtertext;
        bool fontbold = false;
        iVec2 itemsize = iVec2(-1, -1);
        std::weak_ptr<Interface> ui;
        std::vector<std::shared_ptr<Widget>> colorlinks;
        int renderorder = 0;
        double rangestep = 1.0;
        // SetShape runs its update even for an unchanged shape (SetParent).
        bool forceshape = false;
        // An immediate SetColor is being passed on to the linked widgets.
        bool forwardingcolor = false;

        // Emits an event with this widget as source, no size, extra object or text. A listener
        // may drop every other reference to the widget: callers that go on afterwards hold it.
        bool EmitWidgetEvent(int id, int data = 0, int x = 0, int y = 0);
    };
}
