// "TextureClass", CreateTexture, LoadTexture, Texture(object), the anisotropy functions and
// the texture flag, filter and clamp constants. Levels and faces count from 1 in scripts.
#include "Files/FileSystem.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Each row gives a bound name, its parameter text and a description, some with a constant
        // prefix such as "TEXTUREFILTER_" at the end. Square brackets nest from the left, so an
        // optional argument can be given only together with those before it. Nothing here ties a
        // row to its binding: when an overload or default changes in BindClass below, the row has
        // to be changed by hand.
        const Lua::ApiDoc docs[] = {
            {"TextureClass.new", "",
             "An empty texture without storage (use `CreateTexture` or `LoadTexture`)."},
            {"TextureClass.type", "",
             "The kind of texture: `TEXTURE_2D` (1), `TEXTURE_3D` (2), `TEXTURE_CUBE` (3) or `TEXTURE_2D_ARRAY` (4)."},
            {"TextureClass.flags", "",
             "The flags the texture was made with (`TEXTURE_MIPMAPS`, `TEXTURE_GENMIPMAPS`)."},
            {"TextureClass.blocksize", "",
             "Bytes per pixel, or per 4 x 4 block of a block-compressed format."},
            {"TextureClass.format", "",
             "The pixel format (a `TEXTURE_` format code)."},
            {"TextureClass.size", "",
             "The width, height and depth (layers of an array, 6 faces of a cube, slices of a 3D texture)."},
            {"TextureClass.mipchain", "",
             "The pixmaps of the levels the texture was made or loaded with (read and write; writing changes no GPU storage)."},
            {"TextureClass.SetPixels", "pixmap [, level [, face]]",
             "Uploads a pixmap of the level's size and the texture's format into a level (from 1, the full size) of a face or layer (from 1). A level out of range raises an error naming the range, a missing face \"Texture face out of range.\", a format that differs \"Pixmap format does not match texture format\"."},
            {"TextureClass.SetSubPixels", "pixmap, sx, sy, width, height, dx, dy [, level [, face]]",
             "Uploads a rectangle of a pixmap into a level (from 1) at (dx, dy); misuse prints its \"Error: \" line and changes nothing."},
            {"TextureClass.BuildMipmaps", "[face]",
             "Builds the smaller levels from level 1 on the GPU (power-of-two sides with more than one level)."},
            {"TextureClass.SetFilter", "filter",
             "How the texture is sampled when drawn.", "TEXTUREFILTER_"},
            {"TextureClass.GetFilter", "",
             "The sampling filter.", "TEXTUREFILTER_"},
            {"TextureClass.SetClampMode", "mode",
             "Which axes clamp at the edges instead of repeating (a sum of flags; 0 repeats every axis).", "TEXTURECLAMP_"},
            {"TextureClass.GetClampMode", "",
             "The clamp flags."},
            {"CreateTexture", "type, width, height [, format [, pixmaps [, layers [, flags]]]]",
             "A new texture of a kind (`TEXTURE_2D`, `TEXTURE_3D`, `TEXTURE_CUBE`, `TEXTURE_2D_ARRAY`) and size, format default `TEXTURE_RGBA`, optionally with its levels' pixmaps and its layer count (default 1; a cube takes 6); flags `TEXTURE_MIPMAPS`, `TEXTURE_GENMIPMAPS`. Nil with an \"Error: \" line saying what was wrong (arguments out of order, a format the renderer cannot store, a cube without 6 layers, a mip chain of the wrong length).", "TEXTURE_"},
            {"LoadTexture", "path [, flags]",
             "Loads a texture file (DDS, the engine's TEX, or any image file as a 2D texture) through the cache unless `LOAD_UNMANAGED`; nil with \"Error: Failed to load texture\" and the cause unless `LOAD_QUIET`.", "LOAD_"},
            {"Texture", "object",
             "The object as a texture, or nil when it is not one."},
            {"SetAnisotropicFilter", "level",
             "The anisotropic filtering of every texture (at least 1, the driver's maximum at most)."},
            {"GetAnisotropicFilter", "",
             "The anisotropic filtering level of every texture."},
        };
        // Objects at namespace scope in one source file are initialised in the order they are
        // defined, so docs has to stay above this line.
        const Lua::ApiDocs registered{docs};
    }
    // Everything is registered in the one state L. The lambdas are thin adapters: they fill in
    // arguments the script left out, turn levels and faces from script counting to the engine's
    // counting from 0, and leave the work to Texture and the free functions.
    void Texture::BindClass(lua_State* L)
    {
        using T = Texture;
        using Ptr = std::shared_ptr<Pixmap>;
        using Pixmaps = std::vector<std::shared_ptr<Pixmap>>;
        auto t = Lua::Class<Texture>(L, "TextureClass", Lua::Bases<Asset, Object>());
        t.Constructor<>();
        // The kind is cast to int so that scripts get a plain number they can compare with the
        // TEXTURE_ constants.
        t.ReadOnly("type", [](const T& x) { return int(x.type); });
        t.ReadOnly("blocksize", [](const T& x) { return x.blocksize; });
        t.ReadOnly("format", [](const T& x) { return x.format; });
        t.ReadOnly("flags", [](const T& x) { return x.flags; });
        t.ReadOnly("size", [](const T& x) { return x.size; });
        // The getter's return type is deduced by value, so it hands out a copy of the list: adding
        // or removing entries there leaves the texture alone until the list is assigned back. The
        // pixmaps themselves are shared pointers, so an edit to one of them is seen through the
        // texture too.
        t.Property("mipchain", [](const T& x) { return x.mipchain; }, [](T& x, const Pixmaps& m) { x.mipchain = m; });
        t.Method("debug", [](const T& x, Lua::ThisState ts) { return x.debug(ts); });
        // A level or face left out becomes 0, the full size and the first face. With both given,
        // SetPixels(p, 2, 6) on a cube writes level 1 of face 5 as the engine counts them.
        t.Method("SetPixels", Lua::Overload([](T& x, Ptr p) { x.SetPixels(std::move(p), 0, 0); },
                                            [](T& x, Ptr p, int level) { x.SetPixels(std::move(p), Lua::FromOneBased(level), 0); },
                                            [](T& x, Ptr p, int level, int face) {
                                                x.SetPixels(std::move(p), Lua::FromOneBased(level), Lua::FromOneBased(face));
                                            }));
        // Only level and face are converted. The pixel offsets count from 0 on both sides and pass
        // unchanged, so SetSubPixels(p, 0, 0, 16, 16, 32, 0, 2) takes the top-left 16 x 16 pixels
        // of p and puts them at x = 32 in the engine's level 1.
        t.Method("SetSubPixels",
                 Lua::Overload([](T& x, Ptr p, int sx, int sy, int w, int h, int dx, int dy) { x.SetSubPixels(std::move(p), sx, sy, w, h, dx, dy, 0, 0); },
                               [](T& x, Ptr p, int sx, int sy, int w, int h, int dx, int dy, int level) {
                                   x.SetSubPixels(std::move(p), sx, sy, w, h, dx, dy, Lua::FromOneBased(level), 0);
                               },
                               [](T& x, Ptr p, int sx, int sy, int w, int h, int dx, int dy, int level, int face) {
                                   x.SetSubPixels(std::move(p), sx, sy, w, h, dx, dy, Lua::FromOneBased(level), Lua::FromOneBased(face));
                               }));
        // Without a face the overload without arguments is called, not face 0, so what the call
        // covers by default is decided in Texture alone.
        t.Method("BuildMipmaps", Lua::Overload([](T& x) { x.BuildMipmaps(); }, [](T& x, int face) { x.BuildMipmaps(Lua::FromOneBased(face)); }));
        t.Method("SetFilter", [](T& x, int f) { x.SetFilter(f); });
        t.Method("GetFilter", [](const T& x) { return x.GetFilter(); });
        t.Method("SetClampMode", [](T& x, int c) { x.SetClampMode(c); });
        t.Method("GetClampMode", [](const T& x) { return x.GetClampMode(); });

        // Filter LINEAR and no samples always; the rest as given or by default.
        Lua::SetGlobal(L, "CreateTexture",
                       Lua::Overload([](int type, int w, int h) { return CreateTexture(type, w, h, TEXTURE_RGBA, {}, 1, 0, TEXTUREFILTER_LINEAR, 0); },
                                     [](int type, int w, int h, int format) { return CreateTexture(type, w, h, format, {}, 1, 0, TEXTUREFILTER_LINEAR, 0); },
                                     [](int type, int w, int h, int format, Pixmaps p) {
                                         // The list is taken by value and moved on, which avoids a
                                         // second copy of its shared pointers. The layer count
                                         // stays 1 here, which does not suit a cube.
                                         return CreateTexture(type, w, h, format, std::move(p), 1, 0, TEXTUREFILTER_LINEAR, 0);
                                     },
                                     [](int type, int w, int h, int format, Pixmaps p, int layers) {
                                         // The shortest form that can make a cube, since that
                                         // needs 6 layers: CreateTexture(TEXTURE_CUBE, 256, 256,
                                         // TEXTURE_RGBA, {}, 6).
                                         return CreateTexture(type, w, h, format, std::move(p), layers, 0, TEXTUREFILTER_LINEAR, 0);
                                     },
                                     [](int type, int w, int h, int format, Pixmaps p, int layers, int flags) {
                                         // Flags can be given only in this form; the shorter ones
                                         // pass 0. A script that wants just TEXTURE_MIPMAPS
                                         // therefore still has to write the pixmaps and the
                                         // layers, for example {} and 1.
                                         return CreateTexture(type, w, h, format, std::move(p), layers, flags, TEXTUREFILTER_LINEAR, 0);
                                     }));
        // Restricted packages stay hidden from scripts' loads.
        Lua::SetGlobal(L, "LoadTexture", Lua::Overload(
                                             [](const WString& path) {
                                                 // The scope object must be a named local declared
                                                 // before the load: it then lasts until LoadTexture
                                                 // has returned, and is also undone when the load
                                                 // throws.
                                                 ScriptFileAccessScope access;
                                                 return LoadTexture(path, LOAD_DEFAULT);
                                             },
                                             [](const WString& path, int flags) {
                                                 // The restriction lasts only as long as the lambda
                                                 // that opens it, so each overload needs a scope of
                                                 // its own.
                                                 ScriptFileAccessScope access;
                                                 return LoadTexture(path, flags);
                                             }));
        // The cast gives null for an object of another class and for a null object alike. On
        // success the result shares ownership with the object passed in; nothing is copied.
        Lua::SetGlobal(L, "Texture", [](std::shared_ptr<Object> o) { return std::dynamic_pointer_cast<Texture>(o); });
        // This takes no texture because the level is one setting for all of them.
        Lua::SetGlobal(L, "SetAnisotropicFilter", [](float level) { SetAnisotropicFilter(level); });
        Lua::SetGlobal(L, "GetAnisotropicFilter", [] { return GetAnisotropicFilter(); });
        // The first entry spells out std::pair so that the element type of the list can be
        // deduced; the entries after it can then be plain braces. The int casts bring the
        // constants to one value type. A new constant can be added at the end in the short form.
        for (auto [name, value] : {std::pair{"TEXTURE_DEFAULT", int(TEXTURE_DEFAULT)}, {"TEXTURE_MIPMAPS", int(TEXTURE_MIPMAPS)},
                                   {"TEXTURE_GENMIPMAPS", int(TEXTURE_GENMIPMAPS)}, {"TEXTUREFILTER_NEAREST", int(TEXTUREFILTER_NEAREST)},
                                   {"TEXTUREFILTER_LINEAR", int(TEXTUREFILTER_LINEAR)}, {"TEXTUREFILTER_CUBIC", int(TEXTUREFILTER_CUBIC)},
                                   {"TEXTURECLAMP_U", int(TEXTURECLAMP_U)}, {"TEXTURECLAMP_V", int(TEXTURECLAMP_V)},
                                   {"TEXTURECLAMP_W", int(TEXTURECLAMP_W)}})
            Lua::SetGlobal(L, name, value);
    }
}
