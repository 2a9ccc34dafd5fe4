// Making pixmaps from bytes and reading their bytes back, in the pixmap tests.
#pragma once
#include <cstring>
#include <random>
#include <vector>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Files/BufferStream.h"
#include "Graphics/Pixmap.h"
#include "Graphics/PixmapCache.h"

namespace Korvelund::Testing
{
    using Bytes = std::vector<std::uint8_t>;

    inline std::shared_ptr<Pixmap> PixmapOf(int w, int h, int format, const Bytes& bytes)
    {
        auto p = CreatePixmap(w, h, format);
        if (p && !bytes.empty()) p->pixels->PokeMem(0, bytes.data(), bytes.size());
        return p;
    }

    inline Bytes BytesOf(const std::shared_ptr<Pixmap>& p)
    {
        Bytes bytes(p->pixels->GetSize());
        if (!bytes.empty()) p->pixels->PeekMem(0, bytes.data(), bytes.size());
        return bytes;
    }

    template <class T> std::vector<T> ValuesOf(const std::shared_ptr<Pixmap>& p, std::size_t offset, std::size_t count)
    {
        std::vector<T> values(count);
        p->pixels->PeekMem(offset, values.data(), count * sizeof(T));
        return values;
    }

    // Random bytes; with lowalpha, every fourth byte (an alpha) is mostly 0 to 3 or 255 so that
    // the alpha-weighted averages of Downsample are met.
    inline std::shared_ptr<Pixmap> RandomPixmap(int w, int h, int format, unsigned seed, bool lowalpha = false)
    {
        std::mt19937 generator(seed);
        Bytes bytes(std::size_t(w) * std::size_t(h) * 4);
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            bytes[i] = std::uint8_t(generator());
            if (lowalpha && i % 4 == 3) bytes[i] = std::uint8_t(generator() % 3 == 0 ? 255 : generator() % 4);
        }
        return PixmapOf(w, h, format, bytes);
    }

    // The pixel-by-pixel routes while it lives.
    struct PixelByPixel
    {
        PixelByPixel() : before(Core::PixmapCache::Get().directroutes) { Core::PixmapCache::Get().directroutes = false; }
        ~PixelByPixel() { Core::PixmapCache::Get().directroutes = before; }
        bool before;
    };

    // The bytes `Pixmap::Save` writes for the extension; empty when it fails.
    inline std::vector<std::uint8_t> Saved(Pixmap& pixmap, const WString& extension)
    {
        auto stream = CreateBufferStream(CreateBuffer(0));
        if (!pixmap.Save(stream, extension)) return {};
        std::vector<std::uint8_t> bytes(stream->GetSize());
        stream->Seek(0);
        if (!bytes.empty()) stream->Read(bytes.data(), bytes.size());
        return bytes;
    }

    class PixmapTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Core::GameEngine::Get(); }
    };
}
