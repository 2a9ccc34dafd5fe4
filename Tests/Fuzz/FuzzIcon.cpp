// Arbitrary text loaded as an SVG icon and rasterised: the first byte picks a scale and a
// shape, the rest is the document. Loading leaves the stream where it was; a raster has the
// rounded size; colours read back as set.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "FuzzSupport.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    auto buffer = CreateBuffer(size);
    buffer->PokeMem(0, data, size);
    auto stream = CreateBufferStream(buffer, u"/fuzz/icon.svg");
    stream->Seek(1);
    KorvelundFuzz::Guard([&] {
        auto icon = LoadIcon(stream, LOAD_QUIET);
        FUZZ_CHECK(stream->GetPosition() == 1);
        if (!icon) return;
        FUZZ_CHECK(icon->size.x >= 0 && icon->size.y >= 0);
        // Scales 1/8 to 4, kept to rasters of at most 512 pixels a side.
        float scale = float((pick & 31) + 1) / 8.0f;
        int side = std::max(icon->size.x, icon->size.y);
        if (side > 0 && float(side) * scale > 512.0f) scale = 512.0f / float(side);
        auto raster = icon->Rasterize(scale);
        if (raster)
        {
            FUZZ_CHECK(raster->size.x == int(std::lround(double(icon->size.x) * double(scale))));
            FUZZ_CHECK(raster->size.y == int(std::lround(double(icon->size.y) * double(scale))));
            FUZZ_CHECK(icon->Rasterize(scale) == raster);
        }
        int shapes = icon->CountShapes();
        FUZZ_CHECK(shapes >= 0);
        if (shapes > 0)
        {
            int shape = (pick >> 5) % shapes;
            icon->SetColor(0.2f, 0.4f, 0.6f, 0.8f, shape);
            Vec4 c = icon->GetColor(shape);
            FUZZ_CHECK(c.x == 51 / 255.0f && c.y == 102 / 255.0f && c.z == 153 / 255.0f && c.w == 204 / 255.0f);
            auto recoloured = icon->Rasterize(scale);
            FUZZ_CHECK(recoloured != raster || !raster);
        }
        icon->SetColor(1, 0, 0, 1);
        auto copy = icon->Copy();
        if (copy) icon->Rasterize(scale / 2, false);
    });
    return 0;
}
