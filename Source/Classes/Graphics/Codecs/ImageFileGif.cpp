// GIF files read through giflib: FreeImage's own LZW reader never returns on some forged files.
// The first frame at its own size, through its palette (local, else global), with the frame's
// transparent index as alpha 0: the pixels FreeImage's reader gives after the conversion to 32
// bits.
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "Graphics/Codecs/ImageFileDirect.h"
#include "Graphics/TextureFormat.h"

namespace Korvelund::Codecs
{
    namespace
    {
        struct Source
        {
            std::span<const std::uint8_t> file;
            std::size_t at = 0;
        };

        int Read(GifFileType* gif, GifByteType* out, int n)
        {
            auto& source = *static_cast<Source*>(gif->UserData);
            const std::size_t take = std::min<std::size_t>(std::size_t(std::max(n, 0)), source.file.size() - source.at);
            std::memcpy(out, source.file.data() + source.at, take);
            source.at += take;
            return int(take);
        }

        struct Closer
        {
            GifFileType* gif;
            ~Closer()
            {
                if (gif) DGifCloseFile(gif, nullptr);
            }
        };

        bool ReadFrame(GifFileType* gif, int transparent, DecodedImage& image)
        {
            const GifImageDesc& frame = gif->Image;
            const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
            if (!map || map->ColorCount < 1 || frame.Width < 1 || frame.Height < 1) return false;
            if (std::uint64_t(frame.Width) * std::uint64_t(frame.Height) > ImageFilePixelLimit()) return false;
            const int width = frame.Width, height = frame.Height;
            // FreeImage keeps the indices at 1, 4 or 8 bits by the palette's size.
            const int mask = map->ColorCount <= 2 ? 1 : map->ColorCount <= 16 ? 15 : 255;
            std::vector<GifPixelType> indices(std::size_t(width) * std::size_t(height));
            if (frame.Interlace)
            {
                static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int y = start[pass]; y < height; y += step[pass])
                        if (DGifGetLine(gif, indices.data() + std::size_t(y) * std::size_t(width), width) != GIF_OK) return false;
            }
            else
            {
                for (int y = 0; y < height; ++y)
                    if (DGifGetLine(gif, indices.data() + std::size_t(y) * std::size_t(width), width) != GIF_OK) return false;
            }
            auto pixels = CreateBuffer(std::uint64_t(indices.size()) * 4);
            std::uint8_t* out = pixels->Data();
            for (std::size_t i = 0; i < indices.size(); ++i, out += 4)
            {
                const int index = indices[i] & mask;
                if (index < map->ColorCount)
                {
                    const GifColorType& c = map->Colors[index];
                    out[0] = c.Blue;
                    out[1] = c.Green;
                    out[2] = c.Red;
                }
                else
                    out[0] = out[1] = out[2] = 0;
                out[3] = index == transparent ? 0 : 255;
            }
            image.width = width;
            image.height = height;
            image.format = TEXTURE_BGRA;
            image.pixels = std::move(pixels);
            return true;
        }
    }

    DirectResult DecodeGifDirect(std::span<const std::uint8_t> file, DecodedImage& image)
    {
        Source source{file};
        int error = 0;
        Closer gif{DGifOpen(&source, Read, &error)};
        if (!gif.gif) return DirectResult::Failed;
        int transparent = -1;
        for (;;)
        {
            GifRecordType record = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif.gif, &record) != GIF_OK) return DirectResult::Failed;
            if (record == IMAGE_DESC_RECORD_TYPE)
            {
                if (DGifGetImageDesc(gif.gif) != GIF_OK) return DirectResult::Failed;
                return ReadFrame(gif.gif, transparent, image) ? DirectResult::Decoded : DirectResult::Failed;
            }
            if (record == EXTENSION_RECORD_TYPE)
            {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif.gif, &code, &block) != GIF_OK) return DirectResult::Failed;
                // Graphic control: flags, delay, transparent index.
                if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                    transparent = (block[1] & 1) ? block[4] : -1;
                while (block)
                    if (DGifGetExtensionNext(gif.gif, &block) != GIF_OK) return DirectResult::Failed;
                continue;
            }
            return DirectResult::Failed;
        }
    }
}
