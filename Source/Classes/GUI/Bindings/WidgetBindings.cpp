// "WidgetClass" with its members, "WidgetItemClass", the cast function Widget, the parent
// check of the factories, the widget state and colour constants and the GUI's own event ids.
// Each kind's class table and factory are in its own <Kind>Bindings.cpp.
#include <cstdlib>
#include "Scripting/Binding/ApiDocs.h"
#include <cxxabi.h>
#include <typeinfo>

#include "Files/Console.h"
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/Interface.h"
#include "GUI/Widget.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Window/Window.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // Gives scripts the widget base class, its item class, the Widget cast function and the
        // state, colour and event constants. BindWidgets is the entry point: it sets the constants
        // and runs BindItems and BindWidgetClass, whose lambdas translate between script
        // conventions and the C++ methods, covering omitted arguments, item indexes, text
        // encodings and object casts. ParentOf stands apart from that path and turns a factory's
        // parent argument into a widget or raises an error. The texts in this table are registered
        // separately, so a default or message changed in a lambda has to be changed here as well.
        const Lua::ApiDoc docs[] = {
            {"Widget", "object",
             "The object as a widget (any kind), or nil when it is not one."},
            {"WidgetClass", "",
             "The base of every GUI element: a rectangle placed in its parent's client area (pixels, scaled by the interface), with a text, a state, a value, items, colours and drawing blocks. Each kind (ButtonClass ... TreeViewClass) has every member below; those it does not use do nothing there."},
            {"WidgetClass.new", "",
             "A bare widget outside any interface; it is drawn nowhere until `SetParent` attaches it to a widget of one. The factories (`CreateButton` ...) make the widgets scripts use."},
            {"WidgetClass.FindItem", "text [, casesensitive]",
             "The index (from 1) of the first item whose text equals text, compared case-sensitively unless casesensitive is false (default true); 0 when none does."},
            {"WidgetClass.FindChild", "name [, recursive]",
             "The first kid whose text equals name, ignoring case (with recursive, default true, also deeper descendants), or nil."},
            {"WidgetClass.SetTip", "text [, x [, y]]",
             "The tooltip shown after the pointer rests on the widget for a second; x and y (pixels, default 0) offset it. An empty text shows none."},
            {"WidgetClass.GetTip", "",
             "The tooltip text (\"\" without one), UTF-8."},
            {"WidgetClass.tip", "",
             "The tooltip text, one byte per character (characters above 255 read as \"?\"); writing sets it with no offset."},
            {"WidgetClass.Toggle", "",
             "Expands a collapsed tree-view node and collapses an expanded one; an open menu's list closes."},
            {"WidgetClass.Enable", "",
             "Makes the widget take input again after `Disable`."},
            {"WidgetClass.Disable", "",
             "Greys the widget out: it and its descendants take no pointer or key input until `Enable`."},
            {"WidgetClass.style", "",
             "The style flags the factory was given (the kind's `BUTTON_`, `SLIDER_` ... constants); writing changes the word but does not rebuild the widget."},
            {"WidgetClass.Paint", "[x, y, width, height]",
             "Redraws the widget, or only that rectangle of it (pixels from its top left); does nothing outside an interface."},
            {"WidgetClass.GetParent", "",
             "The parent widget, or nil for a widget without one (the interface's background has none)."},
            {"WidgetClass.parent", "",
             "The parent widget, or nil."},
            {"WidgetClass.text", "",
             "The widget's text, one byte per character (characters above 255 read as \"?\"); writing it is `SetText`."},
            {"WidgetClass.SetText", "text",
             "Sets the widget's text: a button's or label's caption, a text field's or text area's contents, a menu item's label, a combo box's edit text."},
            {"WidgetClass.GetText", "",
             "The widget's text, UTF-8 (\"\" without one)."},
            {"WidgetClass.AddText", "text",
             "Appends text to the widget's text (a text area adds it after its last line)."},
            {"ButtonClass.new", "",
             "A bare button in no interface: it answers every member without drawing or routing anything (use the factory to show one)."},
            {"ComboBoxClass.new", "",
             "A bare combo box in no interface: it answers every member without drawing or routing anything (use the factory to show one)."},
            {"LabelClass.new", "",
             "A bare label in no interface: it answers every member without drawing or routing anything (use the factory to show one)."},
            {"ListBoxClass.new", "",
             "A bare list box in no interface: it answers every member without drawing or routing anything (use the factory to show one)."},
            {"PanelClass.new", "",
             "A bare panel in no interface: it answers every member without drawing or routing anything (use the factory to show one)."},
            {"ProgressBarClass.new", "",
             "A bare progress bar in no interface: it answers every member without drawing or routing anything (use the factory to show one)."},
            {"SliderClass.new", "",
             "A bare slider in no interface: it answers every member without drawing or routing anything (use the factory to show one)."},
            {"TabberClass.new", "",
             "A bare tabber in no interface: it answers every member without drawing or routing anything (use the factory to show one)."},
            {"TextAreaClass.new", "",
             "A bare text area in no interface: it answers every member without drawing or routing anything (use the factory to show one)."},
            {"TextFieldClass.new", "",
             "A bare text field in no interface: it answers every member without drawing or routing anything (use the factory to show one)."},
            {"WidgetClass.SetTexture", "texture [, alignment]",
             "Shows a texture (placed by a `PIXMAP_` alignment, default `PIXMAP_CENTER`) in a widget of an interface drawn by a camera, without copying its pixels; in a window interface it prints \"Error: Widget::SetTexture can only be used with a 3D interface\" and changes nothing."},
            {"WidgetClass.SetRange", "minimum, maximum [, step]",
             "The range of a slider's value and its step (default 1); the value is moved inside it. For a scrollbar or stepper, minimum is the visible amount and maximum the whole, and the value runs from 0 to their difference."},
            {"WidgetClass.GetRange", "",
             "The range as a dVec2 (minimum, maximum); (0, 9) until set."},
            {"WidgetClass.range", "",
             "The range (dVec2); writing it is `SetRange` with the current step."},
            {"WidgetClass.SetValue", "value",
             "The widget's value (a slider's position), held inside the range."},
            {"WidgetClass.GetValue", "",
             "The widget's value (0 until set)."},
            {"WidgetClass.SetRadius", "radius",
             "The corner radius of the widget's background (pixels, 0 square)."},
            {"WidgetClass.SetPadding", "left, right, top, bottom",
             "The space (pixels) between the widget's edges and its client area, where kids and contents go."},
            {"WidgetClass.ClientSize", "",
             "The size inside the padding (iVec2, pixels)."},
            {"WidgetClass.SetFontScale", "scale",
             "The size of the widget's text as a factor of the interface's font (default 1)."},
            {"WidgetClass.SetFontBold", "bold",
             "Whether the widget's text is bold (default false)."},
            {"WidgetClass.SetParent", "parent [, index]",
             "Moves the widget under another widget, last among its kids or at index (from 0, up to the number of kids; another index raises \"Index out of range.\"); nil detaches it. Does nothing for the widget itself, one of its descendants, or more than 1000 levels deep."},
            {"WidgetClass.SetPixmap", "pixmap [, alignment [, filter]]",
             "Shows a pixmap in the widget, placed by alignment (default `PIXMAP_CENTER`), smoothed unless filter is 0 (default 1); nil or a value that is not a pixmap removes it.", "PIXMAP_"},
            {"WidgetClass.GetPixmap", "",
             "The pixmap set by `SetPixmap`, or nil."},
            {"WidgetClass.pixmap", "",
             "The pixmap shown, or nil; writing it is `SetPixmap` with `PIXMAP_CENTER`."},
            {"WidgetClass.SetIcon", "icon [, alignment [, scale]]",
             "Shows an icon (a vector image) in the widget, placed by alignment (default `PIXMAP_CENTER`) at scale (default 1); nil removes it.", "PIXMAP_"},
            {"WidgetClass.blocks", "",
             "The widget's drawing blocks (a list of WidgetBlock copies); writing takes a list of the same length and raises \"blocks: the list must keep its length (N)\" otherwise."},
            {"WidgetClass.SetColor", "r, g, b [, a [, slot [, milliseconds]]] | color [, slot [, milliseconds]]",
             "Sets one of the widget's colours (components 0 to 1, alpha default 1; slot default `WIDGETCOLOR_BACKGROUND`), at once or fading over that many milliseconds (default 0). A slot out of range raises \"Index out of range.\".", "WIDGETCOLOR_"},
            {"WidgetClass.GetColor", "[slot]",
             "The colour of a slot (Vec4; default `WIDGETCOLOR_BACKGROUND`); a slot out of range raises \"Index out of range.\"."},
            {"WidgetClass.GetPosition", "[global]",
             "The widget's position (iVec2, pixels): from its parent's client area, or in the window with global true (default false)."},
            {"WidgetClass.position", "",
             "The position in the parent's client area (iVec2, pixels)."},
            {"WidgetClass.GetSize", "",
             "The widget's size (iVec2, pixels)."},
            {"WidgetClass.size", "",
             "The size (iVec2, pixels)."},
            {"WidgetClass.SetShape", "x, y, width, height",
             "Moves and resizes the widget (pixels, in the parent's client area); coordinates are held to plus or minus 1048576."},
            {"WidgetClass.SetLayout", "left, right, top, bottom",
             "Which edges of the parent the widget keeps its distance to when the parent is resized: 1 keeps that edge's distance, 0 does not (default 1, 0, 1, 0: fixed at the top left); 1 on both sides of an axis stretches it."},
            {"WidgetClass.SetInteractive", "interactive",
             "False: the widget and its kids are not found under the pointer, which goes to the widget below (default true)."},
            {"WidgetClass.SetCursor", "cursor [, drag]",
             "The pointer shape over the widget (a `CURSOR_` constant); with drag true (default false) it is kept while a drag started on the widget lasts.", "CURSOR_"},
            {"WidgetClass.Lock", "",
             "Holds back the widget's redraws; the last `Unlock` redraws once."},
            {"WidgetClass.Unlock", "",
             "Ends one `Lock` and redraws after the last; does nothing without a Lock."},
            {"WidgetClass.Redraw", "",
             "Asks for the widget to be drawn again (held back while it or a parent is locked)."},
            {"WidgetClass.AddItem", "text [, selected]",
             "Adds an item (a list entry, a combo box choice, a tab) and gives its index from 1; selects it when selected is true (default false)."},
            {"WidgetClass.RemoveItem", "index",
             "Removes the item at index (from 1); raises \"Index out of range.\" for an index that has none."},
            {"WidgetClass.ClearItems", "",
             "Removes every item; nothing is selected afterwards."},
            {"WidgetClass.SelectItem", "index",
             "Selects the item at index (from 1; 0 selects none); raises \"Index out of range.\" otherwise. A multi-select list box deselects the others first."},
            {"WidgetClass.GetSelectedItem", "",
             "The index (from 1) of the selected item, 0 when none is."},
            {"WidgetClass.SetItemText", "index, text",
             "Changes the text of the item at index (from 1); raises \"Index out of range.\" for an index that has none."},
            {"WidgetClass.GetItemText", "index",
             "The text of the item at index (from 1), UTF-8; raises \"Index out of range.\" for an index that has none."},
            {"WidgetClass.items", "",
             "Copies of the widget's items (a list of WidgetItemClass); changing them changes nothing."},
            {"WidgetClass.kids", "",
             "The widget's kids in drawing order (read-only: `SetParent` moves a widget)."},
            {"WidgetClass.SetState", "state | selected",
             "The widget's state: a `WIDGETSTATE_` value (numbers are held to -1 to 1) or true/false for selected/unselected (a toggle, check box or radio button; checking a radio button unchecks its siblings).", "WIDGETSTATE_"},
            {"WidgetClass.GetState", "",
             "The widget's state: `WIDGETSTATE_SELECTED`, `WIDGETSTATE_UNSELECTED` or `WIDGETSTATE_INDETERMINATE`."},
            {"WidgetClass.SetProgress", "progress",
             "A progress bar's fill, 0 (empty) to 1 (full); NaN is ignored."},
            {"WidgetClass.SelectText", "start, end",
             "Selects a text field's characters from start to end (positions from 0, held inside the text; end -1 for the end); other kinds ignore it."},
            {"WidgetClass.AddNode", "text [, icon]",
             "Adds a node with that text (and icon) under a tree view's node (the tree view's `root` for the top level) and returns it; nil on kinds without nodes."},
            {"WidgetClass.SelectNode", "node [, selected]",
             "Selects (or with selected false, deselects) a tree-view node (default true)."},
            {"WidgetClass.GetSelectedNode", "",
             "The selected node of a tree view, or nil."},
            {"WidgetClass.Expand", "withparents",
             "Expands a tree-view node; with withparents true also its ancestors."},
            {"WidgetClass.Collapse", "",
             "Collapses a tree-view node (closes a menu)."},
            {"WidgetClass.Collapsed", "",
             "Whether the widget is collapsed (a closed node or menu)."},
            {"WidgetClass.GetInterface", "",
             "The interface the widget belongs to, or nil outside one."},
            {"WidgetClass.SetHidden", "hidden",
             "Hides the widget and its descendants, or shows it again."},
            {"WidgetClass.GetHidden", "[recursive]",
             "Whether the widget is hidden: itself or through a hidden ancestor with recursive true (the default), only itself with false."},
            {"WidgetClass.Activate", "",
             "Gives the widget the keyboard focus; does nothing outside an interface."},
            {"WidgetItemClass", "",
             "A copy of one item of a widget (from `WidgetClass.items`)."},
            {"WidgetItemClass.new", "",
             "An empty item (no text, unselected)."},
            {"WidgetItemClass.text", "",
             "The item's text, one byte per character (characters above 255 read as \"?\")."},
            {"WidgetItemClass.state", "",
             "The item's state (a `WIDGETSTATE_` value)."},
            {"WidgetItemClass.extra", "",
             "The object attached to the item, or nil."},
            {"WidgetItemClass.icon", "",
             "The item's icon, or nil."},
            {"WidgetItemClass.pixmap", "",
             "The item's pixmap, or nil."},
            {"EVENT_TEXTCHANGE", "",
             "The text of a text field or editable combo box changed while typing: source the widget, text its new text; data 0 for a text field, the selected item's index (from 0, -1 for none) for a combo box."},
            {"EVENT_WIDGETGAINFOCUS", "",
             "A widget got the keyboard focus: source the widget."},
            {"EVENT_WIDGETLOSEFOCUS", "",
             "A widget lost the keyboard focus: source the widget."},
        };
        // The table above also holds the `new` entry of kinds such as PanelClass and SliderClass,
        // whose own files describe only the class and its factory. TreeViewClass keeps its `new`
        // entry in its own file.
        const Lua::ApiDocs registered{docs};
    }
    namespace
    {
        // The style word, which the widget keeps protected.
        struct StyleAccess : Widget
        {
            // C++ lets a derived struct take the address of a protected member only when the
            // member is named through that struct, hence &StyleAccess::flags. The pointer still
            // has the type int Widget::*, so it applies to any Widget and no StyleAccess object is
            // ever made.
            static int Widget::*Member() { return &StyleAccess::flags; }
        };

        // Applies the member pointer to w and returns a reference into the widget, so an
        // assignment changes the word in place without passing through a setter. The reference is
        // valid only while w lives.
        int& StyleOf(Widget& w) { return w.*StyleAccess::Member(); }

        // The object's class as scripts know it: windows of every kind are "Window", other
        // objects their class without its namespaces ("Interface").
        std::string ClassName(const Object& o)
        {
            // Has to come before the name lookup: typeid would give the derived window class,
            // while dynamic_cast matches Window and whatever derives from it. The pointer form
            // gives null on a mismatch, where a reference cast would throw.
            if (dynamic_cast<const Window*>(&o)) return "Window";
            // Applied to a reference to a polymorphic object, typeid reports the object's actual
            // class and not Object. The characters belong to the runtime and must not be freed.
            const char* raw = typeid(o).name();
            int status = 0;
            // Without a buffer to write to, __cxa_demangle allocates its result with malloc, so it
            // has to be released with std::free and not with delete. On failure it returns null,
            // for which unique_ptr does not call the deleter.
            std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
            // Status 0 means success. Otherwise the mangled name is used, so the message still
            // identifies the class and no string is built from a null pointer. The characters are
            // copied, so name outlives demangled.
            std::string name = status == 0 && demangled ? demangled.get() : raw;
            // In "Korvelund::Interface" the last "::" is at position 9, so the first 11 characters
            // go and "Interface" is left. A name without "::", such as a mangled one, stays whole.
            if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
            return name;
        }

        // A script's 1-based item index for an operation's 0-based one (0 for none).
        int ItemResult(int index) { return index < 0 ? 0 : index + 1; }

        // Builds a new object for each item on every call, so the result stays usable after the
        // widget's own list changes. Two reads never give the same objects, and the cost grows
        // with the number of items; a script that loops over them does better to read the list
        // once.
        std::vector<std::shared_ptr<WidgetItem>> ItemCopies(Widget& w)
        {
            std::vector<std::shared_ptr<WidgetItem>> out;
            out.reserve(w.items.size());
            // Copy-constructs the item into shared ownership. Handing out the address of the
            // element itself would leave scripts with a dangling pointer once the widget drops or
            // moves its items.
            for (const auto& item : w.items) out.push_back(std::make_shared<WidgetItem>(item));
            return out;
        }

        // The numbers accepted by SetState and returned by GetState as a plain int, so a script
        // can compare the result with these names directly.
        const NamedValue states[] = {
            {"WIDGETSTATE_SELECTED", WIDGETSTATE_SELECTED},
            {"WIDGETSTATE_UNSELECTED", WIDGETSTATE_UNSELECTED},
            {"WIDGETSTATE_INDETERMINATE", WIDGETSTATE_INDETERMINATE},
        };
        // The raised slot 2 has no name for scripts.
        const NamedValue colors[] = {
            {"WIDGETCOLOR_BACKGROUND", WIDGETCOLOR_BACKGROUND},
            {"WIDGETCOLOR_SUNKEN", WIDGETCOLOR_SUNKEN},
            {"WIDGETCOLOR_BORDER", WIDGETCOLOR_BORDER},
            {"WIDGETCOLOR_FOREGROUND", WIDGETCOLOR_FOREGROUND},
            {"WIDGETCOLOR_SELECTION", WIDGETCOLOR_SELECTION},
            {"WIDGETCOLOR_HIGHLIGHT", WIDGETCOLOR_HIGHLIGHT},
            {"WIDGETCOLOR_SELECTEDTEXT", WIDGETCOLOR_SELECTEDTEXT},
            {"WIDGETCOLOR_SLIDERARROW", WIDGETCOLOR_SLIDERARROW},
            {"WIDGETCOLOR_SLIDERTRACK", WIDGETCOLOR_SLIDERTRACK},
            {"WIDGETCOLOR_SLIDERTRACKHOVERED", WIDGETCOLOR_SLIDERTRACKHOVERED},
            {"WIDGETCOLOR_MENUBORDER", WIDGETCOLOR_MENUBORDER},
            {"WIDGETCOLOR_POPUP", WIDGETCOLOR_POPUP},
        };
        // Only the three event ids bound here are listed; others named in the descriptions, such
        // as EVENT_WIDGETACTION, are not set by BindWidgets.
        const NamedValue events[] = {
            {"EVENT_TEXTCHANGE", EVENT_TEXTCHANGE},
            {"EVENT_WIDGETGAINFOCUS", EVENT_WIDGETGAINFOCUS},
            {"EVENT_WIDGETLOSEFOCUS", EVENT_WIDGETLOSEFOCUS},
        };

        // Makes the item class that the `items` property hands out. All five properties are
        // read-only because a script holds a copy: an assignment could not reach the widget.
        // Changes go through the widget itself, for example with SetItemText.
        void BindItems(lua_State* L)
        {
            auto t = Lua::Class<WidgetItem>(L, "WidgetItemClass");
            t.Constructor<>();
            ReadOnly(t, "extra", [](const WidgetItem& i) { return i.extra; });
            ReadOnly(t, "state", [](const WidgetItem& i) { return i.state; });
            ReadOnly(t, "icon", [](const WidgetItem& i) { return i.icon; });
            ReadOnly(t, "pixmap", [](const WidgetItem& i) { return i.pixmap; });
            // Latin1 gives one byte per character, whereas GetItemText on the widget gives UTF-8.
            // The letter é is the single byte E9 here and the two bytes C3 A9 there, so comparing
            // the two results fails for text beyond ASCII.
            ReadOnly(t, "text", [](const WidgetItem& i) { return Latin1(i.text); });
        }

        // Registers the members on one class handle. Each lambda is a thin adapter: it fills in
        // omitted arguments, shifts item indexes, picks the text encoding or casts an Object to
        // the kind the method wants, then makes one call on the widget. Optional arguments are
        // separate lambdas in an Overload, so a changed default must be changed in the shorter
        // form and a changed signature in all of them.
        void BindWidgetClass(lua_State* L)
        {
            auto t = Lua::Class<Widget>(L, "WidgetClass", Lua::Bases<Object>());
            t.Constructor<>();
            // ItemResult turns a miss into 0 and a hit at 0 into 1. In Lua 0 counts as true, so a
            // script has to compare the result with 0 and cannot test it directly.
            t.Method("FindItem", Lua::Overload(
                                     [](Widget& w, const WString& s) { return ItemResult(w.FindItem(s, true)); },
                                     [](Widget& w, const WString& s, bool exact) { return ItemResult(w.FindItem(s, exact)); }));
            // Gives the widget itself and not an index, so a miss can be tested as nil, unlike
            // with FindItem. The short form searches with deep set to true.
            t.Method("FindChild", Lua::Overload([](Widget& w, const WString& s) { return w.FindChild(s, true); },
                                                [](Widget& w, const WString& s, bool deep) { return w.FindChild(s, deep); }));
            // Leaving out an offset passes 0, it does not keep the earlier one. After SetTip("a",
            // 10, 5), a call of SetTip("b") puts the offset back to 0, 0.
            t.Method("SetTip", Lua::Overload([](Widget& w, const WString& s) { w.SetTip(s, 0, 0); },
                                             [](Widget& w, const WString& s, int a) { w.SetTip(s, a, 0); },
                                             [](Widget& w, const WString& s, int a, int b) { w.SetTip(s, a, b); }));
            // UTF-8, while the `tip` property below reads the same text with one byte per
            // character.
            t.Method("GetTip", [](Widget& w) { return Utf8(w.GetTip()); });
            t.Method("Toggle", [](Widget& w) { w.Toggle(); });
            t.Method("Enable", [](Widget& w) { w.Enable(); });
            t.Method("Disable", [](Widget& w) { w.Disable(); });
            t.Property("style", [](Widget& w) { return w.style; }, [](Widget& w, int s) { StyleOf(w) = s; });
            // Either no rectangle or all four numbers; there is no form for a position alone.
            t.Method("Paint", Lua::Overload([](Widget& w) { w.Paint(); },
                                            [](Widget& w, int x, int y, int width, int height) { w.Paint(x, y, width, height); }));
            t.Method("GetParent", [](Widget& w) { return w.GetParent(); });
            // Has no setter: a widget is moved with SetParent, which also takes the place among
            // the new parent's kids.
            ReadOnly(t, "parent", [](Widget& w) { return w.GetParent(); });
            // Writing uses the same call as the one-argument SetTip, so it also drops an offset
            // set earlier.
            t.Property("tip", [](Widget& w) { return Latin1(w.GetTip()); },
                       [](Widget& w, const WString& s) { w.SetTip(s, 0, 0); });
            // Reads the text member directly and narrows it to one byte per character, so reading
            // and writing back can lose characters: one above 255 comes out as "?" and is then
            // stored as such. GetText gives UTF-8 and avoids this.
            t.Property("text", [](Widget& w) { return Latin1(w.text); }, [](Widget& w, const WString& s) { w.SetText(s); });
            // The two-argument form sets the step to 1, while writing the `range` property keeps
            // the current one. After SetRange(0, 100, 5), writing a range of 0 to 50 calls
            // SetRange(0, 50, 5), but SetRange(0, 50) leaves a step of 1.
            t.Method("SetRange", Lua::Overload([](Widget& w, double a, double b) { w.SetRange(a, b, 1.0); },
                                               [](Widget& w, double a, double b, double c) { w.SetRange(a, b, c); }));
            t.Method("SetRadius", [](Widget& w, int r) { w.SetRadius(r); });
            t.Method("SetPadding", [](Widget& w, int l, int r, int top, int bottom) { w.SetPadding(l, r, top, bottom); });
            t.Method("SetFontScale", [](Widget& w, float s) { w.SetFontScale(s); });
            // The parent is taken as an Object and cast, so an object that is not a widget becomes
            // null and acts like nil, where ParentOf would raise an error. The index in the longer
            // form is passed on as it is and counts from 0, unlike the item indexes, which count
            // from 1.
            t.Method("SetParent", Lua::Overload(
                                      [](Widget& w, std::shared_ptr<Object> p) { w.SetParent(Cast<Widget>(p)); },
                                      [](Widget& w, std::shared_ptr<Object> p, int at) { w.SetParent(Cast<Widget>(p), at); }));
            // The setter repeats the one-argument SetPixmap, so writing the property discards an
            // alignment or filter chosen earlier. It returns to PIXMAP_CENTER and filter 1 even
            // when the same pixmap is written back.
            t.Property("pixmap", [](Widget& w) { return w.GetPixmap(); },
                       [](Widget& w, std::shared_ptr<Object> p) { w.SetPixmap(Cast<Pixmap>(p), PIXMAP_CENTER, 1); });
            t.Method("SetPixmap",
                     Lua::Overload([](Widget& w, std::shared_ptr<Object> p) { w.SetPixmap(Cast<Pixmap>(p), PIXMAP_CENTER, 1); },
                                   [](Widget& w, std::shared_ptr<Object> p, int a) {
                                       // The script's number is converted to the enum without a
                                       // range check here, so a value outside the PIXMAP_
                                       // constants reaches the widget as given.
                                       w.SetPixmap(Cast<Pixmap>(p), PixmapAlignment(a), 1);
                                   },
                                   [](Widget& w, std::shared_ptr<Object> p, int a, int f) {
                                       // The filter is the last argument, so turning smoothing off
                                       // requires the alignment to be given as well.
                                       w.SetPixmap(Cast<Pixmap>(p), PixmapAlignment(a), f);
                                   }));
            t.Method("AddText", [](Widget& w, const WString& s) { w.AddText(s); });
            // The cast gives null for an object that is not a texture, and SetTexture is still
            // called with it. Whether the interface can show a texture at all is left to the
            // widget.
            t.Method("SetTexture",
                     Lua::Overload([](Widget& w, std::shared_ptr<Object> x) { w.SetTexture(Cast<Texture>(x), PIXMAP_CENTER); },
                                   [](Widget& w, std::shared_ptr<Object> x, int a) {
                                       w.SetTexture(Cast<Texture>(x), PixmapAlignment(a));
                                   }));
            t.Method("GetPixmap", [](Widget& w) { return w.GetPixmap(); });
            // A list of the same length: the kinds keep their blocks at fixed places.
            t.Property("blocks", [](Widget& w) { return w.blocks; },
                       [](Widget& w, const std::vector<WidgetBlock>& b) {
                           // Checked before anything is assigned, so a refused list leaves the
                           // widget's blocks as they were. A widget with 3 blocks takes a list of
                           // exactly 3; 2 or 4 raise the error with "(3)" in it.
                           if (b.size() != w.blocks.size())
                               throw std::runtime_error("blocks: the list must keep its length (" +
                                                        std::to_string(w.blocks.size()) + ")");
                           // Replaces the whole list. The getter returns a copy, so changing one
                           // block means reading the list, editing it and writing it back; editing
                           // the list that was read has no effect on the widget.
                           w.blocks = b;
                       });
            t.Method("SetText", [](Widget& w, const WString& s) { w.SetText(s); });
            // The encoding is what sets this apart from the `text` property: text beyond ASCII
            // takes more than one byte per character here, so byte lengths differ between the two.
            t.Method("GetText", [](Widget& w) { return Utf8(w.GetText(false)); });
            // The first group takes separate components, the last three take a Vec4. With
            // components the fourth number is the alpha, so a slot can be given only together with
            // it: SetColor(1, 0, 0) becomes 1, 0, 0, 1 in slot 0 at once, and reaching slot 3
            // takes SetColor(1, 0, 0, 1, 3).
            t.Method("SetColor",
                     Lua::Overload([](Widget& w, float r, float g, float b) { w.SetColor(r, g, b, 1.0f, 0, 0); },
                                   [](Widget& w, float r, float g, float b, float a) { w.SetColor(r, g, b, a, 0, 0); },
                                   [](Widget& w, float r, float g, float b, float a, int which) {
                                       // The slot is passed on unchecked; the range check belongs
                                       // to the widget. It counts from 0 as the WIDGETCOLOR_
                                       // constants do and is not shifted like an item index.
                                       w.SetColor(r, g, b, a, which, 0);
                                   },
                                   [](Widget& w, float r, float g, float b, float a, int which, int time) {
                                       w.SetColor(r, g, b, a, which, time);
                                   },
                                   [](Widget& w, const Vec4& c) { w.SetColor(c, 0, 0); },
                                   [](Widget& w, const Vec4& c, int which) { w.SetColor(c, which, 0); },
                                   [](Widget& w, const Vec4& c, int which, int time) { w.SetColor(c, which, time); }));
            // The literal 0 matches the slot that SetColor fills when none is named, so the two
            // short forms read and write the same colour. A change to one needs the other changed
            // too.
            t.Method("GetColor", Lua::Overload([](Widget& w) { return w.GetColor(0); },
                                               [](Widget& w, int which) { return w.GetColor(which); }));
            // Without an argument the position is relative to the parent, the same frame in which
            // SetShape takes its x and y. The result of the global form therefore cannot be given
            // to SetShape unchanged.
            t.Method("GetPosition", Lua::Overload([](Widget& w, bool global) { return w.GetPosition(global); },
                                                  [](Widget& w) { return w.GetPosition(false); }));
            // Returned by value and without a setter, so changing a component of the vector that
            // was read does not move the widget. Moving and resizing go through SetShape, which
            // takes all four numbers.
            ReadOnly(t, "position", [](Widget& w) { return w.position; });
            ReadOnly(t, "size", [](Widget& w) { return w.size; });
            t.Method("SetInteractive", [](Widget& w, bool on) { w.SetInteractive(on); });
            // Leaving out the flag switches drag off again; it does not keep the value of an
            // earlier call.
            t.Method("SetCursor", Lua::Overload([](Widget& w, int c, bool drag) { w.SetCursor(c, drag); },
                                                [](Widget& w, int c) { w.SetCursor(c, false); }));
            t.Method("SetShape", [](Widget& w, int x, int y, int width, int height) { w.SetShape(x, y, width, height); });
            t.Method("Lock", [](Widget& w) { w.Lock(); });
            t.Method("Unlock", [](Widget& w) { w.Unlock(); });
            // The index is converted before the call, so the C++ side sees 0 for the script's
            // first item. Each binding that takes an item index must do this once: leaving it out
            // would hit the next item.
            t.Method("SetItemText", [](Widget& w, int index, const WString& s) { w.SetItemText(Lua::FromOneBased(index), s); });
            // Alignment comes before scale, so a scaled icon needs its alignment spelled out. An
            // object that is not an icon is cast to null and acts like nil.
            t.Method("SetIcon",
                     Lua::Overload([](Widget& w, std::shared_ptr<Object> i) { w.SetIcon(Cast<Icon>(i), PIXMAP_CENTER, 1.0f); },
                                   [](Widget& w, std::shared_ptr<Object> i, int a) {
                                       w.SetIcon(Cast<Icon>(i), PixmapAlignment(a), 1.0f);
                                   },
                                   [](Widget& w, std::shared_ptr<Object> i, int a, float s) {
                                       w.SetIcon(Cast<Icon>(i), PixmapAlignment(a), s);
                                   }));
            // Numbers are clamped before they become a WidgetState, so 5 turns into 1 and -7 into
            // -1 and no value beyond those bounds enters the enum. True and false have their own
            // overload, because a Lua boolean is not a number.
            t.Method("SetState", Lua::Overload([](Widget& w, int s) { w.SetState(WidgetState(std::clamp(s, -1, 1))); },
                                               [](Widget& w, bool s) { w.SetState(s); }));
            // Converted to int because the WIDGETSTATE_ constants are numbers in Lua. A widget set
            // with true still reads back as a number here, and since 0 counts as true in Lua, the
            // result should be compared with a constant.
            t.Method("GetState", [](Widget& w) { return int(w.GetState()); });
            t.Method("GetSize", [](Widget& w) { return w.GetSize(); });
            // Without an icon a null pointer is passed, and an object that is not an icon ends up
            // the same way through the cast, so the node is added in both cases. The new node is
            // returned so that a script can add children to it.
            t.Method("AddNode", Lua::Overload([](Widget& w, const WString& s) { return w.AddNode(s, nullptr); },
                                              [](Widget& w, const WString& s, std::shared_ptr<Object> i) {
                                                  return w.AddNode(s, Cast<Icon>(i));
                                              }));
            t.Method("Collapsed", [](Widget& w) { return w.Collapsed(); });
            // The flag has no default, unlike most optional switches in this class, so scripts
            // have to state whether the ancestors are opened too.
            t.Method("Expand", [](Widget& w, bool parents) { w.Expand(parents); });
            t.Method("GetInterface", [](Widget& w) { return w.GetInterface(); });
            // Converts in both directions: the index on the way in and the text to UTF-8 on the
            // way out.
            t.Method("GetItemText", [](Widget& w, int index) { return Utf8(w.GetItemText(Lua::FromOneBased(index))); });
            t.Method("Collapse", [](Widget& w) { w.Collapse(); });
            // Text positions go through unshifted and count from 0, in contrast to the item
            // methods. The end may be -1, so a shift here would also break that special value.
            t.Method("SelectText", [](Widget& w, int a, int b) { w.SelectText(a, b); });
            t.Method("SetProgress", [](Widget& w, double p) { w.SetProgress(p); });
            t.Method("SetLayout", [](Widget& w, int l, int r, int top, int bottom) { w.SetLayout(l, r, top, bottom); });
            // Takes the same 1-based index that AddItem and FindItem return. FindItem's 0 for a
            // miss is not an item, so the result has to be tested before it is passed here.
            t.Method("RemoveItem", [](Widget& w, int index) { w.RemoveItem(Lua::FromOneBased(index)); });
            t.Method("GetSelectedNode", [](Widget& w) { return w.GetSelectedNode(); });
            // The index goes through ItemResult, so the first item added to an empty widget gives
            // 1. The result can be handed straight to SelectItem or SetItemText.
            t.Method("AddItem", Lua::Overload([](Widget& w, const WString& s) { return ItemResult(w.AddItem(s, false)); },
                                              [](Widget& w, const WString& s, bool sel) { return ItemResult(w.AddItem(s, sel)); }));
            t.Method("ClearItems", [](Widget& w) { w.ClearItems(); });
            t.Method("SetHidden", [](Widget& w, bool h) { w.SetHidden(h); });
            // The area inside the padding, so it changes with SetPadding even when GetSize stays
            // the same.
            t.Method("ClientSize", [](Widget& w) { return w.ClientSize(); });
            t.Method("Redraw", [](Widget& w) { w.Redraw(); });
            // Written through SetRange, which keeps the value inside it.
            t.Property("range", [](Widget& w) { return w.GetRange(); },
                       [](Widget& w, const dVec2& r) { w.SetRange(r.x, r.y, w.GetRangeStep()); });
            t.Method("GetRange", [](Widget& w) { return w.GetRange(); });
            t.Method("SetFontBold", [](Widget& w, bool b) { w.SetFontBold(b); });
            t.Method("Activate", [](Widget& w) { w.Activate(); });
            // Goes through ItemCopies on each read, so w.items[1] evaluated in a loop copies the
            // whole list every time round.
            ReadOnly(t, "items", [](Widget& w) { return ItemCopies(w); });
            t.Method("SetValue", [](Widget& w, double v) { w.SetValue(v); });
            t.Method("GetValue", [](Widget& w) { return w.GetValue(); });
            // Read-only: a written list would break the one-parent rule.
            ReadOnly(t, "kids", [](Widget& w) { return w.kids; });
            // With nothing selected the widget's negative index becomes 0, which SelectItem
            // documents as selecting none. A script can thus save the selection and restore it
            // later without a special case.
            t.Method("GetSelectedItem", [](Widget& w) { return ItemResult(w.GetSelectedItem()); });
            t.Method("SelectItem", [](Widget& w, int index) { w.SelectItem(Lua::FromOneBased(index)); });
            // The node is cast from Object, so something that is not a widget arrives as null. The
            // flag defaults to true, and deselecting needs an explicit false.
            t.Method("SelectNode", Lua::Overload(
                                       [](Widget& w, std::shared_ptr<Object> n) { w.SelectNode(Cast<Widget>(n), true); },
                                       [](Widget& w, std::shared_ptr<Object> n, bool s) { w.SelectNode(Cast<Widget>(n), s); }));
            // The short form looks at the ancestors as well. It can therefore report true directly
            // after SetHidden(false) on this widget, when a parent is still hidden; passing false
            // asks about this widget alone.
            t.Method("GetHidden", Lua::Overload([](Widget& w, bool up) { return w.GetHidden(up); },
                                                [](Widget& w) { return w.GetHidden(true); }));
        }
    }

    // Turns the parent given by a script into a widget for a factory, and returns only when it has
    // one. It is outside the unnamed namespace because factories in other files, such as
    // CreateTreeView, call it. Callers can use the result without testing it for null.
    std::shared_ptr<Widget> ParentOf(const std::shared_ptr<Object>& o)
    {
        // Tested first, both to give nil its own message and because ClassName below dereferences
        // the object. This relies on RuntimeError not returning.
        if (!o) RuntimeError("Parent must not be NULL");
        // A null result means the object exists but is of another kind. The cast shares ownership
        // with o, so the parent stays alive while the factory uses it.
        auto w = Cast<Widget>(o);
        // The class name is worked out only on this failing path. A window passed by mistake gives
        // "Parent must be a widget (got Window)", whatever its platform class is.
        if (!w) RuntimeError("Parent must be a widget (got " + ClassName(*o) + ")");
        return w;
    }

    // Called with the Lua state that is to receive the widget API. It covers what the kinds have
    // in common; each kind's own table and factory come from that kind's Bind function.
    void BindWidgets(lua_State* L)
    {
        SetConstants(L, states);
        BindItems(L);
        BindWidgetClass(L);
        // A plain function next to the WidgetClass table, so the two names do not collide. It
        // answers nil for an object of another kind, where ParentOf raises, and so lets a script
        // test what an object is.
        Lua::SetGlobal(L, "Widget", [](std::shared_ptr<Object> o) { return Cast<Widget>(o); });
        SetConstants(L, colors);
        SetConstants(L, events);
    }
}
