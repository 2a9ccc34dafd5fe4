// Window drawing of a 960x600 screen of 300 blocks (60 fills, 50 rounded rectangles, 40
// gradients, 100 texts, 50 icon-sized pixmaps) in 50 widgets: a full repaint through
// DrawWidget against plain cairo and pango drawing the same shapes in the same run, and a
// repaint of a 100x30 dirty rectangle. With DISPLAY set, also the full cycle of a window
// (drawing and XShmPutImage).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cmath>
#include <map>
#include <cstdlib>

#include "Drawing/Canvas.h"
#include "Drawing/DrawableWidget.h"
#include "Engine/GameEngine.h"
#include "Graphics/Pixmap.h"
#include "Platform/NativeWindow.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "Window/WindowPainter.h"

using namespace Korvelund;

namespace
{
    // The cells of Screen fill this area exactly: 10 columns of 96 give 960 and 5 rows of 120 give
    // 600, so changing one size means changing the grid too.
    constexpr int W = 960, H = 600;

    // A widget with fixed answers: scale and font scale are 1 and the padding is empty, so the
    // numbers given to Block below are used unscaled. Plain::Draw relies on this, since it adds
    // the cell and block positions without asking for a scale.
    class Panel : public DrawableWidget
    {
    public:
        iVec2 position, size;
        std::vector<std::shared_ptr<DrawableWidget>> kids;
        iVec2 GetDrawingPosition() override { return position; }
        iVec2 GetDrawingSize() override { return size; }
        iVec4 GetDrawingPadding() override { return iVec4(); }
        float GetDrawingScale() override { return 1.0f; }
        float GetDrawingFontScale() override { return 1.0f; }
        bool GetDrawingFontBold() override { return false; }
        bool GetDrawingHidden() override { return false; }
        std::size_t CountDrawingKids() override { return kids.size(); }
        // An index past the end gives a null pointer instead of reading outside the vector.
        std::shared_ptr<DrawableWidget> GetDrawingKid(std::size_t i) override
        {
            return i < kids.size() ? kids[i] : nullptr;
        }
    };

    // The defaults stand for a plain fill: in Plain::Draw a block takes the gradient branch only
    // below 1.0 and the rounded branch only above radius 0.
    WidgetBlock Block(int x, int y, int w, int h, Vec4 colour, int radius = 0, float gradient = 1.0f)
    {
        WidgetBlock b;
        b.position = iVec2(x, y);
        b.size = iVec2(w, h);
        b.color = colour;
        b.radius = radius;
        b.gradient = gradient;
        b.hidden = false;
        return b;
    }

    // The screen: a grid of 10 by 5 cells of 96 by 120, each with six blocks.
    struct Screen
    {
        std::shared_ptr<Panel> root = std::make_shared<Panel>();
        // Four separate pixmaps with the same content. The cells share them in turn, so a cache
        // keyed by pixmap address sees four different images.
        std::vector<std::shared_ptr<Pixmap>> icons;

        Screen()
        {
            root->size = iVec2(W, H);
            for (int i = 0; i < 4; ++i)
            {
                auto icon = CreatePixmap(16, 16, TEXTURE_RGBA);
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x)
                    {
                        // The centre 7.5 lies midway between pixels 0 and 15, so the disc is
                        // symmetric. Pixel (7, 7) is about 0.7 away and opaque; the corner (0, 0)
                        // is about 10.6 away and has alpha 0.
                        const float d = std::hypot(x - 7.5f, y - 7.5f);
                        // The colour stays white even where alpha is 0, so that multiplying by a
                        // block's colour gives exactly that colour.
                        icon->WritePixel(x, y, Vec4(1.0f, 1.0f, 1.0f, d < 7.0f ? 1.0f : 0.0f));
                    }
                icons.push_back(icon);
            }
            // Runs from 0 to 49 over the whole grid and decides what varies from cell to cell:
            // shade, second fill, letter, icon and tint.
            int n = 0;
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 10; ++col, ++n)
                {
                    auto cell = std::make_shared<Panel>();
                    cell->position = iVec2(col * 96, row * 120);
                    cell->size = iVec2(96, 120);
                    // With ten cells in a row, n % 10 equals the column, so the shade goes from
                    // 0.15 at the left to 0.24 at the right, the same in each row.
                    const float shade = 0.15f + 0.01f * (n % 10);
                    // 60 fills: every cell's background, and a second one in every fifth cell.
                    cell->blocks.push_back(Block(0, 0, 96, 120, Vec4(shade, shade, shade, 1.0f)));
                    // True for n = 0, 5, ... 45, which is 10 cells, so 50 backgrounds and 10 of
                    // these make the 60 fills. The gradient below has the opposite test, which
                    // keeps each cell at six blocks.
                    if (n % 5 == 0) cell->blocks.push_back(Block(4, 100, 88, 16, Vec4(0.3f, 0.3f, 0.35f, 1.0f)));
                    cell->blocks.push_back(Block(6, 6, 84, 28, Vec4(0.16f, 0.5f, 1.0f, 1.0f), 4));
                    // 40 gradients: four cells of five carry one, the fifth a second fill.
                    if (n % 5 != 0) cell->blocks.push_back(Block(6, 40, 84, 24, Vec4(0.4f, 0.4f, 0.45f, 1.0f), 0, 0.75f));
                    WidgetBlock title = Block(8, 10, 80, 20, Vec4(1.0f));
                    // The letter wraps after Z: cell 25 gets Z and cell 26 gets A again.
                    title.SetText(WString(u"Button ") + WString(std::u16string(1, char16_t(u'A' + n % 26))));
                    title.textflags = TEXT_CENTER | TEXT_MIDDLE;
                    WidgetBlock caption = Block(8, 70, 80, 16, Vec4(0.8f, 0.8f, 0.8f, 1.0f));
                    caption.SetText(WString(u"Item caption"));
                    caption.textflags = TEXT_MIDDLE;
                    // The order of the pushes matters: Plain::Draw paints the blocks in vector
                    // order, so the title has to come after the rounded rectangle it lies on.
                    cell->blocks.push_back(title);
                    cell->blocks.push_back(caption);
                    // Even cells get the blue tint and odd cells white. As the icon is n % 4,
                    // icons 0 and 2 are always blue and 1 and 3 always white, which makes four
                    // pairs of pixmap and tint in the whole screen.
                    WidgetBlock icon = Block(72, 68, 16, 16, n % 2 ? Vec4(1.0f) : Vec4(0.16f, 0.5f, 1.0f, 1.0f));
                    icon.pixmap = icons[n % icons.size()];
                    icon.filter = 0;
                    cell->blocks.push_back(icon);
                    root->kids.push_back(cell);
                }
        }

        // Adds up the blocks of the cells: 50 cells of six give 300. The root has no blocks of its
        // own and is not counted.
        std::size_t CountBlocks() const
        {
            std::size_t c = 0;
            for (const auto& k : root->kids) c += k->blocks.size();
            return c;
        }
    };

    // Built at the first call and shared by all the cases in this program. Each case calls it
    // before its timed loop, so building is not measured; a case that changed the screen would
    // change the work of those that run after it.
    Screen& TheScreen()
    {
        static Screen s;
        return s;
    }

    void FullRepaint(benchmark::State& state)
    {
        Screen& s = TheScreen();
        // Made once, outside the loop, so that the iterations measure painting and not the
        // creation of the canvas.
        Canvas canvas(W, H);
        for (auto _ : state)
        {
            canvas.BeginPaint(0, 0, W, H);
            canvas.DrawWidget(*s.root, 0, 0, W, H);
            canvas.EndPaint();
        }
        state.counters["blocks"] = static_cast<double>(s.CountBlocks());
    }
    BENCHMARK(FullRepaint)->Unit(benchmark::kMicrosecond);

    // The rectangle covers x 400 to 500 and y 250 to 280, so it touches just two of the 50 cells:
    // columns 4 and 5 of row 2, which are n = 24 and 25. Inside them it spans y 10 to 40, thus
    // background, rounded rectangle and title; the gradient starts at 40, right below it.
    void PartialRepaint(benchmark::State& state)
    {
        Screen& s = TheScreen();
        Canvas canvas(W, H);
        for (auto _ : state)
        {
            canvas.BeginPaint(400, 250, 100, 30);
            canvas.DrawWidget(*s.root, 400, 250, 100, 30);
            canvas.EndPaint();
        }
    }
    BENCHMARK(PartialRepaint)->Unit(benchmark::kMicrosecond);

    // The same shapes straight through cairo and pango: one layout per font, the pixmaps
    // turned into cairo images (and tinted copies) beforehand.
    struct Plain
    {
        // The initialisers run in the order of declaration, and each uses what stands above it:
        // the context needs the surface, the pango context needs the font map. Keep this order
        // when adding members.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
        cairo_t* cr = cairo_create(surface);
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoContext* context = pango_font_map_create_context(map);
        PangoFontDescription* description = pango_font_description_from_string("DejaVu Sans");
        PangoLayout* layout = nullptr;
        // Owns its surfaces, one for each pair of pixmap and packed tint. The raw pixmap pointers
        // stay valid because the static Screen keeps the pixmaps alive.
        std::map<std::pair<Pixmap*, std::uint32_t>, cairo_surface_t*> images;
        std::string utf8;

        Plain()
        {
            // An absolute size is in device units, so the text is 12 pixels high whatever the
            // resolution of the font map. The size has to be set before the layout gets the
            // description, since pango copies it there.
            pango_font_description_set_absolute_size(description, 12 * PANGO_SCALE);
            layout = pango_layout_new(context);
            pango_layout_set_font_description(layout, description);
        }
        ~Plain()
        {
            for (auto& [key, img] : images) cairo_surface_destroy(img);
            g_object_unref(layout);
            pango_font_description_free(description);
            g_object_unref(context);
            g_object_unref(map);
            cairo_destroy(cr);
            cairo_surface_destroy(surface);
        }

        // Returns a borrowed surface: the map keeps the ownership and the destructor releases it,
        // so callers must not destroy it.
        cairo_surface_t* Image(const WidgetBlock& b)
        {
            // Packs the tint into 24 bits by cutting each channel down to a byte: 0.16 gives 40,
            // 0.5 gives 127 and 1.0 gives 255. The tint's alpha is neither in the key nor applied
            // to the pixels.
            const auto key = std::make_pair(b.pixmap.get(), static_cast<std::uint32_t>(b.color.x * 255) |
                                                                (static_cast<std::uint32_t>(b.color.y * 255) << 8) |
                                                                (static_cast<std::uint32_t>(b.color.z * 255) << 16));
            auto it = images.find(key);
            if (it != images.end()) return it->second;
            cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.pixmap->size.x, b.pixmap->size.y);
            auto* px = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(img));
            // Cairo gives the stride in bytes, while px counts pixels of four bytes. A row may be
            // padded, so the width must not be used in its place.
            const int stride = cairo_image_surface_get_stride(img) / 4;
            for (int y = 0; y < b.pixmap->size.y; ++y)
                for (int x = 0; x < b.pixmap->size.x; ++x)
                {
                    const std::uint32_t p = b.pixmap->ReadPixel(x, y);
                    const std::uint32_t a = p >> 24;
                    auto c = [&](int shift, float t) {
                        // Cairo's ARGB32 holds premultiplied colours, so each channel is
                        // multiplied by the tint and by alpha. A white opaque pixel with tint 0.16
                        // gives 255 * 0.16 * 255 / 255 = 40.8, stored as 40; with alpha 0 every
                        // channel becomes 0.
                        return static_cast<std::uint32_t>(((p >> shift) & 255) * t * a / 255.0f);
                    };
                    // The source has red in its low byte and cairo has blue there, so red and blue
                    // change places on the way.
                    px[y * stride + x] = (a << 24) | (c(0, b.color.x) << 16) | (c(8, b.color.y) << 8) | c(16, b.color.z);
                }
            // Cairo must be told that the pixels were written directly, or it may go on using what
            // it had cached of the surface.
            cairo_surface_mark_dirty(img);
            // The copies are made during the first Draw; later calls find them in the map and
            // return early.
            images[key] = img;
            return img;
        }

        // Paints cell by cell and block by block, later ones over earlier ones. The tests go from
        // pixmap to text, gradient and radius, and the first that fits decides, so a block with
        // both a gradient and a radius would come out with square corners.
        void Draw(Screen& s)
        {
            for (const auto& kid : s.root->kids)
            {
                const iVec2 p = kid->GetDrawingPosition();
                for (const auto& b : kid->blocks)
                {
                    const double x = p.x + b.position.x, y = p.y + b.position.y;
                    if (b.pixmap)
                    {
                        cairo_set_source_surface(cr, Image(b), x, y);
                        // The filter belongs to the source pattern, and setting a source surface
                        // makes a new pattern, so it has to be set again after each call.
                        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
                        cairo_rectangle(cr, x, y, b.size.x, b.size.y);
                        cairo_fill(cr);
                    }
                    else if (b.istext)
                    {
                        utf8 = b.text.ToUtf8String();
                        pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
                        int tw = 0, th = 0;
                        pango_layout_get_pixel_size(layout, &tw, &th);
                        cairo_set_source_rgb(cr, b.color.x, b.color.y, b.color.z);
                        // Integer division keeps the text on a whole pixel: a title 35 wide in a
                        // block of 80 starts (80 - 35) / 2 = 22 from the left.
                        const double tx = (b.textflags & TEXT_CENTER) ? x + (b.size.x - tw) / 2 : x;
                        // Centred vertically without testing a flag, because both kinds of text on
                        // this screen carry TEXT_MIDDLE.
                        cairo_move_to(cr, tx, y + (b.size.y - th) / 2);
                        pango_cairo_show_layout(cr, layout);
                    }
                    else if (b.gradient < 1.0f)
                    {
                        cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + b.size.y);
                        cairo_pattern_add_color_stop_rgb(g, 0, b.color.x, b.color.y, b.color.z);
                        // The bottom colour is the top one times the gradient: with 0.75, a
                        // channel of 0.4 falls to 0.3.
                        cairo_pattern_add_color_stop_rgb(g, 1, b.color.x * b.gradient, b.color.y * b.gradient,
                                                         b.color.z * b.gradient);
                        cairo_set_source(cr, g);
                        cairo_rectangle(cr, x, y, b.size.x, b.size.y);
                        cairo_fill(cr);
                        // The context holds its own reference to the pattern, so this gives back
                        // just the one from its creation.
                        cairo_pattern_destroy(g);
                    }
                    else if (b.radius > 0)
                    {
                        const double r = b.radius, w = b.size.x, h = b.size.y;
                        cairo_set_source_rgb(cr, b.color.x, b.color.y, b.color.z);
                        // Without a new sub-path, cairo would draw a line from the current point,
                        // if there is one, to the start of the first arc.
                        cairo_new_sub_path(cr);
                        // Angles grow clockwise here because y points down. The four arcs go from
                        // the top right corner round to the top left, and cairo joins each to the
                        // one before with a straight edge.
                        cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
                        cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
                        cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
                        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
                        cairo_close_path(cr);
                        cairo_fill(cr);
                    }
                    else
                    {
                        // These rectangles lie on whole pixels, so their edges need no smoothing.
                        // The default is put back afterwards, because the rounded corners of later
                        // blocks do need it.
                        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
                        cairo_set_source_rgb(cr, b.color.x, b.color.y, b.color.z);
                        cairo_rectangle(cr, x, y, b.size.x, b.size.y);
                        cairo_fill(cr);
                        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
                    }
                }
            }
            // Finishes any pending drawing inside the timed iteration.
            cairo_surface_flush(surface);
        }
    };

    void PlainCairo(benchmark::State& state)
    {
        Screen& s = TheScreen();
        Plain plain;
        for (auto _ : state) plain.Draw(s);
    }
    BENCHMARK(PlainCairo)->Unit(benchmark::kMicrosecond);

    // Both in turn in every iteration, so that the load of the machine weighs on both alike:
    // the counter is the time of DrawWidget over that of plain cairo.
    void FullRepaintOverPlainCairo(benchmark::State& state)
    {
        Screen& s = TheScreen();
        Canvas canvas(W, H);
        Plain plain;
        double ours = 0, theirs = 0;
        for (auto _ : state)
        {
            const auto t0 = std::chrono::steady_clock::now();
            canvas.BeginPaint(0, 0, W, H);
            canvas.DrawWidget(*s.root, 0, 0, W, H);
            canvas.EndPaint();
            // One reading serves as the end of the first part and the start of the second, so no
            // time falls between the two.
            const auto t1 = std::chrono::steady_clock::now();
            plain.Draw(s);
            const auto t2 = std::chrono::steady_clock::now();
            ours += std::chrono::duration<double>(t1 - t0).count();
            theirs += std::chrono::duration<double>(t2 - t1).count();
        }
        // Below 1, DrawWidget is the faster: 2 ms against 4 ms gives 0.5. The time the benchmark
        // itself reports is that of both parts together.
        state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    }
    BENCHMARK(FullRepaintOverPlainCairo)->Unit(benchmark::kMicrosecond);

    // The paint cycle of a real window: drawing into the shared back buffer and XShmPutImage.
    void WindowPaint(benchmark::State& state, int x, int y, int w, int h)
    {
        const char* d = std::getenv("DISPLAY");
        // An unset and an empty variable are treated alike. SkipWithError only marks the case as
        // skipped, so the return is needed to leave the function.
        if (!d || !*d)
        {
            state.SkipWithError("no DISPLAY: run under Xvfb");
            return;
        }
        Core::GameEngine::Get();
        auto displays = GetDisplays();
        // The list is tested first because front() on an empty one is undefined; no display and no
        // window then end in the same message below.
        auto window = displays.empty() ? nullptr : CreateWindow("Drawing", 0, 0, W, H, displays.front(),
                                                                WINDOW_TITLEBAR | WINDOW_CLIENTCOORDS);
        if (!window)
        {
            state.SkipWithError("no window");
            return;
        }
        window->SetDoubleBuffered(true);
        Screen& s = TheScreen();
        // Borrowed from the window, which stays alive until after the loop.
        Core::WindowPainter* painter = window->GetPainter().get();
        for (auto _ : state)
        {
            // The same rectangle goes to all three calls, so what is begun, drawn and ended is one
            // area.
            painter->BeginPaint(*window, iVec4(x, y, w, h));
            window->DrawWidget(s.root, x, y, w, h);
            painter->EndPaint(*window, iVec4(x, y, w, h));
            // Stands inside the loop, so its time counts as part of the cycle.
            Platform::SyncNativeWindows();
        }
        state.counters["shm"] = window->GetCanvas().PresentsShared() ? 1 : 0;
    }
    BENCHMARK_CAPTURE(WindowPaint, Full, 0, 0, W, H)->Unit(benchmark::kMicrosecond);
    // The same rectangle as in PartialRepaint, so the difference between the two shows what the
    // window adds to the drawing.
    BENCHMARK_CAPTURE(WindowPaint, Partial, 400, 250, 100, 30)->Unit(benchmark::kMicrosecond);
}
BENCHMARK_MAIN();
