#include "Graphics/Bindings/GraphicsBindings.h"

#include "Graphics/Bone.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Icon.h"
#include "Graphics/KeyFrame.h"
#include "Graphics/Font.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/Pixmap.h"
#include "Graphics/PostEffect.h"
#include "Graphics/Sequence.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Skeleton.h"
#include "Graphics/Texture.h"
#include "Graphics/Tile.h"
#include "Graphics/TextureWriter.h"

namespace Korvelund
{
    void RegisterGraphicsBindings(lua_State* L)
    {
        Pixmap::BindClass(L);
        BindTextureWriter(L);
        Icon::BindClass(L);
        Texture::BindClass(L);
        Font::BindClass(L);
        Framebuffer::BindClass(L);
        ShaderFamily::BindClass(L);
        Material::BindClass(L);
        Tile::BindClass(L);
        PostEffect::BindClass(L);
        KeyFrame::BindClass(L);
        Sequence::BindClass(L);
        Skeleton::BindClass(L);
        Bone::BindClass(L);
        Vertex::BindClass(L);
        Mesh::BindClass(L);
        Lod::BindClass(L);
    }
}
