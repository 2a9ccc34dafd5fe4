// A vector icon: an SVG document kept as read, rendered into RGBA pixmaps at any scale and
// recoloured shape by shape. Shapes are the path, rect, circle, ellipse, line, polyline and
// polygon elements outside <defs>, counted from 0 in document order.
#pragma once
#include <map>
#include <memory>

#include "Assets/Asset.h"
#include "Math/Vec4.h"
#include "Math/iVec2.h"

struct lua_State;

namespace Korvelund
{
    class Buffer;
    class Pixmap;
    class Stream;

    namespace Detail
    {
        // The parsed document, its shapes and its renderer; defined with the icon's code.
        struct IconImage;
    }

    class Icon : public Asset
    {
    public:
        Icon();

        // Asset's table plus "size".
        Lua::Table debug(Lua::ThisState ts) const override;
        ~Icon() override;

        // Drops the document and the parsed image.
        void Reset() override;
        // False: icons are not reloaded in place.
        bool Reload(int flags) override;
        // Reads an SVG document ("<?xml" or "<svg" at the stream position) to the end of the
        // stream; the position is unchanged afterwards. A document the parsers refuse gives
        // false and, unless LOAD_QUIET, an "Error: " line.
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // Shares the document, parses it anew and applies the whole-icon colour; null when
        // there is no document.
        std::shared_ptr<Asset> Copy() override;
        // Writes the document as read (plus its terminating zero byte) to a ".svg" path.
        bool Save(const WString& path, int flags) override;

        // Components 0..1; shape -1 recolours every shape. A shape that does not exist raises
        // "Index out of range." (the raster cache is already cleared then).
        virtual void SetColor(float r, float g, float b, float a, int shape = -1);
        // The solid fill of a shape as 0..1 components; (0, 0, 0, 0) for a gradient, no fill
        // or no such shape.
        virtual Vec4 GetColor(int shape) const;
        virtual int CountShapes() const;
        // An RGBA pixmap of round(size * scale) pixels with the icon drawn from its top-left
        // corner, not premultiplied, uncovered pixels (0, 0, 0, 0). Null for a scale <= 0, an
        // empty icon or a side that rounds to 0. With cache, the pixmap made at exactly this
        // scale is returned again while someone holds it and no colour changed.
        virtual std::shared_ptr<Pixmap> Rasterize(float scale, bool cache = true);

        void SetColor(const Vec4& colour, int shape = -1);

        // IconClass, LoadIcon and the colour globals (Rgba, Red, Green, Blue, Alpha).
        static void BindClass(lua_State* L);

    private:
        void ClearRasterCache();
        // Parses the document buffer into a new image; false (with the reason) when refused.
        bool Parse(std::string& reason);

        Vec4 colourvalue;
        std::shared_ptr<Buffer> document;
        std::unique_ptr<Detail::IconImage> image;
        std::map<float, std::weak_ptr<Pixmap>> rastercache;
        iVec2 sizevalue;

    public:
        // The colour last set for the whole icon; every component NaN while none is.
        const Vec4& color = colourvalue;
        // The document's width and height in pixels (96 dpi), truncated toward zero.
        const iVec2& size = sizevalue;
    };

    // Through the asset cache by lower-case path unless LOAD_UNMANAGED; prints "Loading icon"
    // unless LOAD_QUIET. Null when the file cannot be opened or is not an SVG document.
    std::shared_ptr<Icon> LoadIcon(const WString& path, int flags = LOAD_DEFAULT);
    // From the stream's position, without the cache; the stream stays open.
    std::shared_ptr<Icon> LoadIcon(std::shared_ptr<Stream> stream, int flags = LOAD_DEFAULT);
}
