// TEX files of arbitrary bytes: the texture form and one image for pixmaps by level and
// layer. What loads must be consistent.
#include <cstddef>
#include <cstdint>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "FuzzTextures.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureLoaders/TEXTextureLoader.h"
#include "Graphics/TextureLoaders/TextureData.h"

using namespace Korvelund;
using KorvelundFuzz::CheckImage;
using KorvelundFuzz::StreamOf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KorvelundFuzz::Guard([&] {
        auto texture = std::make_shared<Core::TextureData>();
        if (Core::TEXTextureLoader().Load(StreamOf(data, size), texture, LOAD_MIPCHAIN))
            for (auto& image : texture->images) CheckImage(*image.pixmap);
        const int choices[][2] = {{0, 0}, {1, 0}, {0, 3}};
        for (auto& c : choices)
        {
            Core::TEXTextureLoader loader;
            loader.miplevel = c[0];
            loader.layer = c[1];
            auto pixmap = std::make_shared<Pixmap>();
            if (loader.Load(StreamOf(data, size), pixmap, 0)) CheckImage(*pixmap);
        }
    });
    return 0;
}
