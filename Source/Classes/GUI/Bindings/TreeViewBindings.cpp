// "TreeViewClass" with its root and CreateTreeView.
#include "GUI/Bindings/GUIBindingSupport.h"
#include "GUI/TreeView.h"

namespace Korvelund::GuiBinding
{
    void BindTreeView(lua_State* L)
    {
        auto tree = Lua::Class<TreeView>(L, "TreeViewClass", Lua::Bases<Widget, Object>());
        tree.Constructor<>();
        ReadOnly(tree, "root", [](TreeView& t) -> std::shared_ptr<Widget> { return t.GetRoot(); });
        Lua::SetGlobal(L, "CreateTreeView",
                       Lua::Overload(
                           [](int x, int y, int w, int h, std::shared_ptr<Object> p, int s) {
                               return CreateTreeView(x, y, w, h, ParentOf(p), s);
                           },
                           [](int x, int y, int w, int h, std::shared_ptr<Object> p) {
                               return CreateTreeView(x, y, w, h, ParentOf(p), 0);
                           }));
    }
}
