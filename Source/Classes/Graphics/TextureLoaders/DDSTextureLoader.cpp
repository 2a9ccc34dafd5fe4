#include "Graphics/TextureLoaders/DDSTextureLoader.h"

#include "Graphics/Pixmap.h"

namespace Korvelund::Core
{
    DDSTextureLoader::DDSTextureLoader()
    {
        extensions = {u"dds"};
        forstreams = true;
    }

    bool DDSTextureLoader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags) { return false; }

    bool DDSTextureLoader::ReadImage(const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int miplevel, int layer)
    {
        return false;
    }
}
