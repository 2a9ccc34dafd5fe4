// The drawing surface of a pixmap: its pixels as a premultiplied 32-bit cairo image, kept in
// the pixmap's bitmap member until the pixels change, with a few tinted copies.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Object.h"

typedef struct _cairo_surface cairo_surface_t;

namespace Korvelund
{
    class Pixmap;
}

namespace Korvelund::Drawing
{
    class PixmapSurface : public Object
    {
    public:
        // The pixmap's surface, made on first use; null when the pixmap has no pixels in a
        // format that converts to RGBA.
        static std::shared_ptr<PixmapSurface> Of(const std::shared_ptr<Pixmap>& pixmap);

        PixmapSurface() = default;
        PixmapSurface(const PixmapSurface&) = delete;
        PixmapSurface& operator=(const PixmapSurface&) = delete;
        ~PixmapSurface() override;

        // The image with red, green and blue multiplied by r, g, b (0..255); the image itself
        // for white. The last few tints are kept.
        cairo_surface_t* Tinted(int r, int g, int b);

        cairo_surface_t* surface = nullptr;
        int width = 0;
        int height = 0;
        // Some pixel is not opaque.
        bool transparency = false;

    private:
        struct Copy
        {
            std::uint32_t key = 0;
            cairo_surface_t* surface = nullptr;
            std::uint64_t used = 0;
        };
        std::vector<Copy> copies;
        std::uint64_t clock = 0;
    };
}
