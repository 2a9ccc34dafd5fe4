// A font file read by FreeType. Each pixel size asked for gets every character of the font
// rasterised and packed into one square atlas texture (white, coverage in alpha), with the
// metrics and atlas rectangle of each glyph, so that text can be measured and drawn.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Assets/Asset.h"

struct lua_State;
struct _cairo_font_face;

namespace Korvelund
{
    class Buffer;
    class Pixmap;
    class Stream;
    class Texture;
    class FreeTypeLibrary;
    class FreeTypeFace;

    struct Glyph
    {
        // The glyph's rectangle in the atlas, in texture coordinates 0 to 1.
        float left = 0.0f;
        float top = 0.0f;
        float right = 0.0f;
        float bottom = 0.0f;
        char32_t code = 0;
        // Pixels.
        int advance = 0;
        int bearingx = 0;
        int bearingy = 0;
        int width = 0;
        int height = 0;
        int atlasx = 0;
        int atlasy = 0;
        // Where the glyph's coverage rows start in its size's coverage store.
        std::size_t pixels = 0;
    };

    // The prepared glyphs of one size, ascending by code point.
    using GlyphTable = std::map<char32_t, Glyph>;

    class Font : public Asset
    {
    public:
        Font();
        // "Deleting font" (with a path); the face is released before the font data.
        ~Font() override;

        // Drops the face, the font data and every prepared size.
        void Reset() override;
        // "Loading font" and the file at the path through Load.
        bool Reload(int flags) override;
        // The whole stream becomes the font data; face 0 of it is opened.
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // A font sharing the face and the font data, with the prepared sizes copied.
        std::shared_ptr<Asset> Copy() override;

        // Packs the rendered glyphs of the size and makes its atlas.
        virtual bool BuildAtlas(int size);
        // Renders the character at the face's current size; false when the face lacks it.
        virtual bool LoadGlyph(char32_t code, Glyph& glyph);
        // Renders every character of the font at the size and builds its atlas, once.
        virtual bool PrepareSize(int size);
        // The atlas of the size; null when the size cannot be prepared.
        virtual std::shared_ptr<Texture> GetTexture(int size);
        // A cairo font face over this font's file, for the window drawing layer to draw with at
        // the size (cairo_set_font_face, then cairo_set_font_size(size)). The font owns the
        // reference; cairo may keep the face after the font is gone. Null without a face.
        virtual _cairo_font_face* GetSystemFont(int size);
        virtual float GetHeight(int size);
        virtual float GetLineHeight(int size);
        // The widest line's sum of advances (lines split at "\n"); characters without a glyph
        // count 0.
        virtual int GetTextWidth(const WString& text, int size);
        // The glyph's pixels, white with its coverage in alpha; null without that glyph.
        virtual std::shared_ptr<Pixmap> GetGlyph(char32_t character, int size);

        // The glyphs of a prepared size (null when the size cannot be prepared).
        const GlyphTable* GetGlyphs(int size);
        // The glyph of the character at a prepared size, or null.
        const Glyph* FindGlyph(char32_t character, int size);
        // Whether a face is open.
        bool IsLoaded() const { return face != nullptr; }

        // Font, FontClass and LoadFont.
        static void BindClass(lua_State* L);

    private:
        struct Size
        {
            std::shared_ptr<Texture> atlas;
            GlyphTable glyphs;
            // Every glyph's coverage, row after row, glyph after glyph.
            std::shared_ptr<const std::vector<std::uint8_t>> coverage;
            float height = 0.0f;
            float lineheight = 0.0f;
        };

        std::shared_ptr<FreeTypeLibrary> library;
        std::shared_ptr<Buffer> fontdata;
        std::shared_ptr<FreeTypeFace> face;
        std::map<int, Size> sizes;
        // Sizes whose atlas would be too big, with the side it would need.
        std::map<int, int> refused;
        std::map<int, _cairo_font_face*> systemfonts;
        // Filled by PrepareSize and consumed by BuildAtlas.
        std::vector<std::uint8_t> rendered;
        GlyphTable pending;
        float pendingheight = 0.0f;
        float pendinglineheight = 0.0f;

        void ReleaseSystemFonts();
    };

    // Through the asset cache unless LOAD_UNMANAGED. A missing font that Windows ships (Arial,
    // Tahoma, Segoe UI ...) loads DejaVu Sans in its place. Failure prints
    // "Error: Failed to load font" always.
    std::shared_ptr<Font> LoadFont(const WString& path, int flags = LOAD_DEFAULT);
    // From an open stream, without the cache.
    std::shared_ptr<Font> LoadFont(std::shared_ptr<Stream> stream, int flags = LOAD_DEFAULT);
    // The code point of the text at i, moving i past it: a surrogate pair decoded, a lone
    // surrogate standing for itself. i must be below the text's size.
    char32_t NextCodePoint(const WString& text, std::size_t& i);

    // The DejaVu Sans file that stands in for a missing font (the bold one for a bold name).
    WString FallbackFontPath(bool bold);
}
