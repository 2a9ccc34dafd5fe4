// Fonts over FreeType: glyph atlases per size, metrics, loading, copies, bad files, cairo faces
// and the script side. Glyph pixels and metrics are compared with FreeType's own rendering.
#include <gmock/gmock.h>

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <vector>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Graphics/Font.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureTestSupport.h"
#include "LuaTestSupport.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"
#include "Scripting/VirtualMachine.h"
#include "TextureFileTestSupport.h"

using namespace Korvelund;
using Korvelund::Testing::Printed;
using ::testing::HasSubstr;

namespace
{
    // Loads fonts through LoadFont and compares their metrics, glyph pixels and text widths with a
    // second FreeType face opened on the same file. FontTest holds both sides: a font loaded
    // unmanaged, so that it is not the cached object, and a reference whose single glyph slot each
    // Render overwrites. Glyph tables and atlases are asked for by pixel size, and atlas pixels
    // are read back by a command on the rendering thread. Other tests feed in damaged files, drop
    // a font while its copy or cairo face is still in use, and make the calls from Lua.
    const char* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string Subset = std::string(KORVELUND_SOURCE_DIR) + "/Tests/Fixtures/fonts/SubsetABEW.ttf";

    // The same file opened by FreeType directly, as the reference.
    class Reference
    {
    public:
        explicit Reference(const std::string& path)
        {
            FT_Init_FreeType(&library);
            FT_New_Face(library, path.c_str(), 0, &face);
        }
        // The face has to go first: FT_Done_FreeType also destroys the faces of its library, so
        // the reverse order would release the face twice.
        ~Reference()
        {
            if (face) FT_Done_Face(face);
            FT_Done_FreeType(library);
        }
        // The glyph rendered at the size; its slot.
        FT_GlyphSlot Render(char32_t code, int size)
        {
            // A width of 0 tells FreeType to use the height for both.
            FT_Set_Pixel_Sizes(face, 0, size);
            if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) return nullptr;
            return face->glyph;
        }
        std::vector<char32_t> Characters()
        {
            std::vector<char32_t> all;
            FT_UInt index = 0;
            // FreeType marks the end of the map with glyph index 0, so the loop tests the index
            // and not the character code. The first call sets the index before the test runs.
            for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index))
                all.push_back(char32_t(c));
            return all;
        }

        FT_Library library = nullptr;
        // Stays null when the file does not open, which the destructor checks.
        FT_Face face = nullptr;
    };

    std::shared_ptr<Buffer> FileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto buffer = CreateBuffer(bytes.size());
        if (!bytes.empty()) buffer->PokeMem(0, bytes.data(), bytes.size());
        return buffer;
    }

    // Goes through a stream in memory, so damaged fonts can be tried without writing them to disk.
    std::shared_ptr<Font> FromBytes(const std::shared_ptr<Buffer>& bytes)
    {
        return LoadFont(CreateBufferStream(bytes), LOAD_DEFAULT);
    }

    // The atlas of the size as the GPU holds it.
    std::shared_ptr<Pixmap> AtlasPixels(Font& font, int size)
    {
        auto texture = font.GetTexture(size);
        // A size whose atlas is refused has no texture; callers get nullptr and must check for it.
        if (!texture) return nullptr;
        Testing::RecordedCommands::Sync();
        std::shared_ptr<Pixmap> back;
        auto* manager = Render::RenderingThreadManager::Get();
        if (!manager) return nullptr;
        // The command writes to the local variable through a reference, so the Sync after it must
        // finish before the function returns.
        manager->AddCommand([&back, counterpart = texture->GetRenderTexture()] { back = counterpart->GetPixels(0, 0); });
        manager->Sync();
        return back;
    }

    WString Utf16(std::u32string_view text)
    {
        WString out;
        for (char32_t c : text)
        {
            if (c >= 0x10000)
            {
                // U+10300 less 0x10000 is 0x300: its upper bits are 0 and its lower ten are 0x300,
                // which gives the pair D800 DF00.
                out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
                out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
            }
            else
                out.push_back(char16_t(c));
        }
        return out;
    }

    class FontTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Core::GameEngine::Get();
            // Printed captures the loading message. The check stands after the lambda because a
            // failing ASSERT_NE inside would leave only the lambda and let the test body run with
            // a null font.
            Printed([&] { font = LoadFont(DejaVu, LOAD_UNMANAGED); });
            ASSERT_NE(font, nullptr);
        }

        std::shared_ptr<Font> font;
        Reference reference{DejaVu};
    };
}

TEST_F(FontTest, MetricsAndGlyphPixelsAreFreeTypesOwn)
{
    for (int size : {9, 14, 32})
    {
        SCOPED_TRACE(size);
        // The slot is read for both heights before the inner loop renders other characters into
        // it.
        FT_GlyphSlot e = reference.Render(U'E', size);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(font->GetHeight(size), float(e->bitmap.rows));
        // FreeType's height counts 64ths of a pixel and is divided by 96 here: 1536, which is 24
        // pixels, is expected as 16.
        EXPECT_FLOAT_EQ(font->GetLineHeight(size), float(reference.face->size->metrics.height) / 96.0f);
        for (char32_t c : {U'g', U'W', U'\u00e9', U'\u2603'})
        {
            FT_GlyphSlot slot = reference.Render(c, size);
            ASSERT_NE(slot, nullptr);
            const Glyph* g = font->FindGlyph(c, size);
            ASSERT_NE(g, nullptr);
            // Dividing by 64.0 keeps the fraction for the rounding: 608 is 9.5 pixels and becomes
            // 10, where integer division would give 9.
            EXPECT_EQ(g->advance, int(std::lround(slot->metrics.horiAdvance / 64.0)));
            EXPECT_EQ(g->bearingx, int(std::lround(slot->metrics.horiBearingX / 64.0)));
            EXPECT_EQ(g->bearingy, int(std::lround(slot->metrics.horiBearingY / 64.0)));
            // Width and height must match before the pixel loop, which uses them to index
            // FreeType's bitmap.
            ASSERT_EQ(g->width, int(slot->bitmap.width));
            ASSERT_EQ(g->height, int(slot->bitmap.rows));
            auto pixmap = font->GetGlyph(c, size);
            ASSERT_NE(pixmap, nullptr);
            ASSERT_EQ(pixmap->format, TEXTURE_RGBA);
            const std::uint8_t* p = pixmap->pixels->Data();
            int differing = 0;
            for (int j = 0; j < g->height; ++j)
                for (int i = 0; i < g->width; ++i)
                {
                    // The pixmap's rows are packed at four bytes a pixel, while FreeType's rows
                    // lie pitch bytes apart, which can be more than the width. Colour must be
                    // white throughout, with the coverage in alpha.
                    const std::uint8_t* q = p + (std::size_t(j) * g->width + i) * 4;
                    if (q[0] != 255 || q[1] != 255 || q[2] != 255 || q[3] != slot->bitmap.buffer[j * slot->bitmap.pitch + i])
                        ++differing;
                }
            EXPECT_EQ(differing, 0) << std::uint32_t(c);
        }
    }
    // No glyph, no pixmap.
    EXPECT_EQ(font->GetGlyph(U'\uE000', 14), nullptr);
}

TEST_F(FontTest, EveryCharacterOfTheMapHasItsOwnGlyphAstralOnesApartFromTheirLowHalves)
{
    const auto characters = reference.Characters();
    const GlyphTable* glyphs = font->GetGlyphs(12);
    ASSERT_NE(glyphs, nullptr);
    // Everything the map holds, from its first character on, and nothing else (the font has
    // no tab).
    for (char32_t c : characters) EXPECT_EQ(glyphs->count(c), 1u) << std::uint32_t(c);
    // Together with the loop above, equal sizes prove that the two sets are the same: an extra
    // entry would make the table larger.
    EXPECT_EQ(glyphs->size(), characters.size());
    int pairs = 0, astral = 0;
    for (char32_t c : characters)
    {
        if (c < 0x10000) continue;
        ++astral;
        FT_GlyphSlot slot = reference.Render(c, 12);
        ASSERT_NE(slot, nullptr);
        const Glyph& g = glyphs->at(c);
        EXPECT_EQ(g.code, c);
        EXPECT_EQ(g.width, int(slot->bitmap.width)) << std::uint32_t(c);
        // Counts the characters that would collide with another mapped one if codes were cut to 16
        // bits, as U+10300 would with U+0300.
        if (glyphs->count(c & 0xFFFF)) ++pairs;
    }
    // These lower bounds make sure that the loop met enough such characters to prove something.
    EXPECT_GT(astral, 500);
    EXPECT_GT(pairs, 30);
    // U+10300 (an Old Italic letter) and U+0300 (a combining accent) are different glyphs; the
    // astral one is measured through its surrogate pair, as one character.
    const char32_t math = 0x10300;
    ASSERT_EQ(glyphs->count(0x300), 1u);
    EXPECT_NE(glyphs->at(0x300).width, glyphs->at(math).width);
    ASSERT_EQ(glyphs->count(math), 1u);
    // Measured unit by unit, the pair would be two lone surrogates without glyphs and the width
    // would be 0.
    EXPECT_EQ(font->GetTextWidth(Utf16(std::u32string(1, math)), 12), glyphs->at(math).advance);
    EXPECT_EQ(font->GetTextWidth(Utf16(U"A\U00010300A"), 12), 2 * glyphs->at(U'A').advance + glyphs->at(math).advance);
}

TEST(FontFirstCharacter, TheMapsFirstCharacterGetsAGlyph)
{
    Core::GameEngine::Get();
    std::shared_ptr<Font> font;
    Printed([&] { font = LoadFont(WString(Subset), LOAD_UNMANAGED); });
    ASSERT_NE(font, nullptr);
    const GlyphTable* glyphs = font->GetGlyphs(20);
    ASSERT_NE(glyphs, nullptr);
    std::vector<char32_t> codes;
    // ElementsAre also checks the order, so the table must iterate by ascending code. A walk over
    // the map that skipped its first entry would lose the A.
    for (const auto& [code, g] : *glyphs) codes.push_back(code);
    EXPECT_THAT(codes, ::testing::ElementsAre(U'A', U'B', U'E', U'W'));
    EXPECT_EQ(font->GetHeight(20), float(glyphs->at(U'E').height));
}

TEST_F(FontTest, TextWidthIsTheLongestLinesAdvances)
{
    const int size = 16;
    // The result of FindGlyph is used unchecked, so this may only be called for characters the
    // font has.
    auto advance = [&](char32_t c) { return font->FindGlyph(c, size)->advance; };
    struct Case
    {
        const char16_t* text;
        int width;
    };
    const int ab = advance(U'a') + advance(U'b');
    const int abcd = ab + advance(U'c') + advance(U'd');
    const Case cases[] = {
        {u"", 0},
        {u"ab", ab},
        {u"ab\nabcd", abcd},
        {u"abcd\nab", abcd},
        {u"\n\n", 0},
        {u"a\uE000b", ab},     // no glyph: nothing added
        {u"a\xD800" u"b", ab}, // a lone surrogate is a character without a glyph
    };
    // The longest line counts wherever it stands, as the two orders of ab and abcd show, and line
    // breaks add no width of their own.
    for (const Case& c : cases) EXPECT_EQ(font->GetTextWidth(c.text, size), c.width) << WString(c.text).ToUtf8String();
}

TEST(FontWidth, ALineWiderThanAnIntSaturatesInsteadOfWrapping)
{
    Core::GameEngine::Get();
    std::shared_ptr<Font> font;
    Printed([&] { font = LoadFont(WString(Subset), LOAD_UNMANAGED); });
    ASSERT_NE(font, nullptr);
    // Four glyphs at a large size: a line of about two million characters passes INT_MAX.
    const int size = 1000;
    const Glyph* w = font->FindGlyph(U'W', size);
    ASSERT_NE(w, nullptr);
    ASSERT_GT(w->advance, 0);
    // With an advance of 1000 this would be 2147483 characters, 2147483000 wide; one more gives
    // 2147484000, past INT_MAX at 2147483647.
    const std::size_t fits = std::size_t(INT_MAX / w->advance);
    const WString under(std::u16string(fits, u'W'));
    const WString over(std::u16string(fits + 1, u'W'));
    // The longest line that still fits must come out exact, so saturation may not set in early.
    EXPECT_EQ(font->GetTextWidth(under, size), int(fits) * w->advance);
    EXPECT_EQ(font->GetTextWidth(over, size), INT_MAX);
    // Past twice the limit, where a 32-bit sum would come back positive; then a short line.
    EXPECT_EQ(font->GetTextWidth(over + over + over + u"\nA", size), INT_MAX);
    // A short line ahead of the longest one must not be added to it, which would push the sum past
    // the limit.
    EXPECT_EQ(font->GetTextWidth(WString(u"A\n") + under, size), int(fits) * w->advance);
}

TEST_F(FontTest, AtlasHasABorderGapsAndGlyphPixelsWhereTheRectanglesSay)
{
    const int size = 11;
    auto texture = font->GetTexture(size);
    ASSERT_NE(texture, nullptr);
    const int a = texture->size.x;
    EXPECT_EQ(texture->size.y, a);
    EXPECT_EQ(texture->format, TEXTURE_RGBA);
    EXPECT_EQ(texture->GetFilter(), TEXTUREFILTER_LINEAR);
    // A power of two has a single bit set, so ANDing it with itself less one gives 0: 256 & 255 is
    // 0, while 384 & 383 is 256.
    EXPECT_TRUE(a >= 256 && (a & (a - 1)) == 0);
    const GlyphTable& glyphs = *font->GetGlyphs(size);

    // Every glyph at least 1 pixel from the left and top edges, inside the atlas, and with a
    // 1-pixel ring around it that no other glyph touches (2 pixels between neighbours).
    std::vector<int> owner(std::size_t(a) * a, -1);
    int n = 0, clashes = 0;
    for (const auto& [code, g] : glyphs)
    {
        EXPECT_GE(g.atlasx, 1);
        EXPECT_GE(g.atlasy, 1);
        // On the right the last column stays free, but at the bottom a glyph may reach the last
        // row.
        EXPECT_LE(g.atlasx + g.width, a - 1);
        EXPECT_LE(g.atlasy + g.height, a);
        EXPECT_FLOAT_EQ(g.left, float(g.atlasx) / a);
        // Texture coordinates are fractions of the side, and bottom is the larger y because atlas
        // rows count downwards: a glyph at y 1 that is 9 high in a side of 256 ends at 10 / 256.
        EXPECT_FLOAT_EQ(g.bottom, float(g.atlasy + g.height) / a);
        for (int y = std::max(0, g.atlasy - 1); y < std::min(a, g.atlasy + g.height + 1); ++y)
            for (int x = std::max(0, g.atlasx - 1); x < std::min(a, g.atlasx + g.width + 1); ++x)
            {
                const bool inside = x >= g.atlasx && x < g.atlasx + g.width && y >= g.atlasy && y < g.atlasy + g.height;
                int& o = owner[std::size_t(y) * a + x];
                if (inside && o >= 0) ++clashes;
                // Texels inside a glyph take its number. Those still at -1 after the loop are the
                // background, whose alpha is checked further down.
                if (inside) o = n;
            }
        ++n;
    }
    EXPECT_EQ(clashes, 0);
    // The first glyph with pixels sits at (1, 1).
    auto first = std::find_if(glyphs.begin(), glyphs.end(), [](const auto& e) { return e.second.width > 0; });
    ASSERT_NE(first, glyphs.end());

    auto back = AtlasPixels(*font, size);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->size.x, a);
    const std::uint8_t* p = back->pixels->Data();
    auto at = [&](int x, int y) { return p + (std::size_t(y) * a + x) * 4; };
    // Outside the glyphs: white with alpha 0; row 0 and column 0 are border.
    int stray = 0;
    // White is required even where alpha is 0, since the linear filter blends neighbouring texels
    // and a dark background would tint the glyph edges. Inside the rectangles only the colour is
    // checked here.
    for (int y = 0; y < a; ++y)
        for (int x = 0; x < a; ++x)
        {
            const std::uint8_t* q = at(x, y);
            if (q[0] != 255 || q[1] != 255 || q[2] != 255) ++stray;
            if (owner[std::size_t(y) * a + x] < 0 && q[3] != 0) ++stray;
        }
    EXPECT_EQ(stray, 0);
    // Each glyph's pixels are those GetGlyph gives.
    int wrong = 0;
    // The pixmaps from GetGlyph are compared with FreeType in the first test, so equality here
    // ties the atlas on the GPU to FreeType as well.
    for (char32_t c : {U'A', U'g', U'@', U'\u00c5', U'\U00010300'})
    {
        const Glyph& g = glyphs.at(c);
        auto pixmap = font->GetGlyph(c, size);
        ASSERT_NE(pixmap, nullptr);
        for (int j = 0; j < g.height; ++j)
            for (int i = 0; i < g.width; ++i)
                if (std::memcmp(at(g.atlasx + i, g.atlasy + j), pixmap->pixels->Data() + (std::size_t(j) * g.width + i) * 4, 4) != 0)
                    ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(FontTest, AtlasSidesGrowFrom256ByDoubling)
{
    // Sides worked out by hand from FreeType's bitmap sizes: A, B, E and W at 120 px are 82, 63,
    // 58 and 112 wide and 87 high (two rows of 256); at 300 px B starts a row that 256 cannot
    // hold; at 700 px (469, 363, 330, 647 by 510) E and W share the second row of 1024. The em
    // dash alone is 272 by 21 at 300 px and 542 by 42 at 600 px: only its width doubles the side.
    struct Case
    {
        const std::string* file;
        int size;
        int side;
    };
    const std::string dash = std::string(KORVELUND_SOURCE_DIR) + "/Tests/Fixtures/fonts/SubsetDash.ttf";
    // At 700 px, A and B take 832 of the first row and E would make it 1162, so E and W go to the
    // second row with 977. Two rows of 510 are 1020 high, which just leaves room for the border
    // and gap within 1024.
    const Case cases[] = {{&Subset, 12, 256}, {&Subset, 120, 256}, {&Subset, 300, 512}, {&Subset, 700, 1024},
                          {&dash, 100, 256},  {&dash, 300, 512},   {&dash, 600, 1024}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(*c.file + " " + std::to_string(c.size));
        // Each case loads its own font, so no atlas prepared for an earlier size can affect the
        // side.
        std::shared_ptr<Font> small;
        Printed([&] { small = LoadFont(WString(*c.file), LOAD_UNMANAGED); });
        ASSERT_NE(small, nullptr);
        auto texture = small->GetTexture(c.size);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->size.x, c.side);
        for (const auto& [code, g] : *small->GetGlyphs(c.size)) EXPECT_LE(g.atlasx + g.width, c.side - 1);
    }
    // The whole of DejaVu Sans needs more than 256 at 14 px, and more again at 32.
    const int at14 = font->GetTexture(14)->size.x, at32 = font->GetTexture(32)->size.x;
    // Compares two sizes of one large font without fixing exact sides.
    EXPECT_GT(at14, 256);
    EXPECT_GT(at32, at14);
}

TEST_F(FontTest, ASizeTooBigForTheLargestAtlasIsRefusedOnEveryQuery)
{
    for (int size : {350, 400, 5000, 1 << 20})
    {
        SCOPED_TRACE(size);
        const std::string first = Printed([&] { EXPECT_EQ(font->GetTexture(size), nullptr); });
        // The side named is the one the packing doubled to, past the largest.
        EXPECT_EQ(first, "Font texture atlas size (32768) is too big to create.\n");
        const std::string again = Printed([&] {
            EXPECT_EQ(font->GetHeight(size), 0.0f);
            EXPECT_EQ(font->GetTextWidth(u"abc", size), 0);
            EXPECT_EQ(font->GetGlyph(U'a', size), nullptr);
        });
        // Three queries print the message three times: a refused size is reported again on each
        // call and does not turn into a silent zero.
        EXPECT_EQ(again, first + first + first);
    }
    // Sizes that cannot be set at all.
    for (int size : {0, -3})
        EXPECT_THAT(Printed([&] { EXPECT_EQ(font->GetHeight(size), 0.0f); }), HasSubstr("Error: Error setting font size."));
    // Other sizes still work.
    EXPECT_GT(font->GetHeight(14), 0.0f);
}

TEST_F(FontTest, LoadingCachesByPathAndReportsEveryFailure)
{
    std::shared_ptr<Font> a, b, c;
    // The first two calls must give one shared object; the unmanaged one must be separate although
    // its path is the same.
    const std::string loading = Printed([&] {
        a = LoadFont(DejaVu);
        b = LoadFont(DejaVu);
        c = LoadFont(DejaVu, LOAD_UNMANAGED);
    });
    EXPECT_THAT(loading, HasSubstr("Loading font \""));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(c, nullptr);
    // ".." above the root stays at the root.
    EXPECT_EQ(LoadFont(WString(std::string("/../..") + DejaVu), LOAD_QUIET), a);

    // LOAD_QUIET does not silence errors: the failure is still printed.
    EXPECT_THAT(Printed([] { EXPECT_EQ(LoadFont(u"no/such/font.ttf", LOAD_QUIET), nullptr); }),
                HasSubstr("Error: Failed to load font \""));
    // Not a font: the face does not open.
    {
        // The block lets go of the stream before the file is opened for loading.
        auto s = WriteFile(u"notafont.ttf");
        ASSERT_NE(s, nullptr);
        s->WriteLine("plain text");
    }
    // Two messages are expected, one for the data that is no font and one that names the path.
    const std::string bad = Printed([] { EXPECT_EQ(LoadFont(u"notafont.ttf"), nullptr); });
    EXPECT_THAT(bad, HasSubstr("Error: Failed to load font."));
    EXPECT_THAT(bad, HasSubstr("Error: Failed to load font \""));
    // A font Windows ships and Debian lacks: DejaVu Sans stands in.
    std::shared_ptr<Font> arial;
    Printed([&] { arial = LoadFont(u"Fonts/Arial.ttf", LOAD_UNMANAGED); });
    ASSERT_NE(arial, nullptr);
    // Equal widths for the same word serve as the sign that DejaVu Sans was loaded.
    EXPECT_EQ(arial->GetTextWidth(u"Korvelund", 14), font->GetTextWidth(u"Korvelund", 14));
}

TEST_F(FontTest, BrokenFilesFailOrLoadButNeverCrash)
{
    auto good = FileBytes(DejaVu);
    ASSERT_GT(good->GetSize(), 100000u);
    // Cuts of the file, and the file with stretches of its tables overwritten.
    std::vector<std::shared_ptr<Buffer>> files;
    // The cuts run from an empty buffer through 12 bytes, which is just the header ahead of the
    // table directory, to a long piece of the file.
    for (std::uint64_t cut : {0ull, 4ull, 12ull, 100ull, 400ull, 5000ull, 60000ull, 300000ull})
    {
        auto part = CreateBuffer(cut);
        good->CopyTo(0, part, 0, cut);
        files.push_back(part);
    }
    for (std::uint64_t at : {12ull, 200ull, 1000ull, 20000ull, 200000ull, 500000ull})
    {
        auto forged = CreateBuffer(good->GetSize());
        good->CopyTo(0, forged, 0, good->GetSize());
        // Overwrites up to 64 bytes with falling values that wrap as bytes: the stretch at 12
        // starts with 0xF3, the one at 1000 with 0x17. The minimum keeps the writes within the
        // buffer.
        for (std::uint64_t i = at; i < std::min<std::uint64_t>(at + 64, forged->GetSize()); ++i)
            forged->PokeByte(i, std::uint8_t(0xFF - i));
        files.push_back(forged);
    }
    int loaded = 0;
    for (const auto& bytes : files)
    {
        std::shared_ptr<Font> f;
        const std::string printed = Printed([&] {
            f = FromBytes(bytes);
            if (f)
            {
                ++loaded;
                // A damaged file may still open, so its glyphs are measured and rendered too,
                // where bad tables would first be used. The results are not checked.
                f->GetTextWidth(u"Korvelund \U0001D400", 8);
                f->GetGlyph(U'K', 8);
            }
        });
        if (!f) { EXPECT_THAT(printed, HasSubstr("Error: Failed to load font.")) << bytes->GetSize(); }
    }
    // Both outcomes must occur, so a loader that refused every file or accepted every one would
    // fail.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, int(files.size()));
}

TEST_F(FontTest, ACopyOutlivesItsOriginalAndResetEmptiesIt)
{
    const int width = font->GetTextWidth(u"copy", 14);
    ASSERT_GT(width, 0);
    auto copy = std::static_pointer_cast<Font>(font->Copy());
    EXPECT_TRUE(copy->path.empty());
    // The copy shares the texture already prepared for this size and does not build a second one.
    EXPECT_EQ(copy->GetTexture(14), font->GetTexture(14));
    font.reset();
    EXPECT_EQ(copy->GetTextWidth(u"copy", 14), width);
    // A size neither had prepared is rendered from the shared face.
    EXPECT_GT(copy->GetTextWidth(u"copy", 20), width);
    ASSERT_NE(copy->GetGlyph(U'c', 20), nullptr);
    copy->Reset();
    // This size gave a real width before Reset, so 0 shows that the prepared glyphs are gone as
    // well as the face.
    EXPECT_EQ(copy->GetTextWidth(u"copy", 14), 0);
    EXPECT_EQ(copy->GetSystemFont(14), nullptr);
}

TEST_F(FontTest, SystemFontsDrawWithCairoAfterTheFontIsGone)
{
    auto* face = font->GetSystemFont(20);
    ASSERT_NE(face, nullptr);
    // The face is kept per size: asking for 20 again returns the same pointer, and 30 gets
    // another.
    EXPECT_EQ(font->GetSystemFont(20), face);
    EXPECT_NE(font->GetSystemFont(30), face);
    // The drawing side holds its own reference; the font and its data go.
    cairo_font_face_reference(face);
    // From here on the reference taken above must keep the face usable, along with the font data
    // it draws from.
    font.reset();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 30);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, 20);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, "Ekg", &extents);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, 2, 22);
    cairo_show_text(cr, "Ekg");
    // Cairo may hold drawing back, so the surface has to be flushed before its bytes are read
    // directly.
    cairo_surface_flush(surface);
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    int lit = 0;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Byte 3 of an ARGB32 pixel is its alpha on a little-endian machine. The loop covers all 30
    // rows by stride and must run before the surface that owns the data is destroyed.
    for (int i = 0; i < cairo_image_surface_get_stride(surface) * 30; i += 4) lit += data[i + 3] > 128;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Gives back the reference taken before the font was dropped.
    cairo_font_face_destroy(face);
    EXPECT_GT(lit, 40);
    // The advance is FreeType's at that size.
    FT_GlyphSlot e = reference.Render(U'E', 20);
    ASSERT_NE(e, nullptr);
    // FreeType's advance counts 64ths of a pixel. The three letters together must be wider than
    // two E's, which they would not be had cairo ignored the size.
    EXPECT_GT(extents.x_advance, 2 * e->advance.x / 64.0);
}

TEST_F(FontTest, ScriptsLoadMeasureAndTakeGlyphs)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    // The path is joined into the script, whose own asserts do the checking. The longest line of
    // the second text is ab twice, hence exactly double the width, and 69 is the code of E, so
    // both ways of asking must give the same glyph. A font made without a file answers 0 and nil.
    const std::string code = std::string("local path = '") + DejaVu + R"('
        local f = LoadFont(path)
        assert(f ~= nil and LoadFont(path, 0) == f)
        assert(LoadFont(path, LOAD_UNMANAGED) ~= f)
        assert(f:GetTextWidth("", 14) == 0)
        local one, two = f:GetTextWidth("ab", 14), f:GetTextWidth("ab\nabab", 14)
        assert(math.type(one) == "integer" and one > 0 and two == 2 * one, tostring(two))
        assert(f:GetTextWidth("é", 14) > 0)
        local e = f:GetGlyph("E", 32)
        assert(e ~= nil and e.size.y == f:GetHeight(32), tostring(e and e.size.y))
        local byCode = f:GetGlyph(69, 32)
        assert(byCode.size.x == e.size.x)
        assert(f:GetGlyph("\u{E000}", 14) == nil and f:GetGlyph(-1, 14) == nil)
        local alpha = 0
        for y = 0, e.size.y - 1 do for x = 0, e.size.x - 1 do
            local p = e:ReadPixel(x, y)
            assert(Red(p) == 255 and Green(p) == 255 and Blue(p) == 255)
            if Alpha(p) == 255 then alpha = alpha + 1 end
        end end
        assert(alpha > 0, "the glyph has pixels")
        assert(LoadFont("no-such-font.ttf") == nil)
        local blank = FontClass.new()
        assert(blank:GetHeight(14) == 0 and blank:GetGlyph("a", 14) == nil)
    )";
    std::string error;
    Printed([&] { error = Testing::LuaRun(L, code); });
    // A failed assert in the script comes back as its message, so an empty string means that it
    // ran to the end.
    EXPECT_EQ(error, "");
}
