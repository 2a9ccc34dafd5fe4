/*
 * Routes a request for one image of a file to a loader: a TextureLoader is given the level and
 * layer, while its base version and other loaders ignore both and run a plain Load.
 */
#include "Graphics/TextureLoaders/TextureLoader.h"

#include "Graphics/Pixmap.h"

namespace Korvelund::Core
{
    bool TextureLoader::ReadImage(const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int, int)
    {
        return Load(stream, pixmap.Shared(), flags);
    }

    bool ReadPixmapImage(Loader& loader, const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int miplevel,
                         int layer)
    {
        if (auto* texture = dynamic_cast<TextureLoader*>(&loader)) return texture->ReadImage(stream, pixmap, flags, miplevel, layer);
        return loader.Load(stream, pixmap.Shared(), flags);
    }
}
