/*
 * Gives Lua scripts the pixmap type: one bind call registers `PixmapClass`, the globals that cast,
 * load and create pixmaps, and the `TEXTURE_` constants. A script call lands in a small lambda
 * that fixes the argument types, fills in defaults such as filter 1 or flags 0, moves channel
 * numbers to a base of 0 and forwards to the C++ pixmap code, where the pixel work happens. The
 * help texts live in a static table apart from the bindings. The two are matched by name alone, so
 * a changed signature or default needs an edit in both.
 */
#include <utility>

#include "Core/Buffer.h"
#include "Graphics/Bindings/ColourGlobals.h"
#include "Graphics/Pixmap.h"
#include "Math/MathFunctions.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Each row holds the script name, the argument list and the description; a bar in the
        // argument list separates alternative forms and square brackets mark optional arguments.
        // Some rows add a fourth string, the prefix of the constants that the call accepts. The
        // part before the dot must equal the class name given to `Lua::Class` below.
        const Lua::ApiDoc docs[] = {
            {"PixmapClass.new", "",
             "An empty pixmap without pixels (use `CreatePixmap` or `LoadPixmap`)."},
            {"PixmapClass.format", "",
             "The pixel format (a `TEXTURE_` format code)."},
            {"PixmapClass.blocksize", "",
             "Bytes per pixel, or per 4 x 4 block of a block-compressed format."},
            {"PixmapClass.size", "",
             "The width and height in pixels."},
            {"PixmapClass.pixels", "",
             "The buffer holding the pixel bytes (rows from the top, no padding); nil for a pixmap without pixels."},
            {"PixmapClass.Fill", "colour | r, g, b [, a]",
             "Sets every pixel to a colour: an `Rgba` integer, or red, green, blue (and alpha, default 1) from 0 to 1, or a Vec4."},
            {"PixmapClass.Sample", "position | uv | u, v",
             "The colour (0 to 1) of the texel at an integer position (clamped to the image), or bilinearly sampled at normalised coordinates (0 to 1)."},
            {"PixmapClass.Extract", "x, y, width, height",
             "A new pixmap of that rectangle (pixels) in the same format."},
            {"PixmapClass.Convert", "format [, destination]",
             "The pixels in another format (into the destination when given, which must be that format and size); nil where no conversion exists.", "TEXTURE_"},
            {"PixmapClass.CopyRect", "x, y, width, height, destination, dx, dy",
             "Copies the rectangle's bytes unchanged into the destination (same format) at (dx, dy); false when the formats differ or a rectangle is outside."},
            {"PixmapClass.ReadPixel", "x, y",
             "The pixel's bytes as an integer (for RGBA: red in the lowest byte, as `Rgba` makes); raises \"Read pixel out of bounds.\" outside the image."},
            {"PixmapClass.WritePixel", "x, y, colour",
             "Writes one pixel: an integer of the format's bytes (an `Rgba` value for RGBA) or a Vec4 (0 to 1); raises \"Write pixel out of bounds.\" outside the image."},
            {"PixmapClass.Flip", "",
             "A new pixmap upside down."},
            {"PixmapClass.Resize", "width, height [, filter]",
             "A new pixmap scaled to that size; filter 0 nearest, any other (the default 1) bilinear."},
            {"PixmapClass.Blit", "x, y, width, height, destination, dx, dy, dwidth, dheight [, filter]",
             "Draws the source rectangle scaled into the destination rectangle; filter 0 nearest, other (default 1) bilinear."},
            {"PixmapClass.BuildMipchain", "",
             "The pixmap and its halvings down to 1 x 1 when both sides are powers of two, else the pixmap alone; empty for block formats."},
            {"PixmapClass.sRgbToLinear", "",
             "A new pixmap with the colours taken from sRGB to linear (alpha kept)."},
            {"PixmapClass.LinearTosRgb", "",
             "A new pixmap with the colours taken from linear to sRGB (alpha kept)."},
            {"PixmapClass.CopyChannel", "source, destination, channel",
             "Copies one channel (1 red to 4 alpha) into a channel of a pixmap of the same size; false when the sizes or formats do not allow it."},
            {"PixmapClass.Save", "path [, flags]",
             "Writes an image file (BMP, JPEG, PNG, TGA, TIFF, EXR, HDR by the extension) or a texture file (DDS); false with an \"Error: \" line when the format cannot hold the pixels or the file cannot be written.", "SAVE_"},
            {"Pixmap", "object",
             "The object as a pixmap, or nil when it is not one."},
            {"LoadPixmap", "path [, flags]",
             "Loads an image or texture file (PNG, JPEG, BMP, TGA, TIFF, GIF, DDS, EXR, HDR, JPEG 2000, SVG ... and raw height dumps) through the cache unless `LOAD_UNMANAGED`; nil with an \"Error: \" line saying why when it cannot be loaded.", "LOAD_"},
            {"CreatePixmap", "width, height [, format [, buffer]] | size [, format]",
             "A new pixmap of that size and format (default `TEXTURE_RGBA`), its bytes zero, or over a buffer that holds exactly the image (\"Incorrect buffer size.\" otherwise); nil for sides below 1.", "TEXTURE_"},
        };
        // Built with the other namespace-scope objects, not by `BindClass`. It has to stay below
        // `docs`, because objects in one source file are initialised in the order of their
        // definitions.
        const Lua::ApiDocs registered{docs};
    }
    void Pixmap::BindClass(lua_State* L)
    {
        using P = Pixmap;
        using Ptr = std::shared_ptr<Pixmap>;
        auto t = Lua::Class<Pixmap>(L, "PixmapClass", Lua::Bases<Asset, Object>());
        t.Constructor<>();
        // Bound without a row in `docs`, unlike the other members registered on this class.
        t.Method("debug", [](const P& p, Lua::ThisState ts) { return p.debug(ts); });
        t.ReadOnly("format", [](const P& p) { return p.format; });
        t.ReadOnly("blocksize", [](const P& p) { return p.blocksize; });
        t.ReadOnly("size", [](const P& p) { return p.size; });
        // The lambda's deduced return type is a value, so the script receives a copy of the member
        // and cannot replace the pixmap's own `pixels` through it.
        t.ReadOnly("pixels", [](const P& p) { return p.pixels; });
        // The number of arguments decides what a number means: Fill(1, 0, 0) becomes Vec4(1, 0, 0,
        // 1), opaque red, while Fill(1) takes the packed integer 1 and not a brightness.
        t.Method("Fill", Lua::Overload([](P& p, std::uint32_t colour) { p.Fill(colour); },
                                       [](P& p, float r, float g, float b) { p.Fill(Vec4(r, g, b, 1.0f)); },
                                       [](P& p, float r, float g, float b, float a) { p.Fill(Vec4(r, g, b, a)); },
                                       [](P& p, const Vec4& c) { p.Fill(c); }));
        // Two plain numbers are normalised coordinates, so Sample(2, 3) does not read the texel in
        // column 2, row 3; that takes an `iVec2`. The 1 passed in the other two forms asks for
        // bilinear filtering.
        t.Method("Sample", Lua::Overload([](P& p, const iVec2& at) { return p.Sample(at); },
                                         [](P& p, const Vec2& at) { return p.Sample(at, 1); },
                                         [](P& p, float x, float y) { return p.Sample(x, y, 1); }));
        t.Method("Extract", [](P& p, int x, int y, int w, int h) { return p.Extract(x, y, w, h); });
        t.Method("Convert", Lua::Overload([](P& p, int format) { return p.Convert(format); },
                                          [](P& p, int format, Ptr destination) { return p.Convert(format, std::move(destination)); }));
        // There is one width and height for both sides, so this cannot scale; `Blit` takes a
        // second size for that.
        t.Method("CopyRect", [](P& p, int x, int y, int w, int h, Ptr destination, int dx, int dy) {
            return p.CopyRect(x, y, w, h, std::move(destination), dx, dy);
        });
        t.Method("ReadPixel", [](P& p, int x, int y) { return p.ReadPixel(x, y); });
        // The integer form carries 32 bits and takes the same byte layout that `ReadPixel`
        // returns, so a value read from one pixel can be written to another of the same format.
        // The `Vec4` form takes channel values instead.
        t.Method("WritePixel", Lua::Overload([](P& p, int x, int y, std::uint32_t colour) { p.WritePixel(x, y, colour); },
                                             [](P& p, int x, int y, const Vec4& colour) { p.WritePixel(x, y, colour); }));
        t.Method("Flip", [](P& p) { return p.Flip(); });
        // The default filter 1 is written out here and again in `Blit`; change both together with
        // their `docs` rows.
        t.Method("Resize", Lua::Overload([](P& p, int w, int h) { return p.Resize(w, h, 1); },
                                         [](P& p, int w, int h, int filter) { return p.Resize(w, h, filter); }));
        // The source rectangle comes first, then the destination and its rectangle: Blit(0, 0, 64,
        // 64, d, 0, 0, 128, 128) draws a 64 x 64 area at twice its width and height.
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
            // Both channel numbers are shifted: CopyChannel(1, d, 4) in a script reads channel 0
            // here and writes channel 3 of d. Shifting just one would pair the wrong channels.
            return p.CopyChannel(Lua::FromOneBased(source), std::move(destination), Lua::FromOneBased(destinationchannel));
        });

        t.Method("Save", Lua::Overload([](P& p, const WString& path) { return p.Save(path, 0); },
                                       [](P& p, const WString& path, int flags) { return p.Save(path, flags); }));

        // The cast yields a null pointer for an object of another type and for a null argument,
        // which is the nil that scripts test for. On success the result shares ownership with the
        // object passed in.
        Lua::SetGlobal(L, "Pixmap", [](std::shared_ptr<Object> o) -> Ptr { return std::dynamic_pointer_cast<Pixmap>(o); });
        RegisterColourGlobals(L);
        Lua::SetGlobal(L, "LoadPixmap", Lua::Overload([](const WString& path) { return LoadPixmap(path, LOAD_DEFAULT); },
                                                      [](const WString& path, int flags) { return LoadPixmap(path, flags); }));
        // A buffer can be given only after width, height and an explicit format; the `iVec2` forms
        // have no buffer argument. Where the format is left out, the C++ constant `TEXTURE_RGBA`
        // is used, so the literal for that name in the table below has to stay equal to it.
        Lua::SetGlobal(L, "CreatePixmap",
                       Lua::Overload([](int w, int h, int format, std::shared_ptr<Buffer> buffer) {
                                         return CreatePixmap(w, h, format, std::move(buffer));
                                     },
                                     [](int w, int h, int format) { return CreatePixmap(w, h, format); },
                                     [](int w, int h) { return CreatePixmap(w, h, TEXTURE_RGBA); },
                                     [](const iVec2& size, int format) { return CreatePixmap(size, format); },
                                     [](const iVec2& size) { return CreatePixmap(size, TEXTURE_RGBA); }));

        // The first entry spells out `std::pair` because the element type is deduced from it; the
        // bare braces after it then convert to that type. Aliases share a number, so a script
        // comparing `format` with `TEXTURE_BC1` or `TEXTURE_DXT1` tests for 131 either way.
        // `TEXTURE_DEPTH` is negative, so the values must stay signed.
        for (auto [name, value] :
             {std::pair{"TEXTURE_LUMINANCE", 9}, {"TEXTURE_RGB", 23}, {"TEXTURE_RGB8", 23}, {"TEXTURE_BGR", 30},
              {"TEXTURE_BGR8", 30}, {"TEXTURE_RGBA", 37}, {"TEXTURE_RGBA8", 37}, {"TEXTURE_BGRA", 44}, {"TEXTURE_BGRA8", 44},
              {"TEXTURE_R16", 76}, {"TEXTURE_RGBA16", 97}, {"TEXTURE_RGBA32", 109}, {"TEXTURE_BC1", 131}, {"TEXTURE_DXT1", 131},
              {"TEXTURE_BC3", 137}, {"TEXTURE_DXT5", 137}, {"TEXTURE_BC5", 141}, {"TEXTURE_BC6H", 143}, {"TEXTURE_BC7", 145},
              {"TEXTURE_DEPTH", -1002}, {"TEXTURE_2D", 1}, {"TEXTURE_3D", 2}, {"TEXTURE_CUBE", 3}, {"TEXTURE_2D_ARRAY", 4}})
            Lua::SetGlobal(L, name, value);
    }
}
