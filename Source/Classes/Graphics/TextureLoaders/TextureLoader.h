// What the texture loaders of the texture list (TextureLoaderRegistry.h) share: a target that is a texture or
// a pixmap, and for a pixmap the choice of one image of a multi-image file.
#pragma once
#include <memory>
#include <vector>

#include "Engine/Loader.h"

namespace Korvelund
{
    class Pixmap;
    class Stream;
}

namespace Korvelund::Core
{
    class TextureLoader : public Loader
    {
    public:
        // Reads the image (miplevel, layer) of the stream into the pixmap without changing this
        // loader, so that one instance serves several loading threads. The base calls Load
        // with the pixmap: right for loaders that read a single image.
        virtual bool ReadImage(const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int miplevel, int layer);

        // The image that Load gives a pixmap target.
        int miplevel = 0;
        int layer = 0;
        // LoadPixmap(stream) also asks this loader (the DDS and TEX loaders); Pixmap::Load asks
        // every texture loader.
        bool forstreams = false;
    };

    // One image of the stream into the pixmap through a loader of the texture list:
    // ReadImage for a TextureLoader, Load with the pixmap for any other loader.
    bool ReadPixmapImage(Loader& loader, const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int miplevel,
                         int layer);
}
