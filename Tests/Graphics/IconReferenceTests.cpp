// Icons rasterised at scale 1 against the reference renderings that Debian's librsvg2-tests
// ships for the Adwaita symbolic icons.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <gtest/gtest.h>

#include "Core/Buffer.h"
#include "Graphics/Icon.h"
#include "Graphics/Pixmap.h"
#include "Graphics/PixmapTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    const char* const referenceFolder = "/usr/libexec/installed-tests/RSVG/fixtures/reftests/adwaita";

    // The largest difference of any channel over the area both cover, premultiplied as the
    // references are stored, and how many pixels differ by more than 16.
    struct Difference
    {
        int largest = 0;
        int pixels = 0;
    };

    Difference Compare(const std::shared_ptr<Pixmap>& raster, cairo_surface_t* reference)
    {
        Difference d;
        int w = std::min(raster->size.x, cairo_image_surface_get_width(reference));
        int h = std::min(raster->size.y, cairo_image_surface_get_height(reference));
        int stride = cairo_image_surface_get_stride(reference);
        const std::uint8_t* data = cairo_image_surface_get_data(reference);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                std::uint32_t r = raster->ReadPixel(x, y), a = r >> 24;
                std::uint32_t ours[4] = {((r & 255) * a + 127) / 255, (((r >> 8) & 255) * a + 127) / 255,
                                         (((r >> 16) & 255) * a + 127) / 255, a};
                std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride + std::size_t(x) * 4);
                std::uint32_t theirs[4] = {(p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24};
                int worst = 0;
                for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(ours[c]) - int(theirs[c])));
                d.largest = std::max(d.largest, worst);
                d.pixels += worst > 16;
            }
        return d;
    }

    // The document's own size is a whole number of pixels at 96 dpi.
    bool WholeSize(const std::filesystem::path& svg)
    {
        RsvgHandle* handle = rsvg_handle_new_from_file(svg.c_str(), nullptr);
        if (!handle) return false;
        rsvg_handle_set_dpi(handle, 96.0);
        double w = 0, h = 0;
        bool sized = rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h);
        g_object_unref(handle);
        return sized && w == std::floor(w) && h == std::floor(h);
    }
}

TEST(IconReferenceTest, AdwaitaIconsMatchTheirReferenceRenderings)
{
    if (!std::filesystem::is_directory(referenceFolder))
        GTEST_SKIP() << "librsvg2-tests is not installed: no reference renderings in " << referenceFolder;
    Core::GameEngine::Get();
    std::vector<std::filesystem::path> documents;
    for (auto& entry : std::filesystem::directory_iterator(referenceFolder))
        if (entry.path().extension() == ".svg") documents.push_back(entry.path());
    std::sort(documents.begin(), documents.end());
    int compared = 0, whole = 0;
    for (const auto& svg : documents)
    {
        std::filesystem::path png = svg.parent_path() / (svg.stem().string() + "-ref.png");
        if (!std::filesystem::exists(png)) continue;
        auto icon = LoadIcon(WString(svg.string()), LOAD_QUIET | LOAD_UNMANAGED);
        ASSERT_NE(icon, nullptr) << svg;
        cairo_surface_t* reference = cairo_image_surface_create_from_png(png.c_str());
        ASSERT_EQ(cairo_surface_status(reference), CAIRO_STATUS_SUCCESS) << png;
        // The reference rounds a fractional size, the icon truncates it.
        EXPECT_LE(std::abs(icon->size.x - cairo_image_surface_get_width(reference)), 1) << svg;
        EXPECT_LE(std::abs(icon->size.y - cairo_image_surface_get_height(reference)), 1) << svg;
        auto raster = icon->Rasterize(1.0f);
        ASSERT_NE(raster, nullptr) << svg;
        Difference d = Compare(raster, reference);
        cairo_surface_destroy(reference);
        if (WholeSize(svg))
        {
            EXPECT_LE(d.largest, 2) << svg;
            ++whole;
        }
        else
        {
            // The reference stretches a fractional size to whole pixels; the icon keeps the
            // document's scale and cuts at its truncated size: edges move by a fraction of a pixel.
            EXPECT_LE(d.largest, 64) << svg;
            EXPECT_LE(d.pixels, raster->size.x * raster->size.y / 4) << svg;
        }
        ++compared;
    }
    EXPECT_GT(compared, 400);
    EXPECT_GT(whole, 300);
}
