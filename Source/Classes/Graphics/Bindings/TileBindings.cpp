// "TileClass" and CreateTile. The camera argument comes first in every form; it is nil until
// cameras exist. Texts are UTF-8.
#include "Graphics/Font.h"
#include "Graphics/Material.h"
#include "Graphics/Tile.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void Tile::BindClass(lua_State* L)
    {
        using T = Tile;
        auto t = Lua::Class<Tile>(L, "TileClass", Lua::Bases<Object>());
        t.Method("SetPosition", Lua::Overload([](T& x, const Vec2& p) { x.SetPosition(p); }, [](T& x, const Vec3& p) { x.SetPosition(p); },
                                              [](T& x, float px, float py) { x.SetPosition(px, py, 0.0f); },
                                              [](T& x, float px, float py, float pz) { x.SetPosition(px, py, pz); }));
        t.Method("GetPosition", [](const T& x) { return x.GetPosition(); });
        t.Method("SetRotation", [](T& x, float r) { x.SetRotation(r); });
        t.Method("GetRotation", [](const T& x) { return x.GetRotation(); });
        t.Method("SetScale", Lua::Overload([](T& x, const Vec2& s) { x.SetScale(s); }, [](T& x, float sx, float sy) { x.SetScale(sx, sy); }));
        t.Method("GetScale", [](const T& x) { return x.GetScale(); });
        t.Method("SetHandle", Lua::Overload([](T& x, const Vec2& h) { x.SetHandle(h); }, [](T& x, float hx, float hy) { x.SetHandle(hx, hy); }));
        t.Method("GetHandle", [](const T& x) { return x.GetHandle(); });
        t.Method("MidHandle", [](T& x) { x.MidHandle(); });
        t.Method("SetColor", Lua::Overload([](T& x, const Vec4& c) { x.SetColor(c); },
                                           [](T& x, float r, float g, float b) { x.SetColor(r, g, b, 1.0f); },
                                           [](T& x, float r, float g, float b, float a) { x.SetColor(r, g, b, a); }));
        t.Method("GetColor", [](const T& x) { return x.GetColor(); });
        t.Method("SetClipRegion", Lua::Overload([](T& x, const Vec4& c) { x.SetClipRegion(c); },
                                                [](T& x, float a, float b, float c, float d) { x.SetClipRegion(a, b, c, d); }));
        t.Method("GetClipRegion", [](const T& x) { return x.GetClipRegion(); });
        t.Method("SetOrder", [](T& x, int o) { x.SetOrder(o); });
        t.Method("SetHidden", [](T& x, bool h) { x.SetHidden(h); });
        t.Method("GetHidden", [](const T& x) { return x.GetHidden(); });
        // Anything but a material (nil included) clears it.
        t.Method("SetMaterial", Lua::Overload([](T& x, std::shared_ptr<Object> o) { x.SetMaterial(std::dynamic_pointer_cast<Material>(o)); },
                                              [](T& x, Lua::Value) { x.SetMaterial(nullptr); }));
        t.Method("SetText", [](T& x, const WString& text) { x.SetText(text); });
        t.ReadOnly("position", [](const T& x) { return x.GetPosition(); });
        t.ReadOnly("size", [](const T& x) { return x.GetSize(); });
        t.ReadOnly("rotation", [](const T& x) { return x.GetRotation(); });
        t.ReadOnly("scale", [](const T& x) { return x.GetScale(); });
        t.ReadOnly("color", [](const T& x) { return x.GetColor(); });
        t.ReadOnly("text", [](const T& x) { return x.GetText(); });
        t.ReadOnly("material", [](const T& x) { return x.GetMaterial(); });

        using F = std::shared_ptr<Font>;
        Lua::SetGlobal(L, "CreateTile",
                       Lua::Overload([](Lua::NilType, float w, float h) { return CreateTile(nullptr, w, h, false); },
                                     [](Lua::NilType, float w, float h, bool outline) { return CreateTile(nullptr, w, h, outline); },
                                     [](Lua::NilType, const Vec2& s) { return CreateTile(nullptr, s, false); },
                                     [](Lua::NilType, const Vec2& s, bool outline) { return CreateTile(nullptr, s, outline); },
                                     [](Lua::NilType, F f, const WString& text) { return CreateTile(nullptr, std::move(f), text); },
                                     [](Lua::NilType, F f, const WString& text, int size) { return CreateTile(nullptr, std::move(f), text, size); },
                                     [](Lua::NilType, F f, const WString& text, int size, int align) {
                                         return CreateTile(nullptr, std::move(f), text, size, align);
                                     },
                                     [](Lua::NilType, F f, const WString& text, int size, int align, float spacing) {
                                         return CreateTile(nullptr, std::move(f), text, size, align, spacing);
                                     }));
    }
}
