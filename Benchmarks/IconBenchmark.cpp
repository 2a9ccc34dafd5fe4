// Icon::Rasterize (without its cache) against librsvg called directly on the same document in
// the same run: a handle made once, rendered into a new cairo ARGB32 surface of the same size.
// The icon adds the un-premultiplied RGBA pixmap around that.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <string>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"

using namespace Korvelund;

namespace
{
    // A 16 x 16 symbolic icon of the usual make: filled paths, a circle, a stroke and opacity.
    const std::string document = R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
  <g fill="#2e3436">
    <path d="M8 1a7 7 0 1 0 0 14A7 7 0 0 0 8 1zm0 2a5 5 0 1 1 0 10A5 5 0 0 1 8 3z"/>
    <path d="M7 4h2v4.6l2.7 2.7-1.4 1.4L7 9.4z"/>
    <circle cx="8" cy="8" r="1.2" opacity="0.5"/>
    <rect x="1" y="14" width="14" height="1" rx="0.5"/>
  </g>
  <path d="M2 2l3 3M14 2l-3 3" stroke="#2e3436" stroke-width="1.5" stroke-linecap="round" fill="none"/>
</svg>
)";

    void BM_Rasterize_Icon(benchmark::State& state)
    {
        auto buffer = CreateBuffer(document.size());
        buffer->PokeMem(0, document.data(), document.size());
        auto icon = LoadIcon(CreateBufferStream(buffer, u"/bench/icon.svg"), LOAD_QUIET);
        float scale = float(state.range(0));
        for (auto _ : state)
        {
            auto pixmap = icon->Rasterize(scale, false);
            benchmark::DoNotOptimize(pixmap->pixels->Data());
        }
        state.SetItemsProcessed(state.iterations());
    }

    void BM_Rasterize_Librsvg(benchmark::State& state)
    {
        RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(document.data()),
                                                       document.size(), nullptr);
        rsvg_handle_set_dpi(handle, 96.0);
        double scale = double(state.range(0));
        int side = int(std::lround(16 * scale));
        for (auto _ : state)
        {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
            cairo_t* cr = cairo_create(surface);
            RsvgRectangle viewport{0, 0, 16 * scale, 16 * scale};
            rsvg_handle_render_document(handle, cr, &viewport, nullptr);
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
            cairo_surface_destroy(surface);
        }
        state.SetItemsProcessed(state.iterations());
        g_object_unref(handle);
    }
}

BENCHMARK(BM_Rasterize_Icon)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_Rasterize_Librsvg)->Arg(1)->Arg(4)->Arg(16);

BENCHMARK_MAIN();
