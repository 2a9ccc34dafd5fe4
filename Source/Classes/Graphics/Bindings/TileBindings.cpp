// "TileClass" (CreateTile is registered with the cameras, its first argument). Texts are UTF-8.
#include "Graphics/Font.h"
#include "Graphics/Material.h"
#include "Graphics/Tile.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // In the parameter text " | " separates alternative argument forms, such as a vector or
        // its single numbers, and each form needs a matching overload in BindClass below. Rows
        // without parameters describe getters, commands and the read-only properties.
        const Lua::ApiDoc docs[] = {
            {"TileClass.SetPosition", "position | x, y [, z]",
             "Places the tile in the camera's view in screen pixels from the top-left corner (y down); z orders tiles of the same order."},
            {"TileClass.GetPosition", "",
             "The position in pixels (z included)."},
            {"TileClass.SetRotation", "degrees",
             "Turns the tile about its handle, in degrees."},
            {"TileClass.GetRotation", "",
             "The rotation in degrees."},
            {"TileClass.SetScale", "scale | x, y",
             "Scales the tile about its handle."},
            {"TileClass.GetScale", "",
             "The scale."},
            {"TileClass.SetHandle", "handle | x, y",
             "The point of the tile (in its own pixels from its top-left corner) that sits at its position and that it turns and scales about."},
            {"TileClass.GetHandle", "",
             "The handle in pixels."},
            {"TileClass.MidHandle", "",
             "Puts the handle at the tile's centre, so that it is centred on its position."},
            {"TileClass.SetColor", "colour | r, g, b [, a]",
             "The colour (0 to 1; alpha default 1) the tile is drawn with; a text tile's glyphs take it."},
            {"TileClass.GetColor", "",
             "The colour."},
            {"TileClass.SetClipRegion", "region | x, y, width, height",
             "Draws only inside that screen rectangle (pixels); any NaN component draws unclipped."},
            {"TileClass.GetClipRegion", "",
             "The clip rectangle."},
            {"TileClass.SetOrder", "order",
             "Tiles of lower order draw first (under higher ones); then by z, then by creation."},
            {"TileClass.SetHidden", "hide",
             "Hides or shows the tile."},
            {"TileClass.GetHidden", "",
             "Whether the tile is hidden."},
            {"TileClass.SetMaterial", "material",
             "The material the tile is drawn with (its texture and blending); anything else, nil included, goes back to the default."},
            {"TileClass.SetText", "text",
             "Text tiles only: lays a new text out (lines split at \"\\n\"); characters without a glyph draw as spaces."},
            {"TileClass.position", "",
             "The position in pixels."},
            {"TileClass.size", "",
             "The size in pixels (of a text tile: its laid-out text)."},
            {"TileClass.rotation", "",
             "The rotation in degrees."},
            {"TileClass.scale", "",
             "The scale."},
            {"TileClass.color", "",
             "The colour."},
            {"TileClass.text", "",
             "The text of a text tile (\"\" for a rectangle)."},
            {"TileClass.material", "",
             "The material, or nil for the default."},
        };
        // Initialised after docs because it is defined after it; the two must keep this order.
        const Lua::ApiDocs registered{docs};
    }
    // Setters that take a vector also take its parts as numbers, so that scripts need not build a
    // vector for a simple call. Both forms end in Tile, which keeps all the state; nothing is
    // stored here.
    void Tile::BindClass(lua_State* L)
    {
        using T = Tile;
        auto t = Lua::Class<Tile>(L, "TileClass", Lua::Bases<Object>());
        // The form with two numbers sets z to 0: SetPosition(10, 20) on a tile at z = 5 moves it
        // to z = 0 and may change which tile of the same order is on top. To keep a z, pass it as
        // the third number.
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
        // Three numbers mean full alpha, not the alpha the tile had: SetColor(1, 0, 0) on a
        // half-transparent tile makes it opaque.
        t.Method("SetColor", Lua::Overload([](T& x, const Vec4& c) { x.SetColor(c); },
                                           [](T& x, float r, float g, float b) { x.SetColor(r, g, b, 1.0f); },
                                           [](T& x, float r, float g, float b, float a) { x.SetColor(r, g, b, a); }));
        t.Method("GetColor", [](const T& x) { return x.GetColor(); });
        // The four numbers are x, y, width and height, not two corners: SetClipRegion(10, 20, 100,
        // 50) lets the tile draw from x = 10 to 110 and from y = 20 to 70.
        t.Method("SetClipRegion", Lua::Overload([](T& x, const Vec4& c) { x.SetClipRegion(c); },
                                                [](T& x, float a, float b, float c, float d) { x.SetClipRegion(a, b, c, d); }));
        t.Method("GetClipRegion", [](const T& x) { return x.GetClipRegion(); });
        t.Method("SetOrder", [](T& x, int o) { x.SetOrder(o); });
        t.Method("SetHidden", [](T& x, bool h) { x.SetHidden(h); });
        t.Method("GetHidden", [](const T& x) { return x.GetHidden(); });
        // Anything but a material (nil included) clears it.
        t.Method("SetMaterial", Lua::Overload([](T& x, std::shared_ptr<Object> o) { x.SetMaterial(std::dynamic_pointer_cast<Material>(o)); },
                                              [](T& x, Lua::Value) { x.SetMaterial(nullptr); }));
        // The script's UTF-8 text reaches this lambda as a WString, so Tile works on decoded
        // characters.
        t.Method("SetText", [](T& x, const WString& text) { x.SetText(text); });
        // The properties hand out values, not references into the tile: changing a component of a
        // position that was read does not move the tile. Changes go through the Set methods, which
        // lets Tile react to them.
        t.ReadOnly("position", [](const T& x) { return x.GetPosition(); });
        // The size, text and material have no Get method in scripts; these properties are the way
        // to read them. There is no setter for the size, since a text tile's size follows from its
        // layout.
        t.ReadOnly("size", [](const T& x) { return x.GetSize(); });
        t.ReadOnly("rotation", [](const T& x) { return x.GetRotation(); });
        t.ReadOnly("scale", [](const T& x) { return x.GetScale(); });
        t.ReadOnly("color", [](const T& x) { return x.GetColor(); });
        t.ReadOnly("text", [](const T& x) { return x.GetText(); });
        // A null pointer here means that the tile draws with the default material, the state
        // SetMaterial(nil) returns to.
        t.ReadOnly("material", [](const T& x) { return x.GetMaterial(); });
    }
}
