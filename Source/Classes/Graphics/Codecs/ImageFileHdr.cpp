// Radiance HDR (RGBE) files read by the engine: FreeImage's reader frees memory it never had on
// forged files. The header ("#?" first line, lines up to an empty one, then "-Y height +X
// width"), flat or run-length scan lines, and RGBE turned into three floats as FreeImage does.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Graphics/Codecs/ImageFileDirect.h"

namespace Korvelund::Codecs
{
    namespace
    {
        constexpr int R32G32B32Float = 106;

        // The next line without its end; false when no line end is left.
        bool Line(std::span<const std::uint8_t> file, std::size_t& at, std::string& line)
        {
            const std::size_t start = at;
            while (at < file.size() && file[at] != '\n')
                if (++at - start > 4096) return false;
            if (at >= file.size()) return false;
            line.assign(reinterpret_cast<const char*>(file.data() + start), at - start);
            ++at;
            return true;
        }

        void ToFloats(const std::uint8_t* rgbe, float* out)
        {
            if (rgbe[3] == 0)
            {
                out[0] = out[1] = out[2] = 0;
                return;
            }
            const float f = float(std::ldexp(1.0, int(rgbe[3]) - (128 + 8)));
            out[0] = float(rgbe[0]) * f;
            out[1] = float(rgbe[1]) * f;
            out[2] = float(rgbe[2]) * f;
        }
    }

    DirectResult DecodeHdrDirect(std::span<const std::uint8_t> file, DecodedImage& image)
    {
        std::size_t at = 0;
        std::string line;
        if (!Line(file, at, line) || line.compare(0, 2, "#?") != 0) return DirectResult::Failed;
        for (;;)
        {
            if (!Line(file, at, line)) return DirectResult::Failed;
            if (line.empty()) break;
            if (line.compare(0, 7, "FORMAT=") == 0 && line != "FORMAT=32-bit_rle_rgbe") return DirectResult::Failed;
        }
        if (!Line(file, at, line)) return DirectResult::Failed;
        int width = 0, height = 0;
        char tail = 0;
        if (std::sscanf(line.c_str(), "-Y %d +X %d%c", &height, &width, &tail) != 2 || width < 1 || height < 1)
            return DirectResult::Failed;
        if (std::uint64_t(width) * std::uint64_t(height) > ImageFilePixelLimit()) return DirectResult::Failed;
        const std::size_t w = std::size_t(width);
        // The fewest bytes a row can take: plain pixels, or a row header and four channels of
        // runs of at most 127.
        const std::size_t leastrow = (w < 8 || w > 0x7FFF) ? 4 * w : std::min(4 * w, 4 + 8 * ((w + 126) / 127));
        if (std::size_t(height) > (file.size() - at) / leastrow) return DirectResult::Failed;
        auto pixels = CreateBuffer(std::uint64_t(w) * std::uint64_t(height) * 12);
        std::vector<std::uint8_t> row(w * 4);
        auto flat = [&](std::size_t from) {
            // The rest of the row as plain RGBE pixels.
            const std::size_t n = (w - from) * 4;
            if (n > file.size() - at) return false;
            std::memcpy(row.data() + from * 4, file.data() + at, n);
            at += n;
            return true;
        };
        for (int y = 0; y < height; ++y)
        {
            if (w < 8 || w > 0x7FFF)
            {
                if (!flat(0)) return DirectResult::Failed;
            }
            else
            {
                if (file.size() - at < 4) return DirectResult::Failed;
                const std::uint8_t* head = file.data() + at;
                if (head[0] != 2 || head[1] != 2 || (head[2] & 0x80))
                {
                    if (!flat(0)) return DirectResult::Failed;
                }
                else
                {
                    if ((std::size_t(head[2]) << 8 | head[3]) != w) return DirectResult::Failed;
                    at += 4;
                    // Each channel of the row in runs and literal spans.
                    for (std::size_t channel = 0; channel < 4; ++channel)
                    {
                        std::size_t x = 0;
                        while (x < w)
                        {
                            if (at >= file.size()) return DirectResult::Failed;
                            std::size_t count = file[at++];
                            if (count > 128)
                            {
                                count -= 128;
                                if (count > w - x || at >= file.size()) return DirectResult::Failed;
                                const std::uint8_t value = file[at++];
                                for (std::size_t i = 0; i < count; ++i) row[(x + i) * 4 + channel] = value;
                            }
                            else
                            {
                                if (count == 0 || count > w - x || count > file.size() - at) return DirectResult::Failed;
                                for (std::size_t i = 0; i < count; ++i) row[(x + i) * 4 + channel] = file[at + i];
                                at += count;
                            }
                            x += count;
                        }
                    }
                }
            }
            auto* out = reinterpret_cast<float*>(pixels->Data() + std::size_t(y) * w * 12);
            for (std::size_t x = 0; x < w; ++x) ToFloats(row.data() + x * 4, out + x * 3);
        }
        image.width = width;
        image.height = height;
        image.format = R32G32B32Float;
        image.pixels = std::move(pixels);
        return DirectResult::Decoded;
    }
}
