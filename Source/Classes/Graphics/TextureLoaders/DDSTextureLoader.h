// DirectDraw Surface files (the engine's own texture format) into a texture or a pixmap, with
// the texture side file (the file's name with ".meta" appended).
#pragma once
#include <memory>

#include "Graphics/TextureLoaders/TextureLoader.h"

namespace Korvelund::Core
{
    class DDSTextureLoader : public TextureLoader
    {
    public:
        // Extensions {"dds"}.
        DDSTextureLoader();

        // A pixmap target takes one image (miplevel, layer, or by minsize); any other object
        // has the level data read through. False for data that is not a DDS file.
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags) override;
        bool ReadImage(const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int miplevel, int layer) override;

        // Non-zero: a pixmap target takes the smallest level whose sides stay at least this.
        int minsize = 0;
    };
}
