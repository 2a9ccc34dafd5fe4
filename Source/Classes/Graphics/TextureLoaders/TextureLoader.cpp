#include "Graphics/TextureLoaders/TextureLoader.h"

#include "Graphics/Pixmap.h"

namespace Korvelund::Core
{
    bool TextureLoader::ReadImage(const std::shared_ptr<Stream>& stream, Pixmap& pixmap, int flags, int, int)
    {
        return Load(stream, pixmap.SharedFromThis(), flags);
    }

    std::vector<std::shared_ptr<TextureLoader>> GetTextureLoaders()
    {
        std::vector<std::shared_ptr<TextureLoader>> list;
        for (auto& loader : GetLoaders(LoaderKind::Texture))
            if (auto texture = std::dynamic_pointer_cast<TextureLoader>(loader)) list.push_back(std::move(texture));
        return list;
    }
}
