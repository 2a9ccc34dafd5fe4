// "TreeViewClass" with its root and CreateTreeView.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "Scripting/Binding/ApiDocs.h"
#include "GUI/TreeView.h"

namespace Korvelund::GuiBinding
{
    namespace
    {
        // Documents the tree view and binds its class, its root property and its factory. The
        // class and factory are set up step by step here, without the helpers the simpler kinds
        // use, so the parent check is called explicitly through ParentOf.
        const Lua::ApiDoc docs[] = {
            {"TreeViewClass", "",
             "A tree of nodes (`CreateTreeView`): `root` is the invisible top node; `AddNode` on a node adds a child node; `Expand`, `Collapse`, `Toggle` and `Collapsed` act on nodes; `SelectNode`/`GetSelectedNode` on the tree view set and read the selection (`EVENT_WIDGETSELECT`), activating the selected node emits `EVENT_WIDGETACTION` with the node as extra; opening or closing a node by pointer or keys emits `EVENT_WIDGETOPEN` or `EVENT_WIDGETCLOSE`."},
            {"TreeViewClass.new", "",
             "A bare tree view outside any interface, without a root; `CreateTreeView` makes the tree views scripts use."},
            {"TreeViewClass.root", "",
             "The top node, under which `AddNode` puts the first level; nil for a tree view made with `new`."},
            {"CreateTreeView", "x, y, width, height, parent [, style]",
             "An empty tree view at x, y in the parent's client area (pixels), style `TREEVIEW_` flags (default `TREEVIEW_DEFAULT`). A nil parent raises \"Parent must not be NULL\", another object \"Parent must be a widget (got Window)\".", "TREEVIEW_"},
        };
        const Lua::ApiDocs registered{docs};
    }
    void BindTreeView(lua_State* L)
    {
        // The class handle is kept so that root can be added to it after the constructor.
        auto tree = Lua::Class<TreeView>(L, "TreeViewClass", Lua::Bases<Widget, Object>());
        tree.Constructor<>();
        // The return type is spelled out so that scripts receive the root as a plain widget. An
        // empty pointer reaches them as nil.
        ReadOnly(tree, "root", [](TreeView& t) -> std::shared_ptr<Widget> { return t.GetRoot(); });
        Lua::SetGlobal(L, "CreateTreeView",
                       Lua::Overload(
                           [](int x, int y, int w, int h, std::shared_ptr<Object> p, int s) {
                               // ParentOf runs before CreateTreeView is entered, so a bad parent
                               // raises its error without a tree view having been made.
                               return CreateTreeView(x, y, w, h, ParentOf(p), s);
                           },
                           [](int x, int y, int w, int h, std::shared_ptr<Object> p) {
                               // Five arguments mean style 0; the two overloads must otherwise
                               // stay alike.
                               return CreateTreeView(x, y, w, h, ParentOf(p), 0);
                           }));
    }
}
