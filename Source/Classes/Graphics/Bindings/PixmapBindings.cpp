#include <utility>

#include "Core/Buffer.h"
#include "Graphics/Bindings/ColourGlobals.h"
#include "Graphics/Pixmap.h"
#include "Math/MathFunctions.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void Pixmap::BindClass(lua_State* L)
    {
        using P = Pixmap;
        using Ptr = std::shared_ptr<Pixmap>;
        auto t = Lua::Class<Pixmap>(L, "PixmapClass", Lua::Bases<Asset, Object>());
        t.Constructor<>();
        t.Method("debug", [](const P& p, Lua::ThisState ts) { return p.debug(ts); });
        t.ReadOnly("format", [](const P& p) { return p.format; });
        t.ReadOnly("blocksize", [](const P& p) { return p.blocksize; });
        t.ReadOnly("size", [](const P& p) { return p.size; });
        t.ReadOnly("pixels", [](const P& p) { return p.pixels; });
        t.Method("Fill", Lua::Overload([](P& p, std::uint32_t colour) { p.Fill(colour); },
                                       [](P& p, float r, float g, float b) { p.Fill(Vec4(r, g, b, 1.0f)); },
                                       [](P& p, float r, float g, float b, float a) { p.Fill(Vec4(r, g, b, a)); },
                                       [](P& p, const Vec4& c) { p.Fill(c); }));
        t.Method("Sample", Lua::Overload([](P& p, const iVec2& at) { return p.Sample(at); },
                                         [](P& p, const Vec2& at) { return p.Sample(at, 1); },
                                         [](P& p, float x, float y) { return p.Sample(x, y, 1); }));
        t.Method("Extract", [](P& p, int x, int y, int w, int h) { return p.Extract(x, y, w, h); });
        t.Method("Convert", Lua::Overload([](P& p, int format) { return p.Convert(format); },
                                          [](P& p, int format, Ptr destination) { return p.Convert(format, std::move(destination)); }));
        t.Method("CopyRect", [](P& p, int x, int y, int w, int h, Ptr destination, int dx, int dy) {
            return p.CopyRect(x, y, w, h, std::move(destination), dx, dy);
        });
        t.Method("ReadPixel", [](P& p, int x, int y) { return p.ReadPixel(x, y); });
        t.Method("WritePixel", Lua::Overload([](P& p, int x, int y, std::uint32_t colour) { p.WritePixel(x, y, colour); },
                                             [](P& p, int x, int y, const Vec4& colour) { p.WritePixel(x, y, colour); }));
        t.Method("Flip", [](P& p) { return p.Flip(); });
        t.Method("Resize", Lua::Overload([](P& p, int w, int h) { return p.Resize(w, h, 1); },
                                         [](P& p, int w, int h, int filter) { return p.Resize(w, h, filter); }));
        t.Method("Blit", Lua::Overload(
                             [](P& p, int x, int y, int w, int h, Ptr d, int dx, int dy, int dw, int dh) {
                                 p.Blit(x, y, w, h, std::move(d), dx, dy, dw, dh, 1);
                             },
                             [](P& p, int x, int y, int w, int h, Ptr d, int dx, int dy, int dw, int dh, int filter) {
                                 p.Blit(x, y, w, h, std::move(d), dx, dy, dw, dh, filter);
                             }));
        t.Method("BuildMipchain", [](P& p) { return p.BuildMipchain(); });
        t.Method("sRgbToLinear", [](P& p) { return p.sRgbToLinear(); });
        t.Method("LinearTosRgb", [](P& p) { return p.LinearTosRgb(); });
        // Channels count from 1 (red) to 4 (alpha) in scripts.
        t.Method("CopyChannel", [](P& p, int source, Ptr destination, int destinationchannel) {
            return p.CopyChannel(Lua::FromOneBased(source), std::move(destination), Lua::FromOneBased(destinationchannel));
        });

        t.Method("Save", Lua::Overload([](P& p, const WString& path) { return p.Save(path, 0); },
                                       [](P& p, const WString& path, int flags) { return p.Save(path, flags); }));

        Lua::SetGlobal(L, "Pixmap", [](std::shared_ptr<Object> o) -> Ptr { return std::dynamic_pointer_cast<Pixmap>(o); });
        RegisterColourGlobals(L);
        Lua::SetGlobal(L, "LoadPixmap", Lua::Overload([](const WString& path) { return LoadPixmap(path, LOAD_DEFAULT); },
                                                      [](const WString& path, int flags) { return LoadPixmap(path, flags); }));
        Lua::SetGlobal(L, "CreatePixmap",
                       Lua::Overload([](int w, int h, int format, std::shared_ptr<Buffer> buffer) {
                                         return CreatePixmap(w, h, format, std::move(buffer));
                                     },
                                     [](int w, int h, int format) { return CreatePixmap(w, h, format); },
                                     [](int w, int h) { return CreatePixmap(w, h, TEXTURE_RGBA); },
                                     [](const iVec2& size, int format) { return CreatePixmap(size, format); },
                                     [](const iVec2& size) { return CreatePixmap(size, TEXTURE_RGBA); }));

        for (auto [name, value] :
             {std::pair{"TEXTURE_LUMINANCE", 9}, {"TEXTURE_RGB", 23}, {"TEXTURE_RGB8", 23}, {"TEXTURE_BGR", 30},
              {"TEXTURE_BGR8", 30}, {"TEXTURE_RGBA", 37}, {"TEXTURE_RGBA8", 37}, {"TEXTURE_BGRA", 44}, {"TEXTURE_BGRA8", 44},
              {"TEXTURE_R16", 76}, {"TEXTURE_RGBA16", 97}, {"TEXTURE_RGBA32", 109}, {"TEXTURE_BC1", 131}, {"TEXTURE_DXT1", 131},
              {"TEXTURE_BC3", 137}, {"TEXTURE_DXT5", 137}, {"TEXTURE_BC5", 141}, {"TEXTURE_BC6H", 143}, {"TEXTURE_BC7", 145},
              {"TEXTURE_DEPTH", -1002}, {"TEXTURE_2D", 1}, {"TEXTURE_3D", 2}, {"TEXTURE_CUBE", 3}, {"TEXTURE_2D_ARRAY", 4}})
            Lua::SetGlobal(L, name, value);
    }
}
