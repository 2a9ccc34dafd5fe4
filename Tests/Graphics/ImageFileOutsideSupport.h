// Decoded images against Pillow's decoding of the same file: both as RGBA8, compared within a
// tolerance per channel. Pillow runs through Tests/Fixtures/images/pillow-rgba8.py.
#pragma once
#include <gtest/gtest.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Graphics/Codecs/ImageFile.h"
#include "Graphics/ImageFileSupport.h"
#include "Graphics/OutsideTools.h"

namespace Korvelund::Testing
{
    struct Rgba8
    {
        // A width of 0 stands for "no image" throughout: the outside decoders return it instead of
        // throwing, so callers test the width before they compare.
        int width = 0, height = 0;
        std::vector<std::uint8_t> bytes;
    };

    // Pillow's pixels of the file; width 0 where Pillow does not read it. `top` is the value
    // that deep grey scales from (see the script).
    inline Rgba8 PillowRgba8(const std::string& path, const std::string& top = "")
    {
        Rgba8 image;
        const std::string python = PillowPython();
        if (python.empty()) return image;
        // `top` is left unquoted, so that an empty one passes no argument at all rather than an
        // empty one.
        const std::string command = python + " '" + KORVELUND_SOURCE_DIR + "/Tests/Fixtures/images/pillow-rgba8.py' '" + path +
                                    "' " + top + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return image;
        std::vector<std::uint8_t> all;
        std::uint8_t chunk[65536];
        // The pipe is drained to its end before pclose, since a child still writing to a closed
        // pipe would be killed and its exit status would no longer speak for the file.
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) all.insert(all.end(), chunk, chunk + n);
        if (pclose(pipe) != 0) return image;
        // The script's output is one text line with the two sides, then raw pixels. Only the first
        // newline separates them: a pixel byte may be 10 as well.
        auto end = std::find(all.begin(), all.end(), '\n');
        if (end == all.end()) return image;
        std::istringstream header(std::string(all.begin(), end));
        header >> image.width >> image.height;
        image.bytes.assign(end + 1, all.end());
        // A short or overlong body turns into the same width 0 as the other failures; height and
        // bytes keep what was read.
        if (image.bytes.size() != std::size_t(image.width) * std::size_t(image.height) * 4) image.width = 0;
        return image;
    }

    // ImageMagick's pixels of a width x height file; width 0 when it does not read the file.
    inline Rgba8 MagickRgba8(const std::string& path, int width, int height)
    {
        // The raw stream has no header, so the sides are the caller's, and the byte count below is
        // what checks them.
        Rgba8 image{width, height, {}};
        FILE* pipe = popen((Magick() + " '" + path + "' -alpha on -depth 8 rgba:- 2>/dev/null").c_str(), "r");
        if (!pipe) return {};
        std::uint8_t chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) image.bytes.insert(image.bytes.end(), chunk, chunk + n);
        if (pclose(pipe) != 0 || image.bytes.size() != std::size_t(width) * std::size_t(height) * 4) return {};
        return image;
    }

    // Our decoded image as RGBA8: 16-bit channels scaled, floats clamped to [0, 1], one-channel
    // formats as grey.
    inline Rgba8 OursRgba8(const Codecs::DecodedImage& d)
    {
        Rgba8 image{d.width, d.height, {}};
        const std::size_t n = std::size_t(d.width) * std::size_t(d.height);
        image.bytes.resize(n * 4);
        const std::uint8_t* p = d.pixels->Data();
        // Rounds to the nearest step after clamping: 0.5 becomes 127.5 and then 128, and a float
        // of 1.7 becomes 255.
        auto unit = [](double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
        for (std::size_t i = 0; i < n; ++i)
        {
            std::uint8_t* o = image.bytes.data() + 4 * i;
            // Alpha starts at 1, so the formats that store none come out opaque.
            double v[4] = {0, 0, 0, 1};
            switch (d.format)
            {
            // Blue is stored first, so red and blue change places. The `continue` skips the write
            // from `v` below, which would replace these bytes with opaque black.
            case 44: o[0] = p[4 * i + 2], o[1] = p[4 * i + 1], o[2] = p[4 * i], o[3] = p[4 * i + 3]; continue;
            case 37: std::memcpy(o, p + 4 * i, 4); continue;
            // Copied through memcpy because the byte pointer promises no alignment for a wider
            // type.
            case 70: { std::uint16_t s; std::memcpy(&s, p + 2 * i, 2); v[0] = v[1] = v[2] = s / 65535.0; break; }
            case 91:
                for (int c = 0; c < 4; ++c) { std::uint16_t s; std::memcpy(&s, p + 8 * i + 2 * c, 2); v[c] = s / 65535.0; }
                break;
            case 100: { float f; std::memcpy(&f, p + 4 * i, 4); v[0] = v[1] = v[2] = f; break; }
            case 106: for (int c = 0; c < 3; ++c) { float f; std::memcpy(&f, p + 12 * i + 4 * c, 4); v[c] = f; } break;
            case 109: for (int c = 0; c < 4; ++c) { float f; std::memcpy(&f, p + 16 * i + 4 * c, 4); v[c] = f; } break;
            default: ADD_FAILURE() << "no RGBA8 form for format " << d.format; return {};
            }
            for (int c = 0; c < 4; ++c) o[c] = unit(v[c]);
        }
        return image;
    }

    // Empty when the two agree within `tolerance` per channel, else where they first differ.
    inline std::string Differs(const Rgba8& ours, const Rgba8& theirs, int tolerance = 2)
    {
        // The byte counts are compared too, since the loop below indexes both vectors by the size
        // of ours.
        if (ours.width != theirs.width || ours.height != theirs.height || ours.bytes.size() != theirs.bytes.size())
            return "size " + std::to_string(ours.width) + "x" + std::to_string(ours.height) + " against " +
                   std::to_string(theirs.width) + "x" + std::to_string(theirs.height);
        for (std::size_t i = 0; i < ours.bytes.size(); ++i)
            if (std::abs(int(ours.bytes[i]) - int(theirs.bytes[i])) > tolerance)
            {
                // With a width of 10, byte 57 belongs to pixel 14, reported as (4, 1) channel 1.
                const std::size_t pixel = i / 4;
                std::ostringstream text;
                text << "pixel (" << pixel % std::size_t(ours.width) << ", " << pixel / std::size_t(ours.width) << ") channel "
                     << i % 4 << ": " << int(ours.bytes[i]) << " against " << int(theirs.bytes[i]);
                return text.str();
            }
        return "";
    }
}
