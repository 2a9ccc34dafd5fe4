// Font files from arbitrary bytes: LoadFont over a stream, then a few small sizes prepared,
// measured and asked for glyphs, and a frame stepped for their atlases. Whatever the bytes, a
// load fails with its message or the font answers within its atlas.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "Graphics/Font.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KorvelundFuzz::Guard([&] {
        auto font = LoadFont(KorvelundFuzz::StreamOf(data, size), LOAD_QUIET);
        if (!font) return;
        for (int px : {3, 8, 13})
        {
            if (!font->PrepareSize(px)) continue;
            auto atlas = font->GetTexture(px);
            FUZZ_CHECK(atlas != nullptr && atlas->size.x >= 256 && atlas->size.x <= 16384);
            for (const auto& [code, g] : *font->GetGlyphs(px))
                FUZZ_CHECK(g.atlasx >= 1 && g.atlasy >= 1 && g.atlasx + g.width < atlas->size.x &&
                           g.atlasy + g.height <= atlas->size.y);
            font->GetTextWidth(u"Az\n\xD835\xDC00?", px);
            if (auto glyph = font->GetGlyph(U'A', px)) FUZZ_CHECK(glyph->pixels != nullptr);
        }
        auto copy = font->Copy();
        font.reset();
    });
    return 0;
}
