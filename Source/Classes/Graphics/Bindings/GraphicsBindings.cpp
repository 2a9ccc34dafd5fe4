/*
 * Runs the bindings of pixmaps, texture writer, icons, textures, framebuffers, shader families,
 * materials and post effects one after another on a single Lua state, and keeps nothing itself.
 */
#include "Graphics/Bindings/GraphicsBindings.h"

#include "Graphics/Framebuffer.h"
#include "Graphics/Icon.h"
#include "Graphics/Material.h"
#include "Graphics/Pixmap.h"
#include "Graphics/PostEffect.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureWriter.h"

namespace Korvelund
{
    void RegisterGraphicsBindings(lua_State* L)
    {
        Pixmap::BindClass(L);
        BindTextureWriter(L);
        Icon::BindClass(L);
        Texture::BindClass(L);
        Framebuffer::BindClass(L);
        ShaderFamily::BindClass(L);
        Material::BindClass(L);
        PostEffect::BindClass(L);
    }
}
