// The engine's older TEX texture files into a texture or a pixmap.
#pragma once
#include <memory>

#include "Graphics/TextureLoaders/TextureLoader.h"

namespace Korvelund::Core
{
    class TEXTextureLoader : public TextureLoader
    {
    public:
        // No extension.
        TEXTextureLoader();

        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags) override;
        bool ReadImage(const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int miplevel, int layer) override;
    };
}
