/*
 * Turns a pixmap's pixels into a premultiplied cairo image and makes tinted copies of it. Of
 * builds the image once and stores it in the pixmap's bitmap member, where later calls find it.
 * Tinted derives its copies from that image and keeps them in a small list ordered by use. The
 * object owns every surface it hands out, so callers must not destroy them.
 */
#include "Drawing/PixmapSurface.h"

#include <cairo.h>

#include <cstring>

#include "Core/Buffer.h"
#include "Graphics/Pixmap.h"

namespace Korvelund::Drawing
{
    namespace
    {
        constexpr std::size_t MaxTints = 4;
    }

    std::shared_ptr<PixmapSurface> PixmapSurface::Of(const std::shared_ptr<Pixmap>& pixmap)
    {
        if (!pixmap) return nullptr;
        // The member can hold another kind of object; the cast then gives null and the surface
        // made below replaces it.
        if (auto kept = std::dynamic_pointer_cast<PixmapSurface>(pixmap->bitmap)) return kept;
        const int w = pixmap->size.x, h = pixmap->size.y;
        if (w < 1 || h < 1 || w > 32767 || h > 32767) return nullptr;
        std::shared_ptr<Pixmap> source = pixmap;
        int format = pixmap->format;
        if (format != TEXTURE_RGBA && format != TEXTURE_BGRA)
        {
            source = pixmap->Convert(TEXTURE_RGBA);
            format = TEXTURE_RGBA;
            // The loops below use the original width and height, so a conversion of another size
            // can't be read with them.
            if (!source || source->size != pixmap->size) return nullptr;
        }
        const auto& buffer = source->pixels;
        // Widened before multiplying: 32767 by 32767 pixels need about 4.29 billion bytes, more
        // than an int holds.
        const std::uint64_t bytes = static_cast<std::uint64_t>(w) * h * 4;
        if (!buffer || buffer->GetSize() < bytes || !buffer->Data()) return nullptr;

        auto made = std::make_shared<PixmapSurface>();
        made->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(made->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
        made->width = w;
        made->height = h;
        unsigned char* out = cairo_image_surface_get_data(made->surface);
        const int stride = cairo_image_surface_get_stride(made->surface);
        const std::uint8_t* in = buffer->Data();
        const bool bgra = format == TEXTURE_BGRA;
        bool transparent = false;
        for (int y = 0; y < h; ++y)
        {
            const std::uint8_t* row = in + static_cast<std::size_t>(y) * w * 4;
            auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * stride);
            for (int x = 0; x < w; ++x)
            {
                const std::uint32_t r = row[x * 4 + (bgra ? 2 : 0)], g = row[x * 4 + 1], b = row[x * 4 + (bgra ? 0 : 2)];
                const std::uint32_t a = row[x * 4 + 3];
                transparent = transparent || a < 255;
                // Adding 127 rounds to nearest: 200 at alpha 127 gives 25527 / 255 = 100, where
                // plain division would give 99.
                auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
                dst[x] = (a << 24) | (pre(r) << 16) | (pre(g) << 8) | pre(b);
            }
        }
        // The pixels were written behind cairo's back, so it must be told before it draws from
        // them.
        cairo_surface_mark_dirty(made->surface);
        made->transparency = transparent;
        pixmap->transparency = transparent;
        pixmap->bitmap = made;
        return made;
    }

    PixmapSurface::~PixmapSurface()
    {
        for (auto& c : copies) cairo_surface_destroy(c.surface);
        if (surface) cairo_surface_destroy(surface);
    }

    // The result is borrowed: it stays valid while this object lives and, for a tinted copy, until
    // later tints push it out. Null when cairo can't make the copy.
    cairo_surface_t* PixmapSurface::Tinted(int r, int g, int b)
    {
        if (r == 255 && g == 255 && b == 255) return surface;
        // One byte per factor, red lowest: (255, 128, 0) gives 0x0080FF.
        const std::uint32_t key = static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
                                  (static_cast<std::uint32_t>(b) << 16);
        ++clock;
        for (auto& c : copies)
            if (c.key == key)
            {
                c.used = clock;
                return c.surface;
            }
        cairo_surface_t* tinted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (cairo_surface_status(tinted) != CAIRO_STATUS_SUCCESS)
        {
            cairo_surface_destroy(tinted);
            return nullptr;
        }
        cairo_surface_flush(surface);
        const unsigned char* in = cairo_image_surface_get_data(surface);
        unsigned char* out = cairo_image_surface_get_data(tinted);
        const int instride = cairo_image_surface_get_stride(surface), outstride = cairo_image_surface_get_stride(tinted);
        for (int y = 0; y < height; ++y)
        {
            const auto* src = reinterpret_cast<const std::uint32_t*>(in + static_cast<std::size_t>(y) * instride);
            auto* dst = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * outstride);
            for (int x = 0; x < width; ++x)
            {
                const std::uint32_t p = src[x];
                auto mul = [](std::uint32_t c, int f) { return (c * static_cast<std::uint32_t>(f) + 127) / 255; };
                // Alpha is kept and the colours, already premultiplied, are only scaled down.
                // Factors up to 255 can't lift a colour above its alpha, so the pixel stays valid
                // premultiplied data.
                dst[x] = (p & 0xFF000000u) | (mul((p >> 16) & 255, r) << 16) | (mul((p >> 8) & 255, g) << 8) |
                         mul(p & 255, b);
            }
        }
        cairo_surface_mark_dirty(tinted);
        // Evicts the copy with the smallest use stamp. This comes after the new surface has
        // succeeded, so a failure costs no kept tint.
        if (copies.size() >= MaxTints)
        {
            auto oldest = copies.begin();
            for (auto it = copies.begin(); it != copies.end(); ++it)
                if (it->used < oldest->used) oldest = it;
            cairo_surface_destroy(oldest->surface);
            copies.erase(oldest);
        }
        copies.push_back(Copy{key, tinted, clock});
        return tinted;
    }
}
