/*
 * Draws rectangles, text, lines, images and whole widget trees into a pixel buffer in memory
 * through cairo and pango. Canvas forwards to one CanvasState, which holds the image, the clip,
 * the colours, the selected font and the text caches. Nothing is drawn until Grow has made an
 * image, and the drawing methods go through ApplyClip, which intersects the paint and clip
 * rectangles and hands cairo the result. Colours, clip and font are sticky settings that later
 * draws use, so they must be set first. DrawWidget builds on these methods to paint a widget's
 * blocks and then its kids recursively, and Present hands the finished pixels to a window.
 */
#include "Drawing/Canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

#include "Drawing/DrawableWidget.h"
#include "Drawing/PixmapSurface.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Math/MathFunctions.h"
#include "Platform/Present.h"
#include "Window/Window.h"

namespace Korvelund
{
    const char* const Canvas::GuiFontFace = "DejaVu Sans";

    namespace
    {
        // A bit of the alignment argument, tested beside the TEXT_ flags in Text. With it set, the
        // text wraps at the width of its rectangle.
        constexpr int WordBreak = 16;
        constexpr std::size_t DefaultTextWidthLimit = 4096;
        constexpr int MaxWidgetDepth = 256;

        // Turns a colour part of 0 to 1 into 0 to 255. Values outside that range are held at the
        // ends, so 1.5 gives 255 and -0.2 gives 0.
        int Channel(float v) { return std::clamp(Round(v * 255.0f), 0, 255); }

        // UTF-16 to UTF-8 for pango: up to the first zero code, lone surrogates as U+FFFD.
        void ToUtf8(std::u16string_view text, std::string& out)
        {
            out.clear();
            // Appends one code point as one to four bytes. For example U+00E9 becomes C3 A9: E9 >>
            // 6 is 3, added to C0, and the low six bits 29 are added to 80.
            auto put = [&](char32_t c) {
                if (c < 0x80)
                    out.push_back(static_cast<char>(c));
                else if (c < 0x800)
                {
                    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                }
                else if (c < 0x10000)
                {
                    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
                    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                }
                else
                {
                    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
                    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                }
            };
            for (std::size_t i = 0; i < text.size(); ++i)
            {
                const char32_t c = text[i];
                if (c == 0) break;
                // A high surrogate counts as half of a pair only if a low one follows; the bounds
                // test comes first so that a text ending in a high surrogate is not read past its
                // end.
                if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
                {
                    // D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600 in hex. The index then
                    // moves on one more, so the low half isn't met again as a lone surrogate.
                    put(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
                    ++i;
                }
                else if (c >= 0xD800 && c < 0xE000)
                    put(0xFFFD);
                else
                    put(c);
            }
        }

        // Identifies a font by face id, pixel size and boldness. The size is compared exactly, so
        // sizes that differ slightly are separate fonts. A NaN size would break the ordering the
        // map needs; GetFont refuses it before a key is built.
        struct FontKey
        {
            int face = 0;
            float pixels = 0.0f;
            bool bold = false;
            bool operator<(const FontKey& o) const
            {
                if (face != o.face) return face < o.face;
                if (pixels != o.pixels) return pixels < o.pixels;
                return bold < o.bold;
            }
            bool operator==(const FontKey& o) const { return face == o.face && pixels == o.pixels && bold == o.bold; }
        };

        struct WidthKey
        {
            FontKey font;
            std::u16string text;
            bool operator==(const WidthKey& o) const { return font == o.font && text == o.text; }
        };

        struct WidthKeyHash
        {
            std::size_t operator()(const WidthKey& k) const
            {
                std::size_t h = std::hash<std::u16string>()(k.text);
                h ^= std::hash<float>()(k.font.pixels) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
                // Face and boldness share one number without clashing: face 3 gives 6 when normal
                // and 7 when bold.
                h ^= static_cast<std::size_t>(k.font.face * 2 + (k.font.bold ? 1 : 0)) + 0x9E3779B97F4A7C15ull +
                     (h << 6) + (h >> 2);
                return h;
            }
        };

        // A text laid out in a font, with its wrapping width (-1 none) and alignment.
        struct LayoutKey
        {
            // Colour is not part of the key: the layout carries none, and Text sets the cairo
            // source just before showing it. One cached layout therefore serves the same text in
            // different colours.
            FontKey font;
            int wrap = -1;
            int align = 0;
            std::u16string text;
            bool operator==(const LayoutKey& o) const
            {
                return font == o.font && wrap == o.wrap && align == o.align && text == o.text;
            }
        };

        struct LayoutKeyHash
        {
            std::size_t operator()(const LayoutKey& k) const
            {
                std::size_t h = WidthKeyHash()(WidthKey{k.font, k.text});
                h ^= static_cast<std::size_t>(k.wrap) * 31 + static_cast<std::size_t>(k.align) + 0x9E3779B97F4A7C15ull +
                     (h << 6) + (h >> 2);
                return h;
            }
        };

        // A shaped text with its pixel size. The struct copies as a plain pointer and takes no
        // reference, so the entry in layoutorder is the one owner: Lay unrefs the layout on
        // eviction, and the CanvasState destructor unrefs the rest.
        struct LaidOut
        {
            PangoLayout* layout = nullptr;
            int width = 0, height = 0;
        };

        constexpr std::size_t LayoutLimit = 512;

        // One font map for the process: fontconfig is read once.
        PangoFontMap* FontMap()
        {
            static PangoFontMap* map = pango_cairo_font_map_new();
            return map;
        }

        std::mutex facemutex;
        FontFaceResolver faceresolver;
    }

    void SetFontFaceResolver(FontFaceResolver resolver)
    {
        std::lock_guard lock(facemutex);
        faceresolver = std::move(resolver);
    }

    std::string ResolveFontFace(const std::shared_ptr<Font>& font)
    {
        // A null font and an unset resolver both give an empty name, which GetFont in turn treats
        // as the GUI font.
        if (!font) return std::string();
        FontFaceResolver r;
        {
            std::lock_guard lock(facemutex);
            // The resolver is copied under the lock and called after the lock is released. A
            // resolver that itself calls SetFontFaceResolver would otherwise deadlock on the
            // mutex, and a slow one would hold up other threads.
            r = faceresolver;
        }
        return r ? r(font) : std::string();
    }

    namespace Detail
    {
        // A font made ready once for one FontKey. Its layout is both the scratch object for
        // measuring and the template that Lay copies, so its text is whatever was measured last.
        struct FontEntry
        {
            PangoFontDescription* description = nullptr;
            PangoLayout* layout = nullptr;
            int height = 0;
            int lineheight = 0;
            // This and the alignment mirror what the layout is set to, so that Shape can skip
            // needless changes. The starting values match those of a new pango layout and must
            // stay in step with it.
            int wrapwidth = -1;
            PangoAlignment alignment = PANGO_ALIGN_LEFT;
        };

        // Everything behind a Canvas. The image part (buffer, surface, cr) can be dropped and made
        // again, while the colours, fonts and text caches live on through that.
        struct CanvasState
        {
            // Owns the pixels that the cairo surface draws into. The surface only borrows the
            // memory, so it must be destroyed before the buffer goes.
            std::unique_ptr<Platform::PixelBuffer> buffer;
            cairo_surface_t* surface = nullptr;
            cairo_t* cr = nullptr;
            // Goes up by one with each new image, so a caller that remembers the number can tell
            // that the image was replaced.
            int generation = 0;
            bool forwindow = false;

            bool painting = false;
            iVec4 paintrect;
            bool clipping = false;
            iVec4 cliprect;
            // The clip last given to cairo, as (x1, y1, x2, y2); invalid forces a new one.
            iVec4 appliedclip;
            bool clipvalid = false;

            int r = 255, g = 255, b = 255, a = 255;
            int gr = 0, gg = 0, gb = 0;
            bool gradientfill = false;

            PangoContext* pango = nullptr;
            std::map<std::string, int> faces;
            std::map<FontKey, FontEntry> fonts;
            FontKey current;
            // Points into the fonts map. Map nodes don't move when others are added and no font is
            // erased, so the pointer stays good; erasing fonts would leave it dangling. It is null
            // until SetFont first succeeds, and Text then draws nothing.
            FontEntry* font = nullptr;
            // Texts drawn recently, shaped once: a repaint draws them again without shaping.
            std::list<std::pair<LayoutKey, LaidOut>> layoutorder;
            std::unordered_map<LayoutKey, std::list<std::pair<LayoutKey, LaidOut>>::iterator, LayoutKeyHash> layouts;

            // A least recently used cache: the list keeps the order, newest first, and the map
            // finds the list entry by key. Both hold the same keys, so each insertion and removal
            // must touch both. The layout cache above works the same way.
            std::list<std::pair<WidthKey, int>> widthorder;
            std::unordered_map<WidthKey, std::list<std::pair<WidthKey, int>>::iterator, WidthKeyHash> widths;
            std::size_t widthlimit = DefaultTextWidthLimit;
            std::uint64_t measurements = 0;
            std::uint64_t drawcalls = 0;
            // Scratch text for ToUtf8, kept so that its memory is reused from call to call. Each
            // conversion overwrites it.
            std::string utf8;
            int depth = 0;

            ~CanvasState()
            {
                for (auto& entry : layoutorder) g_object_unref(entry.second.layout);
                for (auto& [key, entry] : fonts)
                {
                    if (entry.layout) g_object_unref(entry.layout);
                    if (entry.description) pango_font_description_free(entry.description);
                }
                if (pango) g_object_unref(pango);
                DropImage();
            }

            // Releases the image in the order its parts depend on one another: context, surface,
            // then the pixels beneath them. The clip is marked invalid because a new context
            // starts without one.
            void DropImage()
            {
                if (cr) cairo_destroy(cr);
                if (surface) cairo_surface_destroy(surface);
                cr = nullptr;
                surface = nullptr;
                buffer.reset();
                clipvalid = false;
            }

            int Width() const { return buffer ? buffer->width : 0; }
            int Height() const { return buffer ? buffer->height : 0; }

            // Makes the image at least this large and never shrinks it. Each side grows on its
            // own: asking a 100 by 50 image for 60 by 80 gives 100 by 80. If no buffer can be
            // made, the old image stays as it was.
            void Grow(int width, int height)
            {
                if (buffer && width <= buffer->width && height <= buffer->height) return;
                const int w = std::max(width, Width()), h = std::max(height, Height());
                auto next = Platform::CreatePixelBuffer(w, h, forwindow);
                if (!next) return;
                if (buffer)
                {
                    buffer->Finish();
                    // Rows are copied one at a time because the two buffers may have different
                    // strides. This must come before DropImage, which frees the old pixels. Only
                    // the old area is filled here.
                    for (int y = 0; y < buffer->height; ++y)
                        std::memcpy(next->data + static_cast<std::size_t>(y) * next->stride,
                                    buffer->data + static_cast<std::size_t>(y) * buffer->stride,
                                    static_cast<std::size_t>(buffer->width) * 4);
                }
                DropImage();
                buffer = std::move(next);
                surface = cairo_image_surface_create_for_data(buffer->data, CAIRO_FORMAT_ARGB32, buffer->width,
                                                              buffer->height, buffer->stride);
                cr = cairo_create(surface);
                ++generation;
                // The pango context doesn't depend on the image, so it is made once and outlives
                // DropImage. Fonts and cached layouts built on it therefore stay usable when the
                // image is replaced.
                if (!pango)
                {
                    pango = pango_font_map_create_context(FontMap());
                    cairo_font_options_t* options = cairo_font_options_create();
                    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
                    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
                    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
                    pango_cairo_context_set_font_options(pango, options);
                    cairo_font_options_destroy(options);
                }
            }

            // The rectangle drawing may touch now, as (x1, y1, x2, y2).
            iVec4 Limit() const
            {
                // Starts from the whole image and cuts it down. In a 100 by 100 image, a paint
                // rectangle of (10, 10, 50, 50) and a clip of (40, 0, 100, 30) leave (40, 10, 60,
                // 30) as edges. With no overlap the right edge ends up at or before the left,
                // which ApplyClip tests for.
                iVec4 l(0, 0, Width(), Height());
                auto cut = [&](const iVec4& r) {
                    l.x = std::max(l.x, r.x);
                    l.y = std::max(l.y, r.y);
                    l.z = std::min(l.z, AddSaturated(r.x, r.z));
                    l.w = std::min(l.w, AddSaturated(r.y, r.w));
                };
                if (painting) cut(paintrect);
                if (clipping) cut(cliprect);
                return l;
            }

            // Gives cairo the clip of Limit, narrowed to extra (x, y, width, height) when given;
            // false when nothing can be drawn.
            bool ApplyClip(const iVec4* extra = nullptr)
            {
                // Must succeed before any drawing call: a false result also covers the case where
                // there is no context, so callers can use cr freely after true.
                if (!cr) return false;
                iVec4 l = Limit();
                if (extra)
                {
                    l.x = std::max(l.x, extra->x);
                    l.y = std::max(l.y, extra->y);
                    l.z = std::min(l.z, AddSaturated(extra->x, extra->z));
                    l.w = std::min(l.w, AddSaturated(extra->y, extra->w));
                }
                if (l.z <= l.x || l.w <= l.y) return false;
                if (!clipvalid || !(l == appliedclip))
                {
                    // cairo_clip can only narrow the clip it finds, so the old one is reset first.
                    // An unchanged rectangle skips all this, which makes runs of draws under one
                    // clip cheap.
                    cairo_reset_clip(cr);
                    cairo_rectangle(cr, l.x, l.y, l.z - l.x, l.w - l.y);
                    cairo_clip(cr);
                    appliedclip = l;
                    clipvalid = true;
                }
                ++drawcalls;
                return true;
            }

            void Source() { cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a / 255.0); }

            cairo_pattern_t* Gradient(double y, double height)
            {
                // Runs straight down from the current colour at y to the second colour at y +
                // height. Both ends share the one alpha. The caller owns the pattern and must
                // destroy it.
                cairo_pattern_t* p = cairo_pattern_create_linear(0.0, y, 0.0, y + height);
                cairo_pattern_add_color_stop_rgba(p, 0.0, r / 255.0, g / 255.0, b / 255.0, a / 255.0);
                cairo_pattern_add_color_stop_rgba(p, 1.0, gr / 255.0, gg / 255.0, gb / 255.0, a / 255.0);
                return p;
            }

            int FaceId(const std::string& face)
            {
                // An empty name stands for the GUI font, so both spellings get the same id and
                // share fonts and cached widths. Ids come from the number of names so far; they
                // stay unique because names are never removed.
                const std::string& name = face.empty() ? std::string(Canvas::GuiFontFace) : face;
                auto it = faces.find(name);
                if (it != faces.end()) return it->second;
                const int id = static_cast<int>(faces.size());
                faces.emplace(name, id);
                return id;
            }

            const std::string& FaceName(int id) const
            {
                for (const auto& [name, value] : faces)
                    if (value == id) return name;
                static const std::string gui(Canvas::GuiFontFace);
                return gui;
            }

            FontEntry* GetFont(const std::string& face, float pixels, bool bold)
            {
                // Written as a negated comparison so that NaN is refused too. Callers take the
                // null result as "no such font" and return zero, false or, in CountMissingGlyphs,
                // the length of the text.
                if (!(pixels > 0.0f) || !std::isfinite(pixels) || pixels > 4096.0f) return nullptr;
                // Measuring may come before any image exists. The pango context is made inside
                // Grow, so a one by one image is made to get it.
                if (!pango) Grow(1, 1);
                if (!pango) return nullptr;
                const FontKey key{FaceId(face), pixels, bold};
                auto it = fonts.find(key);
                if (it != fonts.end()) return &it->second;
                FontEntry entry;
                entry.description = pango_font_description_new();
                pango_font_description_set_family(entry.description, FaceName(key.face).c_str());
                pango_font_description_set_absolute_size(entry.description, pixels * PANGO_SCALE);
                pango_font_description_set_weight(entry.description, bold ? PANGO_WEIGHT_ULTRABOLD : PANGO_WEIGHT_NORMAL);
                entry.layout = pango_layout_new(pango);
                pango_layout_set_font_description(entry.layout, entry.description);
                // No kerning or ligatures: the width of a text is the sum of its parts'.
                PangoAttrList* attributes = pango_attr_list_new();
                pango_attr_list_insert(attributes, pango_attr_font_features_new("kern 0, liga 0, clig 0"));
                pango_layout_set_attributes(entry.layout, attributes);
                pango_attr_list_unref(attributes);
                PangoFontMetrics* metrics = pango_context_get_metrics(pango, entry.description, nullptr);
                // Ascent and descent are rounded up separately, so parts that don't fill a whole
                // pixel still get room. The line height is the font's own line spacing, but never
                // less than this height.
                const int ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics));
                const int descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics));
                entry.height = ascent + descent;
                entry.lineheight = std::max(entry.height, PANGO_PIXELS_CEIL(pango_font_metrics_get_height(metrics)));
                pango_font_metrics_unref(metrics);
                return &fonts.emplace(key, entry).first->second;
            }

            // Wrapping width (-1 none) and alignment of the font's layout, set when they change.
            void Shape(FontEntry& f, int wrapwidth, PangoAlignment align)
            {
                if (f.wrapwidth != wrapwidth)
                {
                    f.wrapwidth = wrapwidth;
                    pango_layout_set_width(f.layout, wrapwidth);
                    if (wrapwidth >= 0) pango_layout_set_wrap(f.layout, PANGO_WRAP_WORD_CHAR);
                }
                if (f.alignment != align)
                {
                    f.alignment = align;
                    pango_layout_set_alignment(f.layout, align);
                }
            }

            int Measure(FontEntry& f, std::u16string_view text)
            {
                // Leaves the text in the font's own layout, and CountMissingGlyphs relies on that
                // when it asks the layout about it afterwards. Wrapping is turned off first so
                // that the result is the unwrapped width.
                ToUtf8(text, utf8);
                Shape(f, -1, f.alignment);
                pango_layout_set_text(f.layout, utf8.data(), static_cast<int>(utf8.size()));
                int w = 0, h = 0;
                pango_layout_get_pixel_size(f.layout, &w, &h);
                return w;
            }

            int TextWidth(const std::string& face, const std::u16string& text, float pixels, bool bold)
            {
                FontEntry* f = GetFont(face, pixels, bold);
                if (!f) return 0;
                WidthKey key{FontKey{FaceId(face), pixels, bold}, text};
                auto it = widths.find(key);
                if (it != widths.end())
                {
                    // A hit moves the entry to the front. Splicing relinks the node without
                    // copying it, so the iterator held in the map stays valid.
                    widthorder.splice(widthorder.begin(), widthorder, it->second);
                    return it->second->second;
                }
                const int w = Measure(*f, text);
                ++measurements;
                // A limit of zero turns caching off. The text is still measured and counted, but
                // nothing is stored.
                if (widthlimit == 0) return w;
                widthorder.emplace_front(key, w);
                widths.emplace(std::move(key), widthorder.begin());
                Trim();
                return w;
            }

            void Trim()
            {
                while (widths.size() > widthlimit)
                {
                    // The map entry is erased first, since its key is read from the list node that
                    // the next line destroys. The oldest entries go first.
                    widths.erase(widthorder.back().first);
                    widthorder.pop_back();
                }
            }

            void Text(std::u16string_view text, int x, int y, int width, int height, int alignment)
            {
                if (width < 1 || height < 1 || !font || !cr) return;
                const iVec4 box(x, y, width, height);
                // Without clipping the text stays inside its rectangle.
                const bool clip = ApplyClip(clipping ? nullptr : &box);
                if (!clip) return;
                const int wrap = (alignment & WordBreak) ? width : -1;
                const PangoAlignment align = (alignment & TEXT_CENTER)  ? PANGO_ALIGN_CENTER
                                             : (alignment & TEXT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                                        : PANGO_ALIGN_LEFT;
                const LaidOut& laid = Lay(text, wrap, align);
                PangoLayout* layout = laid.layout;
                const int tw = laid.width, th = laid.height;
                std::int64_t tx = x, ty = y;
                // Unwrapped text is placed by hand, as its layout has no width to align within: a
                // text 40 wide in a box of 100 moves right by 30 when centred. One 130 wide moves
                // left by 15 and overhangs both sides equally. Wrapped text is aligned by pango
                // inside the wrapping width, and shifting it here would align it twice.
                if (!(alignment & WordBreak))
                {
                    if (alignment & TEXT_CENTER)
                        tx += (std::int64_t(width) - tw) / 2;
                    else if (alignment & TEXT_RIGHT)
                        tx += std::int64_t(width) - tw;
                }
                if (alignment & TEXT_MIDDLE) ty += (std::int64_t(height) - th) / 2;
                Source();
                cairo_move_to(cr, tx, ty);
                pango_cairo_show_layout(cr, layout);
                // Drops the current point that cairo_move_to set. DrawPolygon and DrawPolyline
                // begin with cairo_line_to, which acts as a move only when there is no current
                // point; otherwise a stray line would run from this text to their first point.
                cairo_new_path(cr);
            }

            // The text laid out in the selected font, from the cache or shaped now.
            const LaidOut& Lay(std::u16string_view text, int wrap, PangoAlignment align)
            {
                LayoutKey key{current, wrap, static_cast<int>(align), std::u16string(text)};
                auto it = layouts.find(key);
                if (it != layouts.end())
                {
                    layoutorder.splice(layoutorder.begin(), layoutorder, it->second);
                    return it->second->second;
                }
                LaidOut laid;
                // The copy takes the font description and the attributes of the font's layout with
                // it, so cached texts are shaped by the same rules as measured ones. The caller
                // must have made sure that a font is selected.
                laid.layout = pango_layout_copy(font->layout);
                // Pango takes the width in its own units, PANGO_SCALE to the pixel, and -1 for no
                // wrapping.
                pango_layout_set_width(laid.layout, wrap >= 0 ? wrap * PANGO_SCALE : -1);
                if (wrap >= 0) pango_layout_set_wrap(laid.layout, PANGO_WRAP_WORD_CHAR);
                pango_layout_set_alignment(laid.layout, align);
                ToUtf8(text, utf8);
                pango_layout_set_text(laid.layout, utf8.data(), static_cast<int>(utf8.size()));
                pango_layout_get_pixel_size(laid.layout, &laid.width, &laid.height);
                layoutorder.emplace_front(key, laid);
                layouts.emplace(std::move(key), layoutorder.begin());
                // Evicts from the back, while the new entry sits at the front. As the limit is
                // above zero, the entry returned below survives. The reference is good only until
                // a later call evicts it, so callers use it at once and don't keep it.
                while (layouts.size() > LayoutLimit)
                {
                    g_object_unref(layoutorder.back().second.layout);
                    layouts.erase(layoutorder.back().first);
                    layoutorder.pop_back();
                }
                return layoutorder.front().second;
            }

            void RoundedPath(double x, double y, double w, double h, double radius)
            {
                // Starts afresh so that no line is drawn from an earlier point to the first
                // corner. The arcs then run clockwise from the top right, and cairo joins each to
                // the next with a straight edge.
                cairo_new_sub_path(cr);
                cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
                cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
                cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
                cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
                cairo_close_path(cr);
            }

            void Rect(int x, int y, int width, int height, int kind, int radius)
            {
                // An unknown kind or a negative size draws nothing.
                if (width < 0 || height < 0 || kind < RECT_FILL || kind > RECT_GRADIENT) return;
                if (width == 0 || height == 0) return;
                const iVec4 l = Limit();
                // Tests against the limit before ApplyClip, so rectangles wholly outside neither
                // change cairo's clip nor add to the count of draw calls. The right and bottom
                // limits are exclusive: a rectangle starting at l.z is already outside.
                if (x >= l.z || y >= l.w || AddSaturated(x, width) <= l.x || AddSaturated(y, height) <= l.y || !ApplyClip())
                    return;
                int rr = std::max(radius, 0);
                // The radius is held to half the shorter side, or the corner arcs would overlap:
                // 20 by 8 with a radius of 10 gets 4. A side of one pixel gives 0, hence square
                // corners. Those are drawn without antialiasing, as their edges lie on whole
                // pixels.
                rr = std::min({rr, width / 2, height / 2});
                cairo_antialias_t aa = rr > 0 ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE;
                cairo_set_antialias(cr, aa);
                cairo_pattern_t* gradient = nullptr;
                // The second colour is used for RECT_GRADIENT, and for rounded fills while
                // SetGradientFill is on. Square fills and outlines ignore that setting.
                if (kind == RECT_GRADIENT || (kind == RECT_FILL && rr > 0 && gradientfill))
                {
                    gradient = Gradient(y, height);
                    cairo_set_source(cr, gradient);
                }
                else
                    Source();
                if (kind == RECT_OUTLINE)
                {
                    if (rr == 0)
                    {
                        // Exactly width by height: the outer rectangle less the inner one.
                        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
                        cairo_rectangle(cr, x, y, width, height);
                        // With a side of 2 or less there is no inside to cut out, so the whole
                        // rectangle is border and is filled. The even-odd rule is what turns the
                        // inner rectangle into a hole.
                        if (width > 2 && height > 2) cairo_rectangle(cr, x + 1, y + 1, width - 2, height - 2);
                        cairo_fill(cr);
                        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                    }
                    else
                    {
                        cairo_set_line_width(cr, 1.0);
                        // A stroke one pixel wide lies half on each side of its path. Moving the
                        // path in by half a pixel, with the radius reduced to match, keeps the
                        // line inside the rectangle. The radius is at least 1 here, so it stays
                        // positive.
                        RoundedPath(x + 0.5, y + 0.5, width - 1.0, height - 1.0, rr - 0.5);
                        cairo_stroke(cr);
                    }
                }
                else
                {
                    if (rr == 0)
                        cairo_rectangle(cr, x, y, width, height);
                    else
                        RoundedPath(x, y, width, height, rr);
                    cairo_fill(cr);
                }
                if (gradient) cairo_pattern_destroy(gradient);
                cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            }
        };
    }

    Canvas::Canvas() : state(std::make_unique<Detail::CanvasState>()) {}

    Canvas::Canvas(int width, int height) : Canvas() { Reserve(width, height); }

    Canvas::~Canvas() = default;

    void Canvas::Reserve(int width, int height) { state->Grow(std::max(width, 1), std::max(height, 1)); }

    // Frees the pixels but keeps the settings, fonts and text caches. Until Reserve makes a new
    // image, drawing does nothing and ReadPixel returns 0.
    void Canvas::Discard() { state->DropImage(); }

    // Takes effect when Grow next makes a buffer. An image that is already large enough stays as
    // it is, so this belongs before the first Reserve.
    void Canvas::SetPresentable(bool on) { state->forwindow = on; }

    iVec2 Canvas::GetSize() const { return iVec2(state->Width(), state->Height()); }

    int Canvas::GetGeneration() const { return state->generation; }

    std::uint32_t Canvas::ReadPixel(int x, int y) const
    {
        const auto& s = *state;
        if (!s.buffer || x < 0 || y < 0 || x >= s.Width() || y >= s.Height()) return 0;
        s.buffer->Finish();
        if (s.surface) cairo_surface_flush(s.surface);
        std::uint32_t p;
        // Cairo stores each pixel as a 32-bit word with alpha in the top byte, then red, green and
        // blue, the colours already multiplied by alpha.
        std::memcpy(&p, s.buffer->data + static_cast<std::size_t>(y) * s.buffer->stride + x * 4, 4);
        const std::uint32_t alpha = p >> 24;
        if (alpha == 0) return 0;
        // Divides the alpha back out, rounding to nearest: a stored 64 under alpha 128 gives (64 *
        // 255 + 64) / 128 = 128. Alpha 0 has returned before this, so there is no division by
        // zero. The result has red in the lowest byte, as in GetColor.
        auto un = [&](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + alpha / 2) / alpha); };
        const std::uint32_t red = un((p >> 16) & 255), green = un((p >> 8) & 255), blue = un(p & 255);
        return red | (green << 8) | (blue << 16) | (alpha << 24);
    }

    std::shared_ptr<Pixmap> Canvas::CopyPixels(int x, int y, int width, int height) const
    {
        // The far edges are worked out before x and y are raised to 0, so a part off the left or
        // top is cut away and not shifted in: x = -2 with width 5 gives the columns 0 to 2. The
        // pixmap may be smaller than asked for, and null when nothing is left.
        const int x2 = std::min(x + width, state->Width()), y2 = std::min(y + height, state->Height());
        x = std::max(x, 0);
        y = std::max(y, 0);
        if (x2 <= x || y2 <= y) return nullptr;
        auto pixmap = CreatePixmap(x2 - x, y2 - y, TEXTURE_RGBA);
        if (!pixmap) return nullptr;
        for (int j = y; j < y2; ++j)
            for (int i = x; i < x2; ++i) pixmap->WritePixel(i - x, j - y, ReadPixel(i, j));
        return pixmap;
    }

    void Canvas::BeginPaint(int x, int y, int width, int height)
    {
        // Finish comes before the bytes are drawn into, as it comes before they are read in
        // ReadPixel and Grow. Until EndPaint, drawing is held to this rectangle as well as to any
        // clip rectangle.
        if (state->buffer) state->buffer->Finish();
        state->painting = true;
        state->paintrect = iVec4(x, y, std::max(width, 0), std::max(height, 0));
        state->clipvalid = false;
    }

    void Canvas::EndPaint()
    {
        state->painting = false;
        state->clipvalid = false;
        if (state->surface) cairo_surface_flush(state->surface);
    }

    bool Canvas::Present(Platform::NativeWindow window, int x, int y, int width, int height)
    {
        if (!state->buffer) return false;
        // Flushes what cairo still holds back so that the buffer's bytes are up to date before
        // they go to the window. The result is false when there is no image.
        if (state->surface) cairo_surface_flush(state->surface);
        return state->buffer->Present(window, x, y, width, height);
    }

    void Canvas::SetClipping(bool on)
    {
        state->clipping = on;
        state->clipvalid = false;
    }

    bool Canvas::GetClipping() const { return state->clipping; }

    void Canvas::SetClipRect(int x, int y, int width, int height) { SetClipRect(iVec4(x, y, width, height)); }

    void Canvas::SetClipRect(const iVec4& rect)
    {
        // Kept even while clipping is off, and applied once it is on. The rectangle may reach
        // outside the image, since Limit cuts it down.
        state->cliprect = rect;
        state->clipvalid = false;
    }

    iVec4 Canvas::GetClipRect() const { return state->cliprect; }

    void Canvas::SetColor(int r, int g, int b, int index)
    {
        r = std::clamp(r, 0, 255);
        g = std::clamp(g, 0, 255);
        b = std::clamp(b, 0, 255);
        // Index 0 is the drawing colour and the top of a gradient, index 1 the bottom of a
        // gradient. Other indices are ignored.
        if (index == 0)
        {
            state->r = r;
            state->g = g;
            state->b = b;
        }
        else if (index == 1)
        {
            state->gr = r;
            state->gg = g;
            state->gb = b;
        }
    }

    void Canvas::SetAlpha(int alpha) { state->a = std::clamp(alpha, 0, 255); }

    std::uint32_t Canvas::GetColor() const
    {
        return static_cast<std::uint32_t>(state->r) | (static_cast<std::uint32_t>(state->g) << 8) |
               (static_cast<std::uint32_t>(state->b) << 16) | (static_cast<std::uint32_t>(state->a) << 24);
    }

    void Canvas::SetGradientFill(bool on) { state->gradientfill = on; }

    bool Canvas::SetFont(const std::string& face, float pixels, bool bold)
    {
        Detail::FontEntry* f = state->GetFont(face, pixels, bold);
        // On failure the font chosen before stays selected. On success the pointer and the key
        // must change together: Lay shapes with the one and looks up the cache by the other.
        if (!f) return false;
        state->font = f;
        state->current = FontKey{state->FaceId(face), pixels, bold};
        return true;
    }

    int Canvas::GetTextWidth(const std::string& face, const WString& text, float pixels, bool bold)
    {
        return state->TextWidth(face, text, pixels, bold);
    }

    int Canvas::GetTextHeight(const std::string& face, float pixels, bool bold)
    {
        Detail::FontEntry* f = state->GetFont(face, pixels, bold);
        return f ? f->height : 0;
    }

    int Canvas::GetLineHeight(const std::string& face, float pixels, bool bold)
    {
        Detail::FontEntry* f = state->GetFont(face, pixels, bold);
        return f ? f->lineheight : 0;
    }

    void Canvas::SetTextWidthLimit(std::size_t entries)
    {
        state->widthlimit = entries;
        // Trims at once, so a lower limit drops the oldest widths now, and 0 empties the cache.
        state->Trim();
    }

    int Canvas::CountMissingGlyphs(const std::string& face, const WString& text)
    {
        Detail::FontEntry* f = state->GetFont(face, GuiFontPixels, false);
        // With no usable font, each UTF-16 unit counts as missing. The measuring below bypasses
        // the width cache, because the layout must really hold this text when it is asked for its
        // unknown glyphs.
        if (!f) return static_cast<int>(text.size());
        state->Measure(*f, text);
        return pango_layout_get_unknown_glyphs_count(f->layout);
    }

    bool Canvas::PresentsShared() const { return state->buffer && state->buffer->Shared(); }

    std::size_t Canvas::CountTextWidths() const { return state->widths.size(); }

    std::uint64_t Canvas::CountMeasurements() const { return state->measurements; }

    std::uint64_t Canvas::CountDrawCalls() const { return state->drawcalls; }

    void Canvas::DrawText(const WString& text, int x, int y, int width, int height, int alignment)
    {
        state->Text(text, x, y, width, height, alignment);
    }

    void Canvas::DrawText(const std::string& utf8, int x, int y, int width, int height, int alignment)
    {
        state->Text(WidenText(utf8), x, y, width, height, alignment);
    }

    void Canvas::DrawRect(int x, int y, int width, int height, int kind, int radius)
    {
        state->Rect(x, y, width, height, kind, radius);
    }

    void Canvas::DrawLine(int x1, int y1, int x2, int y2)
    {
        auto& s = *state;
        if (!s.ApplyClip()) return;
        cairo_t* cr = s.cr;
        s.Source();
        cairo_set_line_width(cr, 1.0);
        if (x1 == x2 || y1 == y2)
        {
            // Crisp, both end pixels included.
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        }
        // The half pixel puts the line on pixel centres. From (2, 5) to (6, 5) it runs from 2.5 to
        // 6.5, and the square caps add half a pixel at each end, so it covers the pixels 2 to 6
        // exactly.
        cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
        cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
        cairo_stroke(cr);
        // Antialiasing and caps are settings of the shared context, so they go back to what the
        // other drawing methods count on.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    }

    void Canvas::DrawPolygon(const std::vector<Vec2>& points, bool outline)
    {
        auto& s = *state;
        if (points.size() < 2 || !s.ApplyClip()) return;
        cairo_t* cr = s.cr;
        s.Source();
        // The first cairo_line_to starts the path, as there is no current point yet. The points
        // are used as given, without the half pixel that DrawLine and DrawPolyline add.
        for (const auto& p : points) cairo_line_to(cr, p.x, p.y);
        cairo_close_path(cr);
        if (outline)
        {
            cairo_set_line_width(cr, 1.0);
            cairo_stroke(cr);
        }
        else
            cairo_fill(cr);
    }

    void Canvas::DrawPolyline(const std::vector<iVec2>& points, float width)
    {
        auto& s = *state;
        if (points.size() < 2 || !(width > 0.0f) || !std::isfinite(width) || !s.ApplyClip()) return;
        cairo_t* cr = s.cr;
        s.Source();
        cairo_set_line_width(cr, width);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        // Points are pixel centres.
        for (const auto& p : points) cairo_line_to(cr, p.x + 0.5, p.y + 0.5);
        cairo_stroke(cr);
    }

    bool Canvas::DrawImage(const std::shared_ptr<Pixmap>& pixmap, int x, int y, int width, int height,
                           const Vec4& colour, int filter, int radius)
    {
        auto& s = *state;
        std::shared_ptr<Drawing::PixmapSurface> image = Drawing::PixmapSurface::Of(pixmap);
        // False means that the pixmap gave no surface to draw. An image that is empty, outside the
        // limit or fully transparent still returns true, so the caller can tell a failure from
        // nothing to show.
        if (!image) return false;
        if (width <= 0 || height <= 0) return true;
        const iVec4 l = s.Limit();
        if (x >= l.z || y >= l.w || AddSaturated(x, width) <= l.x || AddSaturated(y, height) <= l.y || !s.ApplyClip())
            return true;
        cairo_t* cr = s.cr;
        const int pw = image->width, ph = image->height;
        const bool samesize = width == pw && height == ph;
        const float alpha = std::clamp(colour.w, 0.0f, 1.0f);
        if (!(alpha > 0.0f)) return true;
        cairo_surface_t* source = image->Tinted(Channel(colour.x), Channel(colour.y), Channel(colour.z));
        if (!source) return false;
        // Copying replaces what lies beneath instead of blending, so it is right only when each
        // pixel is opaque and the corners are square. The operator must go back to OVER, or later
        // translucent draws would overwrite too.
        if (filter == 0 && samesize && !image->transparency && alpha >= 1.0f && radius <= 0)
        {
            // An opaque pixmap at its own size: a plain copy of its (tinted) pixels.
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(cr, source, x, y);
            cairo_rectangle(cr, x, y, width, height);
            cairo_fill(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            return true;
        }
        const int rr = std::min({std::max(radius, 0), width / 2, height / 2});
        // The pixmap scaled into the rectangle through the pattern's matrix.
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
        cairo_matrix_t m;
        // A pattern matrix maps from the canvas to the pixmap, hence source size over target size.
        // The translation is applied to a point first: with x = 10, a width of 64 and a pixmap 32
        // wide, canvas position 42 becomes (42 - 10) * 0.5 = 16.
        cairo_matrix_init_scale(&m, static_cast<double>(pw) / width, static_cast<double>(ph) / height);
        cairo_matrix_translate(&m, -x, -y);
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_filter(pattern, filter == 0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        // Repeats the border pixels outwards, so that smooth scaling doesn't blend the image's
        // edges with transparent surroundings.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
        if (rr > 0)
            s.RoundedPath(x, y, width, height, rr);
        else
            cairo_rectangle(cr, x, y, width, height);
        if (alpha >= 1.0f)
            cairo_fill(cr);
        else
        {
            // Alpha can't be given to a fill, so the shape becomes a clip and the pattern is
            // painted through it. The save and restore pair undoes that clip, which keeps
            // appliedclip true for the next draw.
            cairo_save(cr);
            cairo_clip(cr);
            cairo_paint_with_alpha(cr, alpha);
            cairo_restore(cr);
        }
        cairo_pattern_destroy(pattern);
        return true;
    }

    void Canvas::Clear()
    {
        auto& s = *state;
        if (!s.ApplyClip()) return;
        // Replaces the pixels inside the current limit with the drawing colour at full opacity;
        // the alpha set by SetAlpha is not used.
        cairo_set_operator(s.cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(s.cr, s.r / 255.0, s.g / 255.0, s.b / 255.0);
        cairo_paint(s.cr);
        cairo_set_operator(s.cr, CAIRO_OPERATOR_OVER);
    }

    // Paints a widget within the area the caller gives in canvas coordinates, its blocks first and
    // then its kids over them. The clip is put back at the end, but the colours, alpha and
    // selected font stay as the last block left them.
    void Canvas::DrawWidget(DrawableWidget& widget, int x, int y, int width, int height)
    {
        auto& s = *state;
        // A tree that loops back on itself ends here instead of exhausting the stack.
        if (s.depth >= MaxWidgetDepth) return;
        struct Depth
        {
            int& d;
            explicit Depth(int& v) : d(v) { ++d; }
            ~Depth() { --d; }
        } depth(s.depth);
        // Drawing is clipped to each widget's rectangle whatever the caller's clipping; the
        // caller's clip comes back afterwards.
        struct Restore
        {
            Canvas& c;
            bool on;
            iVec4 rect;
            ~Restore()
            {
                c.SetClipping(on);
                c.SetClipRect(rect);
            }
        } restore{*this, s.clipping, s.cliprect};
        SetClipping(true);
        const float scale = widget.GetDrawingScale();
        const iVec2 p = widget.GetDrawingPosition();
        const iVec2 size = widget.GetDrawingSize();
        // Sums in 64 bits: positions, sizes and blocks may hold any int.
        using W = std::int64_t;
        // The visible part is the widget's rectangle cut to the given area: a widget at 10 with
        // width 100 in an area from 0 to 80 shows 10 to 80, so cw is 70. With nothing visible the
        // kids are skipped as well.
        const int left = std::max(x, p.x), top = std::max(y, p.y);
        const int right = HoldInt(std::min(W(p.x) + size.x, W(x) + width));
        const int bottom = HoldInt(std::min(W(p.y) + size.y, W(y) + height));
        if (W(right) - left < 1 || W(bottom) - top < 1) return;
        const int cw = HoldInt(W(right) - left), ch = HoldInt(W(bottom) - top);
        SetClipRect(left, top, cw, ch);
        bool fontchosen = false, fontbold = false;
        for (auto& block : widget.blocks)
        {
            if (!(block.color.w > 0.0f)) continue;
            if (!block.points.empty())
            {
                SetColor(Channel(block.color.x), Channel(block.color.y), Channel(block.color.z));
                SetAlpha(Channel(block.color.w));
                DrawPolyline(block.points, scale * block.linewidth);
                continue;
            }
            // An icon is rasterized again only when its scale has changed, and the block takes the
            // size of the new pixmap. The scale is noted even if this gives no pixmap, so a
            // failure isn't tried again at each paint. It comes before the hidden test, so hidden
            // icons keep their size up to date too.
            if (block.icon && scale * block.iconscale != block.rasterscale)
            {
                block.pixmap = block.icon->Rasterize(scale * block.iconscale, true);
                block.bitmapcache = nullptr;
                if (block.pixmap) block.size = block.pixmap->size;
                block.rasterscale = scale * block.iconscale;
            }
            if (block.hidden) continue;
            const W qx = W(p.x) + block.position.x, qy = W(p.y) + block.position.y;
            if (qx >= right || qy >= bottom || qx + block.size.x < left || qy + block.size.y < top) continue;
            // A start below the int range moves up to its bottom, with the block's end kept.
            const W sx = std::max<W>(qx, INT32_MIN), sy = std::max<W>(qy, INT32_MIN);
            const iVec2 q{int(sx), int(sy)};
            const iVec2 bs(HoldInt(qx + block.size.x - sx), HoldInt(qy + block.size.y - sy));
            SetClipRect(left, top, cw, ch);
            const float g = block.gradient;
            SetColor(Channel(block.color.x), Channel(block.color.y), Channel(block.color.z));
            SetAlpha(Channel(std::fabs(g) * block.color.w));
            if (block.pixmap)
            {
                if (DrawImage(block.pixmap, q.x, q.y, bs.x, bs.y, block.color, block.filter,
                              block.radius))
                    block.bitmapcache = block.pixmap->bitmap;
                continue;
            }
            if (block.istext)
            {
                const bool bold = block.bold == -1 ? widget.GetDrawingFontBold() : block.bold != 0;
                // The font is chosen at the first text block and again only when boldness changes.
                // The flags are local to this widget, because whatever was painted before may have
                // selected another font.
                if (!fontchosen || bold != fontbold)
                {
                    SetFont(std::string(), GuiFontPixels * scale * widget.GetDrawingFontScale(), bold);
                    fontchosen = true;
                    fontbold = bold;
                }
                DrawText(block.text, q.x, q.y, bs.x, bs.y, block.textflags);
                continue;
            }
            const Vec4& c = block.color;
            const float m = std::fabs(g);
            // The size of g darkens one end and its sign says which. With a red of 0.8, g = 0.5
            // runs from 204 at the top to 102 at the bottom, and g = -0.5 the other way round. At
            // g = 1 both ends are equal, so a rounded fill looks plain even with SetGradientFill
            // on.
            if (g >= 0.0f)
                SetColor(Channel(m * c.x), Channel(m * c.y), Channel(m * c.z), 1);
            else
            {
                SetColor(Channel(m * c.x), Channel(m * c.y), Channel(m * c.z));
                SetColor(Channel(c.x), Channel(c.y), Channel(c.z), 1);
            }
            const int kind = block.wireframe ? RECT_OUTLINE : g < 1.0f ? RECT_GRADIENT : RECT_FILL;
            // A gradient shades by its factor; its opacity is the colour's own.
            if (kind == RECT_GRADIENT) SetAlpha(Channel(c.w));
            DrawRect(q.x, q.y, bs.x, bs.y, kind, block.radius);
        }
        // The padding is ordered left, right, top, bottom, as the four sums below show. Kids are
        // confined to what it leaves of the visible part; if that is empty, none is drawn.
        const iVec4 pad = widget.GetDrawingPadding();
        const int l2 = HoldInt(std::max<W>(left, W(p.x) + pad.x)), t2 = HoldInt(std::max<W>(top, W(p.y) + pad.z));
        const int r2 = HoldInt(std::min<W>(right, W(p.x) + size.x - pad.y));
        const int b2 = HoldInt(std::min<W>(bottom, W(p.y) + size.y - pad.w));
        if (W(r2) - l2 <= 0 || W(b2) - t2 <= 0) return;
        const std::size_t count = widget.CountDrawingKids();
        for (std::size_t i = 0; i < count; ++i)
        {
            // The shared pointer keeps the kid alive while it is painted. A widget listed as its
            // own kid is skipped here; longer loops are ended by the depth limit. Kids are painted
            // in index order, so later ones cover earlier ones.
            const std::shared_ptr<DrawableWidget> kid = widget.GetDrawingKid(i);
            if (!kid || kid.get() == &widget || kid->GetDrawingHidden()) continue;
            DrawWidget(*kid, l2, t2, r2 - l2, b2 - t2);
        }
    }
}
