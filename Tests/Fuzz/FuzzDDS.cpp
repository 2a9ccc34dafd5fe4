// DDS files of arbitrary bytes: the texture form (with every level kept) and one image for
// pixmaps by level, layer and minimum size. What loads must be consistent, and an image that
// loads must save and load again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "FuzzTextures.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureLoaders/DDSTextureLoader.h"
#include "Graphics/TextureLoaders/TextureData.h"
#include "Graphics/TextureWriter.h"

using namespace Korvelund;
using KorvelundFuzz::CheckImage;
using KorvelundFuzz::StreamOf;

namespace
{

    void RoundTrip(const std::shared_ptr<Pixmap>& p)
    {
        auto written = CreateBuffer(0);
        if (!SaveTexture(CreateBufferStream(written, u"r.dds"), TEXTURE_2D, {p}, 1, SAVE_QUIET)) return;
        // Files with a four-character code count as compressed: their sides must be multiples
        // of 4 (float formats included), so those of other sizes do not load again.
        if ((written->PeekInt(80) & 0x4) && (p->size.x % 4 != 0 || p->size.y % 4 != 0)) return;
        auto again = std::make_shared<Pixmap>();
        FUZZ_CHECK(Core::DDSTextureLoader().Load(CreateBufferStream(written), again, 0));
        CheckImage(*again);
        FUZZ_CHECK(again->size == p->size);
        FUZZ_CHECK(again->pixels->GetSize() == p->pixels->GetSize());
        FUZZ_CHECK(std::memcmp(again->pixels->Data(), p->pixels->Data(), p->pixels->GetSize()) == 0);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KorvelundFuzz::Guard([&] {
        auto texture = std::make_shared<Core::TextureData>();
        if (Core::DDSTextureLoader().Load(StreamOf(data, size), texture, LOAD_MIPCHAIN))
            for (auto& image : texture->images) CheckImage(*image.pixmap);
        const int choices[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 4}};
        for (auto& c : choices)
        {
            Core::DDSTextureLoader loader;
            loader.miplevel = c[0];
            loader.layer = c[1];
            loader.minsize = c[2];
            auto pixmap = std::make_shared<Pixmap>();
            if (!loader.Load(StreamOf(data, size), pixmap, 0)) continue;
            CheckImage(*pixmap);
            RoundTrip(pixmap);
        }
        LoadPixmap(StreamOf(data, size), 0);
    });
    return 0;
}
