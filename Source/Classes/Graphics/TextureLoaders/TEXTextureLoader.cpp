#include "Graphics/TextureLoaders/TEXTextureLoader.h"

#include "Graphics/Pixmap.h"

namespace Korvelund::Core
{
    TEXTextureLoader::TEXTextureLoader() { forstreams = true; }

    bool TEXTextureLoader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags) { return false; }

    bool TEXTextureLoader::ReadImage(const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int miplevel, int layer)
    {
        return false;
    }
}
