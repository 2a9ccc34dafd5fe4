// Conversion of an image between texture formats, over bytes: the route table behind
// Pixmap::Convert. Uncompressed 8-, 16- and 32-bit, half and float formats; block formats
// decoded by the block decoders (BC6H by our own decoder) and BC1, BC3, BC4 and BC5 encoded
// through stb_dxt. BC2, BC6H and BC7 are never encoded here (plug-ins may).
#pragma once
#include <cstdint>
#include <memory>
#include <span>

#include "Core/Buffer.h"

namespace Korvelund
{
    class Pixmap;
}

namespace Korvelund::Codecs
{
    // Bytes of a width x height image of the format (whole 4x4 blocks for block formats); 0 for
    // a format outside the size table, a side below 1 or a size past 64 bits.
    std::uint64_t ImageDataSize(int width, int height, int format);
    // Sides an image of the format can have: at least 1, and 1, 2, 3 or a multiple of 4 for
    // block formats.
    bool ValidSides(int width, int height, int format);

    // An image as Pixmap holds it: width x height pixels (or whole 4x4 blocks) of a format,
    // row after row. Checked before use: a format outside the size table, impossible sides
    // or a byte count other than the image's size convert to nothing.
    struct ImageBytes
    {
        int width = 0, height = 0, format = 0;
        std::span<const std::uint8_t> bytes;
    };

    struct Converted
    {
        // The converted image, of the source's width and height; null where no route exists
        // or the route failed (a BC7 block that does not decode, sides a target cannot have).
        std::shared_ptr<Buffer> pixels;
        // Its format: the one asked for, except R8G8B8A8_UNORM (37) where R8G8B8A8_SNORM (38)
        // is made from a float format.
        int format = 0;
        // The route writes a destination given to Convert (of the asked format and the source
        // size): these bytes go into it and it is the result. Otherwise a destination is
        // ignored and the result is a new pixmap over pixels.
        bool written = false;
        // The destination takes pixels as its buffer instead of a copy into its own (the
        // routes to R8G8B8_UNORM give it a buffer of its own).
        bool newbuffer = false;
    };

    // The per-pixel reference path (every pixel through the pixel rules, block decoding
    // pixel by pixel) or the fast paths proven equal to it.
    enum class ConvertPath
    {
        Fast, Reference
    };

    // The source in another format. The same format gives a copy (never written). The
    // per-pixel rules are those of Pixmap's ReadPixel, WritePixel and Sample.
    Converted ConvertImage(const ImageBytes& source, int format, ConvertPath path = ConvertPath::Fast);

    // Pixmap::Convert once it has checked the source and the destination and the format
    // differs: the routes for the source's image. A route that writes a destination fills the
    // given one and returns it; otherwise the result is a new pixmap. Null where no route
    // exists or the buffer does not hold the image. The fast paths unless the pixmaps' direct
    // routes are switched off.
    std::shared_ptr<Pixmap> ConvertPixmap(const Pixmap& source, int format, std::shared_ptr<Pixmap> destination);
}
