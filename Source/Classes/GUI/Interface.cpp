// The interface: creation, teardown, locking, hiding, layout, scale, focus and hit tests.
#include "GUI/Interface.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "Engine/Timer.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "GUI/InterfaceCamera.h"
#include "GUI/Panel.h"
#include "Graphics/Font.h"
#include "Graphics/Material.h"
#include "Graphics/ShaderFamily.h"
#include "Math/MathFunctions.h"
#include "GUI/Widget.h"
#include "Window/Window.h"
#include "Window/WindowInterfaces.h"

namespace Korvelund
{
    Interface::Interface() : background(root), icons(builtinicons)
    {
        colors = DefaultColors();
        DefaultScrollbarSize = 16;
    }

    Interface::~Interface()
    {
        Free();
        // The pop-up belongs to the window: a tip showing goes with its interface.
        if (tooltipwindow) tooltipwindow->SetHidden(true);
    }

    void Interface::Free()
    {
        // Clearing the pointer makes a second call harmless, which matters because the destructor
        // calls Free again after an explicit one.
        if (root) root->Free();
        root.reset();
    }

    const std::array<const char*, WIDGETCOLOR_COUNT>& Interface::ColorKeys()
    {
        // The list is positional. A slot added to the count without a string here would still
        // compile and leave a null pointer at the end.
        static const std::array<const char*, WIDGETCOLOR_COUNT> keys = {
            "background", "sunken",       "raised",      "border",           "foreground",
            "selection",  "highlight",    "selectedText", "sliderArrow",     "sliderTrack",
            "sliderTrackHovered", "menuBorder", "popup"};
        return keys;
    }

    const std::array<Vec4, WIDGETCOLOR_COUNT>& Interface::DefaultColors()
    {
        // Built once, on the first call, and shared from then on; each interface copies it into
        // its own colours in the constructor.
        static const std::array<Vec4, WIDGETCOLOR_COUNT> scheme = [] {
            std::array<Vec4, WIDGETCOLOR_COUNT> c;
            c[WIDGETCOLOR_BACKGROUND] = Vec4(0.2f, 0.2f, 0.2f, 1.0f);
            c[WIDGETCOLOR_SUNKEN] = Vec4(0.125f, 0.125f, 0.125f, 1.0f);
            c[WIDGETCOLOR_RAISED] = Vec4(0.23f, 0.23f, 0.23f, 1.0f);
            c[WIDGETCOLOR_BORDER] = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
            c[WIDGETCOLOR_FOREGROUND] = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
            c[WIDGETCOLOR_SELECTION] = Vec4(0.16f, 0.4737255f, 1.0f, 1.0f);
            c[WIDGETCOLOR_HIGHLIGHT] = Vec4(0.36f, 0.36f, 0.36f, 1.0f);
            c[WIDGETCOLOR_SELECTEDTEXT] = Vec4(1.0f, 1.0f, 1.0f, 1.0f);
            c[WIDGETCOLOR_SLIDERARROW] = Vec4(0.407f, 0.407f, 0.407f, 1.0f);
            // Has to be set before the hovered track, which is computed from it: 0.4 becomes 0.6
            // and the alpha of 1.0 becomes 1.5.
            c[WIDGETCOLOR_SLIDERTRACK] = Vec4(0.4f, 0.4f, 0.4f, 1.0f);
            // The hovered track is the track times 1.5 in all four components, alpha included.
            c[WIDGETCOLOR_SLIDERTRACKHOVERED] = c[WIDGETCOLOR_SLIDERTRACK] * 1.5f;
            // Copies the value set above, so a new background default carries over to the menu
            // border as long as this line comes later.
            c[WIDGETCOLOR_MENUBORDER] = c[WIDGETCOLOR_BACKGROUND];
            c[WIDGETCOLOR_POPUP] = Vec4(0.1f, 0.1f, 0.1f, 1.0f);
            return c;
        }();
        return scheme;
    }

    const Vec4& Interface::GetSchemeColor(int slot) const
    {
        // Both a negative slot and WIDGETCOLOR_COUNT itself are out of range; the test comes first
        // because the indexing below relies on it.
        if (slot < 0 || slot >= WIDGETCOLOR_COUNT) RuntimeError("Index out of range.");
        return colors[slot];
    }

    const std::shared_ptr<Icon>& Interface::GetIcon(int index) const
    {
        if (index < 0 || index >= BUILTIN_ICON_COUNT) RuntimeError("Index out of range.");
        return builtinicons[index];
    }

    // Returns a snapshot of strong pointers. Widgets stay alive while a caller loops over them,
    // and a callback may change the toplevel list without upsetting that loop. Expired entries are
    // skipped here, not removed.
    std::vector<std::shared_ptr<Widget>> Interface::TopLevel()
    {
        std::vector<std::shared_ptr<Widget>> live;
        live.reserve(toplevel.size());
        for (const auto& w : toplevel)
            if (auto p = w.lock()) live.push_back(std::move(p));
        return live;
    }

    void Interface::RedrawTopLevel()
    {
        for (const auto& w : TopLevel()) w->Redraw();
    }

    // Looks up the key first and then the modifiers, which must match exactly: a hot key stored
    // with modifiers 0 does not fire while a modifier is held. The result is true only when the
    // event was emitted.
    bool Interface::TriggerHotKey(int key, int modifiers)
    {
        auto bykey = hotkeys.find(key);
        if (bykey == hotkeys.end()) return false;
        auto bymod = bykey->second.find(modifiers);
        if (bymod == bykey->second.end()) return false;
        // A copy, so the event stays whole even if a handler replaces this hot key while it is
        // being emitted.
        const Event e = bymod->second;
        // A disabled source window, or a source widget disabled itself, keeps it from firing.
        if (auto w = std::dynamic_pointer_cast<Window>(e.source); w && !w->GetEnabled()) return false;
        // A source that is null, or neither a window nor a widget, passes both tests and the event
        // fires.
        if (auto w = std::dynamic_pointer_cast<Widget>(e.source); w && w->disabled) return false;
        EmitEvent(e, true);
        return true;
    }

    // One event per pair of key and modifiers: a second call for the same pair replaces the first.
    void Interface::SetHotKey(int key, int modifiers, const Event& event) { hotkeys[key][modifiers] = event; }

    void Interface::SetSize(const iVec2& s)
    {
        // The 3D form follows its camera's render target; the other forms keep their size.
        if (!threed || s == size) return;
        // Stored even when there is no root yet, since GetScale-independent checks such as the one
        // in UpdateLayout read this size.
        size = s;
        if (!root) return;
        root->SetShape(iVec2(0, 0), s);
        root->UpdateLayout();
        root->Invalidate(false);
    }

    void Interface::SetRenderLayers(unsigned int layers)
    {
        if (layers != renderlayers) renderlayers = layers;
    }

    // Locks nest: two calls need two Unlocks. While the count is above 0, Draw, Invalidate and
    // PaintRegion return without doing anything.
    void Interface::Lock() { ++lockcount; }

    void Interface::Unlock()
    {
        // An Unlock without a Lock stops at 0: a negative count would outlast the next Lock.
        if (lockcount <= 0) return;
        // Invalidate drops its requests during a lock and keeps no record of them, so the last
        // Unlock has to redraw every live top-level widget.
        if (--lockcount == 0) RedrawTopLevel();
    }

    void Interface::Enable() { enabled = true; }
    // While disabled, ProcessEvent drops whatever arrives, paint and resize events included.
    void Interface::Disable() { enabled = false; }

    iVec3 Interface::GetMousePosition() { return iVec3(mouseposition.x, mouseposition.y, 0); }

    void Interface::UpdateRenderOrder()
    {
        // The first number handed out is 10001; kids after their parent, later trees on top.
        renderorder = 10000;
        for (const auto& w : TopLevel()) w->UpdateRenderOrder(true);
    }

    void Interface::Draw()
    {
        // Widgets waiting during a lock stay in pendingdraw and are rebuilt by the first Draw
        // after it ends.
        if (lockcount > 0 || pendingdraw.empty()) return;
        RebuildPendingWidgets();
        if (!window.lock()) UpdateRenderOrder();
    }

    void Interface::EnterRedrawSet()
    {
        // Needs the interface to be owned by a shared pointer. PaintRegion comes here when there
        // is no window to draw into; without a camera nothing happens.
        if (camera) camera->pendinginterfaces.insert(std::static_pointer_cast<Interface>(SharedFromThis()));
    }

    std::shared_ptr<Material> Interface::CachedMaterial(const std::shared_ptr<Texture>& texture, bool transparent)
    {
        // The cache holds weak pointers only, so callers must keep the returned material alive
        // themselves. Index 0 is opaque and 1 transparent, so one texture can have two materials.
        // Indexing adds an empty entry on a first request.
        std::weak_ptr<Material>& slot = texture ? materials[texture][transparent ? 1 : 0] : plainmaterials[transparent ? 1 : 0];
        if (auto live = slot.lock()) return live;
        // Entries of textures that are gone go with the next miss.
        for (auto it = materials.begin(); it != materials.end();)
            it = it->first.expired() ? materials.erase(it) : std::next(it);
        auto m = CreateMaterial();
        // The slot stays empty on failure, so the next request tries to create the material again.
        if (!m) return nullptr;
        m->SetShaderFamily(LoadShaderFamily(WString("Shaders/2D.fam")));
        if (texture) m->SetTexture(texture, 0);
        m->SetTransparent(transparent);
        m->SetShadow(false);
        (texture ? materials[texture][transparent ? 1 : 0] : plainmaterials[transparent ? 1 : 0]) = m;
        return m;
    }

    // A pure lookup: it uses find so that asking about an unknown texture adds no entry, and gives
    // null when the material was never made or has since gone.
    std::shared_ptr<Material> Interface::GetCachedMaterial(const std::shared_ptr<Texture>& texture, int transparent)
    {
        const int k = transparent ? 1 : 0;
        if (!texture) return plainmaterials[k].lock();
        auto it = materials.find(texture);
        return it == materials.end() ? nullptr : it->second[k].lock();
    }

    void Interface::Idle() {}

    void Interface::RebuildPendingWidgets()
    {
        // A rebuild may invalidate widgets again: those wait for the next step.
        auto widgets = std::move(pendingdraw);
        // A moved-from container may hold anything, so it is emptied explicitly before the
        // rebuilds below add to it.
        pendingdraw.clear();
        for (const auto& w : widgets)
            if (auto widget = w.lock()) widget->UpdateBlockObjects();
    }

    void Interface::Refresh()
    {
        // Draw returns early when locked or when nothing is pending, and skips the numbering when
        // there is a window. Calling UpdateRenderOrder afterwards makes sure it happens in those
        // cases too.
        Draw();
        UpdateRenderOrder();
    }

    // Moves the focus, or clears it when w is null. The old widget gets its callback, redraw and
    // event before the new one gets any; an old widget that no longer exists is passed over.
    void Interface::SetFocus(std::shared_ptr<Widget> w)
    {
        auto old = focusedwidget.lock();
        if (old == w) return;
        // Stored before the callbacks run, so code called from LoseFocus already sees the new
        // holder.
        focusedwidget = w;
        if (old)
        {
            old->LoseFocus();
            old->Redraw();
            EmitEvent(EventId(EVENT_WIDGETLOSEFOCUS), old);
        }
        if (w)
        {
            w->GainFocus();
            w->Redraw();
            EmitEvent(EventId(EVENT_WIDGETGAINFOCUS), w);
        }
    }

    // More than a getter: a focused widget found hidden loses the focus here and the caller gets
    // null. Unlike SetFocus, this path calls LoseFocus while focusedwidget is still set, and emits
    // no EVENT_WIDGETLOSEFOCUS.
    std::shared_ptr<Widget> Interface::GetFocus()
    {
        auto f = focusedwidget.lock();
        if (f && f->GetHidden(true))
        {
            f->LoseFocus();
            focusedwidget.reset();
            return nullptr;
        }
        return f;
    }

    void Interface::SetScale(float s)
    {
        // Zero or a factor that is not finite counts as 1.
        if (!std::isfinite(s) || s == 0.0f) s = 1.0f;
        if (s == scale) return;
        // Reloading touches many widgets, so redraws are held back and happen once, when the lock
        // is released.
        Lock();
        // Releases the lock on every way out, exceptions included. A plain Unlock at the end would
        // be skipped by a throw and leave the interface locked.
        struct Unlocker
        {
            Interface* ui;
            ~Unlocker() { ui->Unlock(); }
        } unlocker{this};
        nlohmann::json doc;
        // The state has to be written while the old scale is still in force; the new one is set
        // between saving and loading so that LoadJson runs under it.
        SaveJson(doc, 0);
        scale = s;
        bool loaded = false;
        // An exception from the load counts as a failed load, so the steps below still run.
        try
        {
            loaded = LoadJson(doc);
        }
        catch (const std::exception&)
        {
            loaded = false;
        }
        // A failure is only reported: the new scale stays in force and the widgets are still told
        // to rescale.
        if (!loaded) Print("Error: Failed to reload user interface.");
        for (const auto& w : TopLevel()) w->Rescale();
    }

    float Interface::GetScale() { return scale; }

    // Passes the area on to the window. During a lock the request is discarded, not queued, and
    // without a window it has no effect.
    void Interface::Invalidate(int x, int y, int width, int height)
    {
        if (lockcount > 0) return;
        if (auto w = window.lock()) w->Invalidate(x, y, width, height);
    }

    void Interface::SetHidden(bool h)
    {
        if (h == hidden) return;
        hidden = h;
        // Only showing needs a redraw from here. The window learns of the hidden state through the
        // hook set in CreateInterface.
        if (!h) RedrawTopLevel();
    }

    bool Interface::GetHidden() { return hidden; }

    bool Interface::MouseDown(int button)
    {
        auto w = window.lock();
        // The bound comes from the window's own array, so it follows any change in the number of
        // buttons. Without a window no button counts as down.
        if (!w || button < 0 || button >= int(std::size(w->mousedown))) return false;
        return w->mousedown[button];
    }

    bool Interface::SaveLayout(const WString& path, int flags)
    {
        auto stream = WriteFile(path);
        if (!stream) return false;
        if (!SaveLayout(stream, flags)) return false;
        // The result of closing is the result of the save, so a failure at that last step reaches
        // the caller.
        return stream->TryClose();
    }

    bool Interface::SaveLayout(std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream) return false;
        nlohmann::json doc;
        // The whole document is built before anything is written, so a failure here leaves the
        // stream untouched. The stream is not closed either; that is up to the caller.
        if (!SaveJson(doc, flags)) return false;
        // One tab per level, members in key order, UTF-8 as it stands.
        stream->WriteString(String(doc.dump(1, '\t')), false);
        return true;
    }

    void Interface::SetCursor(int cursor, bool drag)
    {
        // The second slot is the shape shown while a drag is under way.
        if (auto w = window.lock()) w->SetCursor(cursor, drag ? 1 : 0);
    }

    void Interface::UpdateLayout()
    {
        if (auto w = window.lock())
        {
            const iVec2 s = w->GetSize();
            // With a width or height of 0 the layout is left alone, so the widgets keep their last
            // shapes until there is an area to fit them to.
            if (s.x == 0 || s.y == 0) return;
        }
        else if (camera && (size.x == 0 || size.y == 0))
            return;
        for (const auto& w : TopLevel())
        {
            // Only a change of size leads to a Redraw here; the extent is copied first because
            // UpdateLayout overwrites it.
            const iVec2 before = w->extent;
            w->UpdateLayout();
            if (w->extent != before) w->Redraw();
        }
    }

    void Interface::SetClipRect(int x, int y, int width, int height)
    {
        if (auto w = window.lock()) w->SetClipRect(x, y, width, height);
    }

    void Interface::ProcessEvent(const Event& e)
    {
        ProcessEvent(e.id, e.source, e.data, e.position.x, e.position.y, e.size.x, e.size.y);
    }

    void Interface::ProcessEvent(int id, std::shared_ptr<Object> source, int data, int x, int y, int width, int height)
    {
        if (!enabled || !source) return;
        // Only windows may be the source, but not necessarily this interface's own; the cases
        // below decide whether that matters.
        if (!std::dynamic_pointer_cast<Window>(source)) return;
        x = HoldGlobalCoordinate(x);
        y = HoldGlobalCoordinate(y);
        width = HoldGlobalCoordinate(width);
        height = HoldGlobalCoordinate(height);
        auto own = window.lock();
        const bool fromown = own && source == own;
        switch (id)
        {
        case EVENT_WINDOWPAINT:
            PaintRegion(x, y, width, height);
            break;
        // A resize counts only when it comes from the interface's own window. The root takes the
        // client size read from that window, not the width and height carried by the event.
        case EVENT_WINDOWSIZE:
            if (fromown && root)
            {
                const iVec2 s = own->ClientSize();
                root->SetShape(0, 0, s.x, s.y);
            }
            break;
        default:
            RouteEvent(id, data, x, y);
            break;
        }
    }

    // Draws one rectangle of each top-level widget, with the window's clipping narrowed to it. An
    // empty rectangle or a lock ends it at once, before any clipping state is touched.
    void Interface::PaintRegion(int x, int y, int width, int height)
    {
        if (lockcount > 0 || width < 1 || height < 1) return;
        auto w = window.lock();
        bool clipping = false;
        iVec4 clip;
        if (w)
        {
            // The window's clipping state is saved here and put back at the end, so painting can
            // run in the middle of other clipped drawing.
            clipping = w->GetClipping();
            clip = w->GetClipRect();
            w->SetClipping(true);
            w->SetClipRect(x, y, width, height);
        }
        for (const auto& widget : TopLevel())
        {
            widget->DrawRegion(x, y, width, height);
            if (w)
            {
                // Switched on anew for each widget, because the previous round ended by switching
                // it off.
                w->SetClipping(true);
                w->DrawWidget(widget, x, y, width, height);
                w->SetClipping(false);
            }
            else
                EnterRedrawSet();
        }
        if (w)
        {
            w->SetClipping(clipping);
            w->SetClipRect(clip);
        }
    }

    int Interface::GetLineHeight(std::shared_ptr<Font> f, float fontscale, int style)
    {
        if (auto w = window.lock()) return w->GetLineHeight(f, 0, fontscale * scale, style);
        // The 3D form measures with its own font at the base size.
        if (!camera || !font) return 0;
        // The line is one and a half times the font height, cut to a whole number: a height of 15
        // gives 22.5 and so 22.
        return int(font->GetHeight(Round(fontscale * basefontsize * scale)) * 1.5f);
    }

    int Interface::GetTextHeight(std::shared_ptr<Font> f, float fontscale, int style)
    {
        // The same float size as widths and line heights: rounding the size first gave wrong
        // heights at 125 % and 150 %.
        if (auto w = window.lock()) return w->GetTextHeight(f, 0, fontscale * scale, style);
        if (!camera || !font) return 0;
        return Round(font->GetHeight(int(fontscale * basefontsize * scale)));
    }

    int Interface::GetTextWidth(std::shared_ptr<Font> f, float fontscale, const WString& t, int style)
    {
        if (auto w = window.lock()) return w->GetTextWidth(f, 0, t, fontscale * scale, style);
        // Tests the 3D flag, not the camera, so widths can be measured without a camera while the
        // two height methods return 0. A font passed in takes precedence over the interface's own.
        if (!threed) return 0;
        const auto& measuring = f ? f : font;
        if (!measuring) return 0;
        return measuring->GetTextWidth(t, Round(fontscale * basefontsize * scale));
    }

    std::shared_ptr<Widget> Interface::GetHoveredWidget() { return hoveredwidget.lock(); }
    std::shared_ptr<Window> Interface::GetWindow() { return window.lock(); }
    std::shared_ptr<Widget> Interface::GetAuxiliary() { return auxiliary; }

    // The first tree that reports a hit wins. Rectangles are half open: an origin of 10 with an
    // extent of 20 covers 10 to 29. A tree that contains the point but reports no widget lets the
    // search go on.
    std::shared_ptr<Widget> Interface::GetWidgetAtPoint(int x, int y)
    {
        for (const auto& w : TopLevel())
        {
            const iVec2 p = w->origin;
            if (x >= p.x && y >= p.y && x < p.x + w->extent.x && y < p.y + w->extent.y)
                if (auto hit = w->GetWidgetAtPoint(x, y)) return hit;
        }
        return nullptr;
    }

    // Uses SharedFromThis, so it cannot run from the constructor; both CreateInterface functions
    // call it once the shared pointer exists.
    void Interface::MakeBackground(const iVec2& area)
    {
        auto panel = std::make_shared<Panel>();
        panel->Initialize(WString(), 0, 0, area.x, area.y, std::static_pointer_cast<Interface>(SharedFromThis()), 0);
        panel->origin = iVec2(0, 0);
        panel->extent = panel->layoutsize = area;
        panel->ui = std::static_pointer_cast<Interface>(SharedFromThis());
        panel->edgedistance.x = 0;
        panel->edgedistance.z = 0;
        panel->Invalidate(false);
        Invalidate(0, 0, area.x, area.y);
        panel->SetLayout(1, 1, 1, 1);
        root = panel;
    }

    std::shared_ptr<Interface> CreateInterface(std::shared_ptr<Window> window)
    {
        if (!window) return nullptr;
        // The static initialiser installs the hooks once per process, on the first window
        // interface. They take a plain Object and cast it without a check, so whatever is attached
        // through Core::AttachInterface must be an Interface.
        static const bool hooked = [] {
            Core::InterfaceHooks hooks;
            hooks.process = [](Object& o, EventId id, const std::shared_ptr<Window>& w, int data, int x, int y, int width,
                               int height) { static_cast<Interface&>(o).ProcessEvent(id, w, data, x, y, width, height); };
            hooks.hidden = [](Object& o) { return static_cast<Interface&>(o).GetHidden(); };
            hooks.layout = [](Object& o) { static_cast<Interface&>(o).UpdateLayout(); };
            Core::SetInterfaceHooks(hooks);
            return true;
        }();
        (void)hooked;
        auto ui = std::make_shared<Interface>();
        Interface::ListenForTooltips(ui);
        window->SetDoubleBuffered(true);
        // Has to be set before MakeBackground, whose Invalidate call reaches the window through
        // this pointer.
        ui->window = window;
        ui->BuildIcons();
        Core::AttachInterface(*window, ui);
        ui->MakeBackground(window->ClientSize());
        return ui;
    }

    std::shared_ptr<Interface> CreateInterface(std::shared_ptr<InterfaceCamera> camera, std::shared_ptr<Font> font,
                                               const iVec2& size)
    {
        // The font is required, as there is no window to measure text with; the camera may be
        // null.
        if (!font) return nullptr;
        auto ui = std::make_shared<Interface>();
        if (camera)
        {
            // Interfaces that are gone leave the camera's list as new ones come.
            auto& list = camera->interfaces;
            list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
            list.push_back(ui);
        }
        ui->BuildIcons();
        ui->threed = true;
        // Moved from only now, because the camera's list above still needed the parameter.
        ui->camera = std::move(camera);
        ui->size = iVec2(HoldCoordinate(size.x), HoldCoordinate(size.y));
        ui->font = std::move(font);
        // Comes last because it reads the size after HoldCoordinate has been applied, not the one
        // passed in.
        ui->MakeBackground(ui->size);
        return ui;
    }
}
