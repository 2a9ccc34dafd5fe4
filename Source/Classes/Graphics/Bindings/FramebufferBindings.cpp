// "FramebufferClass", "TextureBufferClass", CreateFramebuffer and CreateTextureBuffer.
// Attachment indices and layers count from 1 in scripts. Bare objects made by the class
// tables' constructors answer (0, 0), false or nothing.
#include "Graphics/Framebuffer.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureBuffer.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // The TextureBufferClass entries repeat GetSize and size because that class binds its own
        // versions of both below. An entry that gains an overload needs its argument string
        // widened here too.
        const Lua::ApiDoc docs[] = {
            {"FramebufferClass.new", "",
             "An empty framebuffer without a window (use `CreateFramebuffer`)."},
            {"FramebufferClass.GetSize", "",
             "The size in pixels (a window's client size)."},
            {"FramebufferClass.GetCaptures", "",
             "The pixmaps captured since the last call, in the order they arrived (the list is emptied)."},
            {"FramebufferClass.Capture", "",
             "Asks for one more frame to be captured: after the next rendered frame its pixels arrive as a pixmap for `GetCaptures`."},
            {"FramebufferClass.size", "",
             "The size in pixels."},
            {"FramebufferClass.window", "",
             "The window the framebuffer draws into."},
            {"CreateFramebuffer", "window",
             "A framebuffer for drawing into the window with the renderer; nil for no window, and nil with an \"Error: \" line for a resizable window while the engine is multithreaded."},
            {"TextureBufferClass.new", "",
             "An empty texture buffer (use `CreateTextureBuffer`)."},
            {"TextureBufferClass.GetSize", "",
             "The size in pixels."},
            {"TextureBufferClass.size", "",
             "The size in pixels."},
            {"TextureBufferClass.CountColorAttachments", "",
             "The number of colour slots in use."},
            {"TextureBufferClass.GetDepthAttachment", "",
             "The depth texture, or nil."},
            {"TextureBufferClass.GetColorAttachment", "[slot]",
             "The texture of a colour slot (from 1, default the first), or nil; \"Index out of range.\" outside 1 to 6."},
            {"TextureBufferClass.SetColorAttachment", "texture [, slot]",
             "Puts a texture of the buffer's size into a colour slot (from 1 to 6, default the first), or empties the slot with nil. False, changing nothing, for another size, a slot out of range, or a texture that cannot be rendered to (an \"Error: \" line)."},
            {"TextureBufferClass.SetDepthAttachment", "texture [, face]",
             "Puts a depth texture of the buffer's size in place; false, changing nothing, for another size."},
            {"CreateTextureBuffer", "width, height [, colors [, depth [, samples]]]",
             "An offscreen buffer of that size (pixels) with colors colour textures (default 1, 0 to 6) and a depth texture (default true); nil with no attachment asked for or a colour count outside 0 to 6."},
        };
        const Lua::ApiDocs registered{docs};
    }
    // Binds two classes in one call, so RegisterGraphicsBindings has no separate step for texture
    // buffers. Framebuffer comes first, and TextureBuffer then lists it as a base, next to Object.
    void Framebuffer::BindClass(lua_State* L)
    {
        using F = Framebuffer;
        auto f = Lua::Class<Framebuffer>(L, "FramebufferClass", Lua::Bases<Object>());
        f.Constructor<>();
        f.Method("GetSize", [](F& x) { return x.GetSize(); });
        // By its description this read empties the list, so a script has to keep the result: a
        // second call straight after the first finds no captures. That is why it is a method and
        // not a property like size.
        f.Method("GetCaptures", [](F& x) { return x.GetCaptures(); });
        f.Method("Capture", [](F& x) { x.Capture(); });
        f.Method("debug", [](const F& x, Lua::ThisState ts) { return x.debug(ts); });
        f.ReadOnly("size", [](F& x) { return x.GetSize(); });
        // Reads the field itself, unlike size, which goes through GetSize on each read.
        f.ReadOnly("window", [](const F& x) { return x.window; });
        // The pointer is taken by value and moved on, which saves a change of the reference count.
        // The second argument is fixed at 1 here and cannot be chosen from a script.
        Lua::SetGlobal(L, "CreateFramebuffer", [](std::shared_ptr<Window> window) { return CreateFramebuffer(std::move(window), 1); });

        using B = TextureBuffer;
        using TexturePtr = std::shared_ptr<Texture>;
        auto b = Lua::Class<TextureBuffer>(L, "TextureBufferClass", Lua::Bases<Framebuffer, Object>());
        b.Constructor<>();
        // Bound again although Framebuffer has a GetSize of its own: x is a TextureBuffer here, so
        // the call is resolved on that type.
        b.Method("GetSize", [](B& x) { return x.GetSize(); });
        b.ReadOnly("size", [](B& x) { return x.GetSize(); });
        b.Method("debug", [](const B& x, Lua::ThisState ts) { return x.debug(ts); });
        b.Method("CountColorAttachments", [](B& x) { return x.CountColorAttachments(); });
        b.Method("GetDepthAttachment", [](B& x) { return x.GetDepthAttachment(); });
        // The form without a slot passes index 0, the same attachment as slot 1 in the other form.
        // Slot 6, the last one, becomes index 5.
        b.Method("GetColorAttachment", Lua::Overload([](B& x) { return x.GetColorAttachment(0); },
                                                     [](B& x, int i) { return x.GetColorAttachment(Lua::FromOneBased(i)); }));
        // The result is handed back to the script, since a refused texture is reported as false
        // and not as a raised error. Leaving out the slot means index 0.
        b.Method("SetColorAttachment",
                 Lua::Overload([](B& x, TexturePtr t) { return x.SetColorAttachment(std::move(t), 0); },
                               [](B& x, TexturePtr t, int i) { return x.SetColorAttachment(std::move(t), Lua::FromOneBased(i)); }));
        // The number here is a layer or face of the texture, not a slot, since a buffer has one
        // depth attachment. It is shifted the same way: face 1 is layer 0, the value the shorter
        // form passes.
        b.Method("SetDepthAttachment",
                 Lua::Overload([](B& x, TexturePtr t) { return x.SetDepthAttachment(std::move(t), 0); },
                               [](B& x, TexturePtr t, int n) { return x.SetDepthAttachment(std::move(t), Lua::FromOneBased(n)); }));
        // Each shorter form writes out the values it leaves open: one colour texture, a depth
        // texture, 0 samples. So (256, 256) means (256, 256, 1, true, 0). Arguments can be left
        // off at the end only: to give samples, a script has to give colors and depth as well. A
        // changed default has to be changed in each form that names it, and in the description
        // above.
        Lua::SetGlobal(L, "CreateTextureBuffer",
                       Lua::Overload([](int w, int h) { return CreateTextureBuffer(w, h, 1, true, 0); },
                                     [](int w, int h, int colors) { return CreateTextureBuffer(w, h, colors, true, 0); },
                                     [](int w, int h, int colors, bool depth) { return CreateTextureBuffer(w, h, colors, depth, 0); },
                                     [](int w, int h, int colors, bool depth, int samples) {
                                         return CreateTextureBuffer(w, h, colors, depth, samples);
                                     }));
    }
}
