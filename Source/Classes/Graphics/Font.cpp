/*
 * Loads a font through FreeType and turns each requested pixel size into a texture atlas with a
 * glyph table. Load keeps the file's bytes and opens a face on them; the size getters all go
 * through PrepareSize, which renders the mapped characters on several threads and lets BuildAtlas
 * pack and paint them. Finished sizes stay in sizes and sizes that cannot fit stay in refused, so
 * neither is rendered again until Reset. Between the two steps the glyphs wait in pending and
 * their coverage bytes in rendered. Text width, single glyph images and lookups read the finished
 * tables.
 */
#include "Graphics/Font.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "Assets/AssetKind.h"
#include "Core/Buffer.h"
#include "Core/ModuleState.h"
#include "Core/Thread.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/FontCairoFace.h"
#include "Graphics/FreeTypeHandles.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

namespace Korvelund
{
    namespace
    {
        // The largest atlas side.
        constexpr int MaxAtlasSide = 16384;
        // The highest code point the character map scan takes.
        constexpr char32_t MaxCodePoint = 0x10FFFF;

        struct FontState
        {
            std::mutex lock;
            // Weak, so the library lives only as long as a font or face holds it and is made anew
            // after the last one goes.
            std::weak_ptr<FreeTypeLibrary> library;
        };

        FontState& State() { return *Core::ModuleState<FontState>(); }

        WString Shown(const WString& path) { return ShownAssetPath(path, AppDir()); }

        void PrintAtlasTooBig(int side)
        {
            Print(u"Font texture atlas size (" + WString(side) + u") is too big to create.");
        }

        const AssetKind& FontKind()
        {
            static const AssetKind kind = [] {
                AssetKind k = AssetKind::Of<Font>(u"font");
                k.shownbase = [] { return AppDir(); };
                k.reportsfailure = [](const WString&, int) { return true; };
                return k;
            }();
            return kind;
        }

        // Coverage row j of a rendered bitmap as 8-bit values; false for a bitmap that cannot
        // be read.
        bool CopyCoverage(FT_Library library, const FT_Bitmap& bitmap, std::uint8_t* out)
        {
            const unsigned w = bitmap.width, h = bitmap.rows;
            const int pitch = bitmap.pitch;
            const unsigned stride = unsigned(std::abs(pitch));
            auto row = [&](const std::uint8_t* base, unsigned j) {
                // A negative pitch means the rows are stored bottom up: with 10 rows, row 0 is
                // read from the last one in the buffer.
                return pitch >= 0 ? base + std::size_t(j) * stride : base + std::size_t(h - 1 - j) * stride;
            };
            switch (bitmap.pixel_mode)
            {
            case FT_PIXEL_MODE_GRAY:
                if (stride < w) return false;
                if (bitmap.num_grays == 256)
                {
                    for (unsigned j = 0; j < h; ++j) std::memcpy(out + std::size_t(j) * w, row(bitmap.buffer, j), w);
                    return true;
                }
                // Gray bitmaps with a number of levels other than 256 go on to the conversion
                // below, which rescales them.
                break;
            case FT_PIXEL_MODE_MONO:
                if (stride < (w + 7) / 8) return false;
                for (unsigned j = 0; j < h; ++j)
                {
                    const std::uint8_t* r = row(bitmap.buffer, j);
                    // The leftmost pixel is the highest bit: pixel 10 is bit 0x20 of byte 1.
                    for (unsigned i = 0; i < w; ++i) out[std::size_t(j) * w + i] = (r[i >> 3] & (0x80 >> (i & 7))) ? 255 : 0;
                }
                return true;
            case FT_PIXEL_MODE_BGRA:
                if (stride < w * 4) return false;
                for (unsigned j = 0; j < h; ++j)
                {
                    const std::uint8_t* r = row(bitmap.buffer, j);
                    // Colour glyphs keep only their alpha byte, since the atlas stores coverage
                    // alone.
                    for (unsigned i = 0; i < w; ++i) out[std::size_t(j) * w + i] = r[i * 4 + 3];
                }
                return true;
            default: break;
            }
            // Other depths through FreeType's conversion to one byte per pixel.
            FT_Bitmap converted;
            FT_Bitmap_Init(&converted);
            bool ok = FT_Bitmap_Convert(library, &bitmap, &converted, 1) == 0 && converted.width == w &&
                      converted.rows == h && unsigned(std::abs(converted.pitch)) >= w;
            if (ok)
            {
                // Stretches the levels to 0..255: with 16 levels, 5 becomes 85 and 15 becomes 255.
                // At least 2 levels are assumed so that the divisor is not 0.
                const unsigned grays = std::max(2u, unsigned(converted.num_grays));
                for (unsigned j = 0; j < h; ++j)
                {
                    const std::uint8_t* r = converted.buffer + std::size_t(j) * unsigned(std::abs(converted.pitch));
                    for (unsigned i = 0; i < w; ++i)
                        out[std::size_t(j) * w + i] = std::uint8_t(std::min(255u, unsigned(r[i]) * 255u / (grays - 1)));
                }
            }
            // Runs on failure too, as the conversion may already have allocated its buffer.
            FT_Bitmap_Done(library, &converted);
            return ok;
        }

        // The side the atlas step doubles to, and names, when the glyphs pass the largest one.
        constexpr int RefusedAtlasSide = MaxAtlasSide * 2;

        // Renders the glyph of the index at the face's size, appending its coverage to the store.
        bool RenderGlyph(FT_Library library, FT_Face f, char32_t code, FT_UInt index, Glyph& glyph,
                         std::vector<std::uint8_t>& store)
        {
            if (FT_Load_Glyph(f, index, FT_LOAD_DEFAULT) != 0) return false;
            FT_GlyphSlot slot = f->glyph;
            // A font with embedded bitmaps can deliver one straight from loading; only other
            // formats need rendering.
            if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
            const FT_Bitmap& bitmap = slot->bitmap;
            // The limit also keeps the size arithmetic small: at most 16384 × 16384 bytes for one
            // glyph.
            if (bitmap.width > unsigned(MaxAtlasSide) || bitmap.rows > unsigned(MaxAtlasSide)) return false;
            const std::size_t start = store.size();
            const std::size_t bytes = std::size_t(bitmap.width) * bitmap.rows;
            store.resize(start + bytes);
            // Glyphs without pixels, such as a space, skip the copy but are still kept for their
            // advance.
            if (bytes > 0 && !CopyCoverage(library, bitmap, store.data() + start))
            {
                // Drops the bytes reserved for the failed glyph, so the offsets of later glyphs
                // stay right.
                store.resize(start);
                return false;
            }
            glyph = Glyph{};
            glyph.code = code;
            // FreeType gives these metrics in 1/64 pixel: 800 is 12.5 pixels and rounds to 13.
            glyph.advance = int(std::lround(double(slot->metrics.horiAdvance) / 64.0));
            glyph.bearingx = int(std::lround(double(slot->metrics.horiBearingX) / 64.0));
            glyph.bearingy = int(std::lround(double(slot->metrics.horiBearingY) / 64.0));
            glyph.width = int(bitmap.width);
            glyph.height = int(bitmap.rows);
            // An offset rather than a pointer, because the store may move as it grows.
            glyph.pixels = start;
            return true;
        }

        // Runs f(0) ... f(n - 1) on up to n threads, f(0) on the calling one.
        template <class F> void RunParallel(int n, F&& f)
        {
            std::vector<std::thread> others;
            for (int i = 1; i < n; ++i)
            {
                try
                {
                    // f is captured by reference, so the threads have to be joined before this
                    // function returns.
                    others.emplace_back([&f, i] { f(i); });
                }
                catch (const std::system_error&)
                {
                    break;
                }
            }
            f(0);
            for (auto& t : others) t.join();
        }

        // One run of characters rendered by one worker.
        struct RenderedBlock
        {
            std::vector<Glyph> glyphs;
            std::vector<std::uint8_t> coverage;
        };
    }

    FreeTypeLibrary::~FreeTypeLibrary()
    {
        if (library) FT_Done_FreeType(library);
    }

    std::shared_ptr<FreeTypeLibrary> FreeTypeLibrary::Acquire(int& error)
    {
        FontState& state = State();
        // Held across both the lookup and the creation, so two threads loading their first fonts
        // share one library.
        std::lock_guard<std::mutex> hold(state.lock);
        if (auto live = state.library.lock()) return live;
        auto made = std::make_shared<FreeTypeLibrary>();
        error = FT_Init_FreeType(&made->library);
        if (error != 0)
        {
            // Keeps the destructor from closing a library that was not opened.
            made->library = nullptr;
            return nullptr;
        }
        state.library = made;
        return made;
    }

    FreeTypeFace::~FreeTypeFace()
    {
        // The face is closed here while the holder's library reference is still alive; members are
        // released only after this body. Closing the library first would already have freed its
        // faces.
        if (loaded && face) FT_Done_Face(face);
    }

    // Lists the mapped characters once, in rising code order, and returns the same list from then
    // on. An empty character map is remembered as well.
    const std::vector<FaceCharacter>& FreeTypeFace::Characters()
    {
        if (scanned) return characters;
        scanned = true;
        FT_UInt index = 0;
        FT_ULong code = FT_Get_First_Char(face, &index);
        while (index != 0 && code <= MaxCodePoint)
        {
            characters.push_back({char32_t(code), index, 0, 0});
            const FT_ULong next = FT_Get_Next_Char(face, code, &index);
            // Codes that do not rise would loop without end or break the order that PrepareSize
            // relies on when it joins its blocks.
            if (next <= code) break;
            code = next;
        }
        return characters;
    }

    // Adds the outline sizes in font units to the list, again just once. Unscaled loading makes
    // them valid for any pixel size. A glyph that fails to load keeps 0 by 0, so it counts as the
    // smallest cell and cannot cause a refusal by itself.
    const std::vector<FaceCharacter>& FreeTypeFace::Extents()
    {
        Characters();
        if (measured) return characters;
        measured = true;
        for (FaceCharacter& c : characters)
        {
            if (FT_Load_Glyph(face, c.index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
            c.width = std::int32_t(std::clamp<FT_Pos>(face->glyph->metrics.width, 0, INT32_MAX));
            c.height = std::int32_t(std::clamp<FT_Pos>(face->glyph->metrics.height, 0, INT32_MAX));
        }
        return characters;
    }

    Font::Font() = default;

    Font::~Font()
    {
        ReleaseSystemFonts();
        if (!pathtext.empty()) Print(u"Deleting font \"" + Shown(pathtext) + u"\"");
        // FreeType reads a memory face from the caller's bytes without copying them, so the face
        // goes before the data, and the library last.
        face.reset();
        fontdata.reset();
        library.reset();
    }

    void Font::ReleaseSystemFonts()
    {
        for (auto& [size, handle] : systemfonts) ReleaseCairoFontFace(handle);
        systemfonts.clear();
    }

    // Drops everything derived from the loaded file, including the refusals, since other data may
    // fit. The library and the path stay for the next load.
    void Font::Reset()
    {
        ReleaseSystemFonts();
        face.reset();
        fontdata.reset();
        sizes.clear();
        refused.clear();
        pending.clear();
        rendered.clear();
    }

    bool Font::Reload(int flags)
    {
        if (pathtext.empty() && !loadingstream) return false;
        Reset();
        // The path is taken from the stream when none is set, so messages and later reloads can
        // use it.
        if (pathtext.empty()) pathtext = loadingstream->path;
        if (!pathtext.empty()) Print(u"Loading font \"" + Shown(pathtext) + u"\"");
        auto stream = loadingstream ? loadingstream : ReadFile(pathtext);
        if (!stream) return false;
        return Load(stream, flags);
    }

    bool Font::Load(std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream) return false;
        int error = 0;
        if (!library) library = FreeTypeLibrary::Acquire(error);
        if (!library)
        {
            Print(u"Error: failed to initialize FreeType (" + WString(error) + u").");
            return false;
        }
        // From here a failed load leaves the font without a face, which LoadGlyph, PrepareSize and
        // GetSystemFont all check.
        Reset();
        const std::uint64_t total = stream->GetSize();
        const std::uint64_t at = stream->GetPosition();
        // Reads from the stream's current position to its end; a position at or past the end gives
        // 0 and fails below.
        const std::uint64_t n = total > at ? total - at : 0;
        std::shared_ptr<Buffer> data;
        try
        {
            data = CreateBuffer(n);
        }
        catch (const std::exception&)
        {
            data.reset();
        }
        auto holder = std::make_shared<FreeTypeFace>();
        // The face holds the library itself, so it can outlive the font that opened it, as happens
        // after Copy.
        holder->library = library;
        if (!data || n == 0 || n > std::uint64_t(INT64_MAX) || stream->Read(data, 0, n) != n ||
            FT_New_Memory_Face(library->library, data->Data(), FT_Long(n), 0, &holder->face) != 0)
        {
            Print("Error: Failed to load font.");
            Reset();
            return false;
        }
        // Set only after the face was opened; the destructor closes nothing without it.
        holder->loaded = true;
        fontdata = std::move(data);
        face = std::move(holder);
        return true;
    }

    // Shares the library, bytes, face, atlases and coverage, and copies the tables around them, so
    // sizes prepared later in one font do not appear in the other. System font handles are left
    // out because each font releases its own.
    std::shared_ptr<Asset> Font::Copy()
    {
        auto copy = std::make_shared<Font>();
        copy->library = library;
        copy->fontdata = fontdata;
        copy->face = face;
        copy->sizes = sizes;
        copy->refused = refused;
        return copy;
    }

    // Renders at whatever size was last set on the face and appends the coverage to rendered.
    // Index 0 means the font does not map the character, which is reported as false rather than
    // drawn as the placeholder glyph.
    bool Font::LoadGlyph(char32_t code, Glyph& glyph)
    {
        if (!face) return false;
        const FT_UInt index = FT_Get_Char_Index(face->face, FT_ULong(code));
        if (index == 0) return false;
        return RenderGlyph(library->library, face->face, code, index, glyph, rendered);
    }

    // Makes sure the size is ready, with true meaning that sizes holds a complete entry. The work
    // runs from cheap to costly: known answers first, then an estimate that can refuse without
    // rendering, then the rendering itself and the packing.
    bool Font::PrepareSize(int size)
    {
        if (sizes.count(size)) return true;
        if (!face) return false;
        if (auto r = refused.find(size); r != refused.end())
        {
            PrintAtlasTooBig(r->second);
            return false;
        }
        FT_Face f = face->face;
        // A face has one current size, shared with copies of this font, so it is set before
        // anything is measured or rendered.
        if (size <= 0 || FT_Set_Pixel_Sizes(f, 0, FT_UInt(size)) != 0)
        {
            Print("Error: Error setting font size.");
            return false;
        }
        // metrics.height is in 1/64 pixel: 1920, which is 30 pixels, is stored as 20. The line
        // height keeps this value; the height is replaced further down when the font has an E.
        pendingheight = float(f->size->metrics.height) * (1.0f / 96.0f);
        pendinglineheight = pendingheight;

        // Refuse a size whose glyphs cannot fit the largest atlas before rendering any: when the
        // face's box says they might not, their outline extents give each a smallest cell.
        const auto& characters = face->Characters();
        constexpr double usable = double(MaxAtlasSide - 1) * double(MaxAtlasSide - 1);
        if (FT_IS_SCALABLE(f) && f->units_per_EM > 0)
        {
            const double scale = double(size) / double(f->units_per_EM);
            const double boxw = std::ceil(double(f->bbox.xMax - f->bbox.xMin) * scale) + 6.0;
            const double boxh = std::ceil(double(f->bbox.yMax - f->bbox.yMin) * scale) + 6.0;
            const double perrow = std::floor(double(MaxAtlasSide - 1) / boxw);
            const double rows = std::floor(double(MaxAtlasSide - 1) / boxh);
            // If every glyph fits in a grid of cells as large as the face's box, the size is fine
            // and the extents need not be loaded. At size 64 with 2048 units per em, a box of 4096
            // by 3072 units gives cells of 134 by 102 and 122 × 160 = 19520 places.
            if (!(perrow * rows >= double(characters.size())))
            {
                double area = 0.0;
                for (const FaceCharacter& c : face->Extents())
                {
                    // Rounds down and takes off 2 pixels before adding the gap, so the sum stays
                    // on the low side: an outline 20.7 pixels wide counts as 20. An estimate that
                    // ran high could refuse a size that fits.
                    const double w = std::max(0.0, std::floor(double(c.width) * scale) - 2.0) + 2.0;
                    const double h = std::max(0.0, std::floor(double(c.height) * scale) - 2.0) + 2.0;
                    area += w * h;
                    // One glyph longer than the side is enough to refuse, whatever the total; the
                    // inflated area ends the loop and trips the test after it.
                    if (w > MaxAtlasSide - 1 || h > MaxAtlasSide - 1) area = usable * 4.0;
                    if (area > usable) break;
                }
                if (area > usable)
                {
                    refused[size] = RefusedAtlasSide;
                    PrintAtlasTooBig(refused[size]);
                    return false;
                }
            }
        }

        pending.clear();
        rendered.clear();
        // The characters in blocks that workers take in turn, each worker with its own FreeType
        // library and face over the font data; the blocks are joined in character order.
        constexpr std::size_t blocksize = 128;
        // Rounds up: 300 characters make blocks of 128, 128 and 44.
        const std::size_t blockcount = (characters.size() + blocksize - 1) / blocksize;
        std::vector<RenderedBlock> blocks(blockcount);
        // Blocks are handed out by this counter, so each is filled by exactly one worker and needs
        // no lock, and a worker that could not start leaves its share to the others.
        std::atomic<std::size_t> next{0};
        std::atomic<std::uint64_t> cells{0};
        std::atomic<bool> over{false};
        // The relaxed load is only a hint to stop early; the value that decides is read after all
        // threads have been joined.
        auto work = [&](FT_Library lib, FT_Face fc) {
            for (std::size_t b; !over.load(std::memory_order_relaxed) && (b = next.fetch_add(1)) < blockcount;)
            {
                RenderedBlock& block = blocks[b];
                const std::size_t end = std::min(characters.size(), (b + 1) * blocksize);
                std::uint64_t area = 0;
                for (std::size_t i = b * blocksize; i < end; ++i)
                {
                    Glyph glyph;
                    // A glyph that cannot be rendered is left out of the table and does not fail
                    // the whole size.
                    if (!RenderGlyph(lib, fc, characters[i].code, characters[i].index, glyph, block.coverage)) continue;
                    area += std::uint64_t(glyph.width + 2) * std::uint64_t(glyph.height + 2);
                    block.glyphs.push_back(glyph);
                }
                // Past the largest atlas's area no packing can hold them: stop rendering.
                if (double(cells.fetch_add(area) + area) > usable) over = true;
            }
        };
        // One worker for every four blocks or so, at most 8: 3 blocks stay on the calling thread,
        // while 40 blocks could use 11 and are held to the cap.
        const int workers = int(std::min<std::size_t>(std::size_t(std::clamp(MaxThreads(), 1, 8)), blockcount / 4 + 1));
        const std::uint8_t* bytes = fontdata->Data();
        const FT_Long length = FT_Long(fontdata->GetSize());
        const FT_Long faceindex = f->face_index;
        RunParallel(workers, [&](int w) {
            // Worker 0 uses the font's own face, already at this size. The others open their own,
            // because a FreeType face must not be used by two threads at once.
            if (w == 0) return work(library->library, f);
            FT_Library lib = nullptr;
            FT_Face fc = nullptr;
            if (FT_Init_FreeType(&lib) != 0) return;
            if (FT_New_Memory_Face(lib, bytes, length, faceindex, &fc) == 0 && FT_Set_Pixel_Sizes(fc, 0, FT_UInt(size)) == 0)
                work(lib, fc);
            if (fc) FT_Done_Face(fc);
            // After FT_Done_Face, as closing the library would free the face too.
            FT_Done_FreeType(lib);
        });
        double area = double(cells.load());
        if (!over)
        {
            std::size_t total = 0;
            for (const RenderedBlock& block : blocks) total += block.coverage.size();
            rendered.reserve(total);
            for (RenderedBlock& block : blocks)
            {
                const std::size_t base = rendered.size();
                rendered.insert(rendered.end(), block.coverage.begin(), block.coverage.end());
                for (Glyph& g : block.glyphs)
                {
                    // Offsets so far count from the block's own store. If 5000 bytes were joined
                    // before it, a glyph at 120 moves to 5120.
                    g.pixels += base;
                    pending.emplace_hint(pending.end(), g.code, g);
                }
                // Frees the block as soon as it is joined, so the coverage of the whole font is
                // not held twice.
                block = {};
            }
            auto take = [&](char32_t code) {
                Glyph glyph;
                if (!LoadGlyph(code, glyph)) return;
                area += double(glyph.width + 2) * double(glyph.height + 2);
                pending[code] = glyph;
            };
            // Space and tab get a second try if they are not in the table, because GetTextWidth
            // gives no width to characters without an entry.
            if (!pending.count(32)) take(32);
            if (!pending.count(9)) take(9);
        }
        // Tests the area again, as space and tab may have added to it since the workers finished.
        if (over || area > usable)
        {
            pending.clear();
            rendered = {};
            refused[size] = RefusedAtlasSide;
            PrintAtlasTooBig(refused[size]);
            return false;
        }
        // The height of a size is the pixel height of its capital E where there is one.
        if (auto e = pending.find(U'E'); e != pending.end()) pendingheight = float(e->second.height);
        return BuildAtlas(size);
    }

    bool Font::BuildAtlas(int size)
    {
        // Shelf packing, tallest glyphs first (then in character order), 1 pixel from the left
        // and top edges and 2 pixels between glyphs; a side that does not hold them all doubles.
        std::vector<Glyph*> order;
        // Pointers into pending, so the positions found below are written straight into the table;
        // pending must not change until they have been used.
        order.reserve(pending.size());
        for (auto& [code, g] : pending) order.push_back(&g);
        std::stable_sort(order.begin(), order.end(), [](const Glyph* l, const Glyph* r) { return l->height > r->height; });
        int a = 256;
        for (;;)
        {
            int x = 1, y = 1, b = 1;
            bool fits = true;
            for (Glyph* g : order)
            {
                // The extra 1 keeps a free column at the right edge. Two glyphs 10 wide land at x
                // = 1 and x = 13, with columns 11 and 12 empty between them.
                if (x + g->width + 1 > a)
                {
                    // The new shelf starts 2 pixels below the lowest glyph so far.
                    y = b + 2;
                    x = 1;
                }
                // Still too wide on a fresh shelf, or past the bottom: this side cannot work, and
                // the packing starts over on the doubled one, overwriting the positions.
                if (x + g->width + 1 > a || y + g->height > a)
                {
                    fits = false;
                    break;
                }
                g->atlasx = x;
                g->atlasy = y;
                b = std::max(b, y + g->height);
                x += g->width + 2;
            }
            // Also ends once the side has passed the maximum. Failing at 16384 leaves 32768, which
            // is refused below even if everything fits there.
            if (fits || a > MaxAtlasSide) break;
            a *= 2;
        }
        // Remembers the refusal, so later requests for this size print the message again without
        // rendering.
        auto fail = [&] {
            pending.clear();
            rendered = {};
            refused[size] = a;
            PrintAtlasTooBig(a);
            return false;
        };
        if (a > MaxAtlasSide) return fail();
        for (Glyph* g : order)
        {
            // Texture coordinates run from 0 to 1 with right and bottom exclusive: x = 13 and
            // width 10 on a side of 256 give 13/256 to 23/256.
            g->left = float(g->atlasx) / float(a);
            g->top = float(g->atlasy) / float(a);
            g->right = float(g->atlasx + g->width) / float(a);
            g->bottom = float(g->atlasy + g->height) / float(a);
        }

        std::shared_ptr<Buffer> pixels;
        try
        {
            pixels = CreateBuffer(std::uint64_t(a) * std::uint64_t(a) * 4);
        }
        catch (const std::exception&)
        {
            return fail();
        }
        // White everywhere, coverage in alpha (bytes R, G, B, A); bands of rows on several
        // threads for the large sides.
        const std::uint32_t white = 0x00FFFFFFu;
        auto* texels = reinterpret_cast<std::uint32_t*>(pixels->Data());
        const int bands = a >= 2048 ? std::clamp(MaxThreads(), 1, 8) : 1;
        RunParallel(bands, [&](int band) {
            // The bands split the rows without overlap, so threads write to separate memory. Three
            // bands of 2048 rows begin at 0, 682 and 1365.
            const int top = int(std::int64_t(a) * band / bands), bottom = int(std::int64_t(a) * (band + 1) / bands);
            std::fill(texels + std::size_t(top) * std::size_t(a), texels + std::size_t(bottom) * std::size_t(a), white);
            for (const Glyph* g : order)
            {
                // A glyph that crosses a band border is painted in parts, one by each band;
                // outside the band from is not below to and the loop does nothing.
                const int from = std::max(top, g->atlasy), to = std::min(bottom, g->atlasy + g->height);
                const std::uint8_t* src = rendered.data() + g->pixels;
                for (int row = from; row < to; ++row)
                {
                    std::uint32_t* dst = texels + std::size_t(row) * std::size_t(a) + std::size_t(g->atlasx);
                    const std::uint8_t* line = src + std::size_t(row - g->atlasy) * std::size_t(g->width);
                    // The shift puts coverage in the fourth byte in little-endian memory: 128
                    // becomes 0x80FFFFFF.
                    for (int i = 0; i < g->width; ++i) dst[i] = white | (std::uint32_t(line[i]) << 24);
                }
            }
        });
        auto atlas = CreateTexture(TEXTURE_2D, a, a, TEXTURE_RGBA, {}, 1, 0, TEXTUREFILTER_LINEAR, 0);
        if (!atlas) return fail();
        atlas->SetFilter(TEXTUREFILTER_LINEAR);
        atlas->AdoptPixels(std::move(pixels), 0, 0);

        // The entry is made only after every step that can refuse, so a size found in sizes has
        // its atlas, glyphs and coverage.
        Size& entry = sizes[size];
        entry.atlas = std::move(atlas);
        entry.glyphs = std::move(pending);
        // Constant and shared, so that copies of the font can use the same bytes.
        entry.coverage = std::make_shared<const std::vector<std::uint8_t>>(std::move(rendered));
        entry.height = pendingheight;
        entry.lineheight = pendinglineheight;
        pending.clear();
        rendered = {};
        return true;
    }

    std::shared_ptr<Texture> Font::GetTexture(int size)
    {
        if (!PrepareSize(size)) return nullptr;
        // PrepareSize returned true, so the entry exists and the lookup does not create an empty
        // one.
        return sizes[size].atlas;
    }

    float Font::GetHeight(int size)
    {
        if (!PrepareSize(size)) return 0.0f;
        return sizes[size].height;
    }

    float Font::GetLineHeight(int size)
    {
        if (!PrepareSize(size)) return 0.0f;
        return sizes[size].lineheight;
    }

    // The table belongs to this font and goes away when Reset clears sizes, so the pointer must
    // not be kept across a load. The same holds for what FindGlyph returns.
    const GlyphTable* Font::GetGlyphs(int size)
    {
        if (!PrepareSize(size)) return nullptr;
        return &sizes[size].glyphs;
    }

    const Glyph* Font::FindGlyph(char32_t character, int size)
    {
        const GlyphTable* glyphs = GetGlyphs(size);
        if (!glyphs) return nullptr;
        auto it = glyphs->find(character);
        return it == glyphs->end() ? nullptr : &it->second;
    }

    // The width of the widest line, as the sum of the glyphs' advances. Characters missing from
    // the table add nothing, and a text without line breaks counts as one line.
    int Font::GetTextWidth(const WString& text, int size)
    {
        const GlyphTable* glyphs = GetGlyphs(size);
        if (!glyphs) return 0;
        // 64-bit sums: a line of millions of characters passes INT_MAX, which the answer saturates at.
        std::int64_t widest = 0, line = 0;
        for (std::size_t i = 0; i < text.size();)
        {
            const char32_t c = NextCodePoint(text, i);
            if (c == U'\n')
            {
                widest = std::max(widest, line);
                line = 0;
                continue;
            }
            if (auto it = glyphs->find(c); it != glyphs->end()) line += it->second.advance;
        }
        // The last line has no break after it, so it is compared here.
        return int(std::clamp<std::int64_t>(std::max(widest, line), INT_MIN, INT_MAX));
    }

    // Builds an image of one glyph from the stored coverage instead of rendering it again: white,
    // with the coverage as alpha. A space has no pixels and gives null.
    std::shared_ptr<Pixmap> Font::GetGlyph(char32_t character, int size)
    {
        const Glyph* g = FindGlyph(character, size);
        if (!g || g->width <= 0 || g->height <= 0) return nullptr;
        auto pixmap = CreatePixmap(g->width, g->height, TEXTURE_RGBA);
        if (!pixmap || !pixmap->pixels) return nullptr;
        const std::vector<std::uint8_t>& coverage = *sizes[size].coverage;
        std::uint8_t* out = pixmap->pixels->Data();
        const std::size_t n = std::size_t(g->width) * std::size_t(g->height);
        for (std::size_t p = 0; p < n; ++p)
        {
            out[p * 4 + 0] = 255;
            out[p * 4 + 1] = 255;
            out[p * 4 + 2] = 255;
            out[p * 4 + 3] = coverage[g->pixels + p];
        }
        return pixmap;
    }

    // Keeps one handle per size, owned by the font until ReleaseSystemFonts, so a returned handle
    // ends with the next Reset. A failed creation is not stored and is tried again on the next
    // call.
    _cairo_font_face* Font::GetSystemFont(int size)
    {
        if (!face || size <= 0) return nullptr;
        if (auto it = systemfonts.find(size); it != systemfonts.end()) return it->second;
        _cairo_font_face* made = CreateCairoFontFace(library, fontdata);
        if (!made) return nullptr;
        systemfonts[size] = made;
        return made;
    }

    // Reads one character from UTF-16 and moves i past it; i must be below the text's size. A
    // surrogate pair uses two units, while a lone surrogate is returned as it is and uses one.
    char32_t NextCodePoint(const WString& text, std::size_t& i)
    {
        char32_t c = text[i++];
        if (c >= 0xD800 && c <= 0xDBFF && i < text.size())
        {
            const char32_t low = text[i];
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                ++i;
                // Each half carries 10 bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        return c;
    }

    WString FallbackFontPath(bool bold)
    {
        return bold ? u"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
                    : u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    }

    std::shared_ptr<Font> LoadFont(const WString& path, int flags)
    {
        // Fonts that Windows ships and Debian lacks: DejaVu Sans stands in when the file is missing.
        static const char16_t* const windowsfonts[] = {u"arial", u"arialbd", u"tahoma", u"tahomabd", u"verdana",
                                                       u"segoeui", u"calibri", u"times", u"cour", u"consola",
                                                       u"georgia", u"trebuc", u"micross", u"msyh", u"simsun"};
        WString lower = path.Lower();
        std::size_t slash = lower.find_last_of(u"/\\");
        // The comparison uses the lower-case name without folder and extension, so
        // "Fonts/ArialBD.ttf" becomes "arialbd"; its ending "bd" then picks the bold fallback.
        WString file = slash == WString::npos ? lower : WString(lower.substr(slash + 1));
        std::size_t dot = file.rfind(u'.');
        WString stem = dot == WString::npos ? file : WString(file.substr(0, dot));
        WString ext = dot == WString::npos ? WString() : WString(file.substr(dot));
        if ((ext == u".ttf" || ext == u".otf") && FileType(path) == 0 &&
            std::find(std::begin(windowsfonts), std::end(windowsfonts), std::u16string_view(stem)) !=
                std::end(windowsfonts))
            return LoadAssetAs<Font>(FallbackFontPath(stem.ends_with(u"bd")), flags, FontKind());
        return LoadAssetAs<Font>(path, flags, FontKind());
    }

    std::shared_ptr<Font> LoadFont(std::shared_ptr<Stream> stream, int flags)
    {
        return LoadAssetAs<Font>(std::move(stream), flags, FontKind());
    }
}
