// "FramebufferClass", "TextureBufferClass", CreateFramebuffer and CreateTextureBuffer.
// Attachment indices and layers count from 1 in scripts. Bare objects made by the class
// tables' constructors answer (0, 0), false or nothing.
#include "Graphics/Framebuffer.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureBuffer.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void Framebuffer::BindClass(lua_State* L)
    {
        using F = Framebuffer;
        auto f = Lua::Class<Framebuffer>(L, "FramebufferClass", Lua::Bases<Object>());
        f.Constructor<>();
        f.Method("GetSize", [](F& x) { return x.GetSize(); });
        f.Method("GetCaptures", [](F& x) { return x.GetCaptures(); });
        f.Method("Capture", [](F& x) { x.Capture(); });
        f.Method("debug", [](const F& x, Lua::ThisState ts) { return x.debug(ts); });
        f.ReadOnly("size", [](F& x) { return x.GetSize(); });
        f.ReadOnly("window", [](const F& x) { return x.window; });
        Lua::SetGlobal(L, "CreateFramebuffer", [](std::shared_ptr<Window> window) { return CreateFramebuffer(std::move(window), 1); });

        using B = TextureBuffer;
        using TexturePtr = std::shared_ptr<Texture>;
        auto b = Lua::Class<TextureBuffer>(L, "TextureBufferClass", Lua::Bases<Framebuffer, Object>());
        b.Constructor<>();
        b.Method("GetSize", [](B& x) { return x.GetSize(); });
        b.ReadOnly("size", [](B& x) { return x.GetSize(); });
        b.Method("debug", [](const B& x, Lua::ThisState ts) { return x.debug(ts); });
        b.Method("CountColorAttachments", [](B& x) { return x.CountColorAttachments(); });
        b.Method("GetDepthAttachment", [](B& x) { return x.GetDepthAttachment(); });
        b.Method("GetColorAttachment", Lua::Overload([](B& x) { return x.GetColorAttachment(0); },
                                                     [](B& x, int i) { return x.GetColorAttachment(Lua::FromOneBased(i)); }));
        b.Method("SetColorAttachment",
                 Lua::Overload([](B& x, TexturePtr t) { return x.SetColorAttachment(std::move(t), 0); },
                               [](B& x, TexturePtr t, int i) { return x.SetColorAttachment(std::move(t), Lua::FromOneBased(i)); }));
        b.Method("SetDepthAttachment",
                 Lua::Overload([](B& x, TexturePtr t) { return x.SetDepthAttachment(std::move(t), 0); },
                               [](B& x, TexturePtr t, int n) { return x.SetDepthAttachment(std::move(t), Lua::FromOneBased(n)); }));
        Lua::SetGlobal(L, "CreateTextureBuffer",
                       Lua::Overload([](int w, int h) { return CreateTextureBuffer(w, h, 1, true, 0); },
                                     [](int w, int h, int colors) { return CreateTextureBuffer(w, h, colors, true, 0); },
                                     [](int w, int h, int colors, bool depth) { return CreateTextureBuffer(w, h, colors, depth, 0); },
                                     [](int w, int h, int colors, bool depth, int samples) {
                                         return CreateTextureBuffer(w, h, colors, depth, samples);
                                     }));
    }
}
