/*
 * Keeps a render target's colour and depth textures on the caller's side and mirrors each accepted
 * change to a counterpart through queued render commands. Checks run at once; a change that passes
 * is stored here and then sent as a command capturing shared pointers, so the objects it needs
 * live until it runs. Nothing can be attached without the counterpart, which is why
 * CreateTextureBuffer makes it before it fills the slots. FollowReload sends the current render
 * texture of a reloaded texture to the slots that hold it.
 */
#include "Graphics/TextureBuffer.h"

#include "Engine/GameEngine.h"
#include "Files/Console.h"
#include "Graphics/RenderCommands.h"
#include "Graphics/Texture.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    TextureBuffer::~TextureBuffer()
    {
        // The command holds its own shared pointer, so the reset below cannot destroy the
        // counterpart before Release has run. With no engine left, nothing is queued and the reset
        // just drops this reference.
        if (renderbuffer && Core::GameEngine::Get()) QueueRenderCommand([buffer = renderbuffer] { buffer->Release(); });
        renderbuffer.reset();
        depthattachment.reset();
        for (auto& slot : colorattachments) slot.reset();
    }

    Lua::Table TextureBuffer::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Object::debug(ts);
        table.Set("size", sizevalue);
        return table;
    }

    iVec2 TextureBuffer::GetSize() { return sizevalue; }

    bool TextureBuffer::SetColorAttachment(std::shared_ptr<Texture> texture, int index)
    {
        if (index < 0 || index >= ColorSlots || !renderbuffer) return false;
        auto& slot = colorattachments[std::size_t(index)];
        // Setting what the slot already holds succeeds before any other check and queues nothing;
        // this includes emptying an empty slot.
        if (slot == texture) return true;
        // The slots are filled from the first without a gap, as the counterpart keeps them.
        if (!texture)
        {
            // Slots can only be emptied from the last one down. With slots 0 and 1 filled,
            // emptying index 0 is refused, and the line names attachments 1 and 2 because messages
            // count from one.
            for (int i = index + 1; i < ColorSlots; ++i)
                if (colorattachments[std::size_t(i)])
                {
                    Print("Error: Color attachment " + std::to_string(index + 1) + " cannot be emptied while attachment " +
                          std::to_string(i + 1) + " is set");
                    return false;
                }
        }
        else
        {
            // Unlike the refusals below, a size mismatch prints nothing, so the caller has only
            // the return value to go by.
            if (texture->size.x != sizevalue.x || texture->size.y != sizevalue.y) return false;
            const int format = texture->format;
            if (IsBlockFormat(format) || IsDepthFormat(format))
            {
                Print("Error: Texture format " + std::to_string(format) + " cannot be rendered to" +
                      (IsBlockFormat(format) ? " (block-compressed)" : " as a color attachment (depth)"));
                return false;
            }
            // Every lower slot must be filled already: index 2 with slot 1 empty is refused,
            // naming attachments 3 and 2.
            for (int i = 0; i < index; ++i)
                if (!colorattachments[std::size_t(i)])
                {
                    Print("Error: Color attachment " + std::to_string(index + 1) + " cannot be set while attachment " +
                          std::to_string(i + 1) + " is empty");
                    return false;
                }
        }
        slot = texture;
        if (texture) texture->buffers.insert(As<TextureBuffer>());
        // The render texture is fetched now, while the command is built, so the command never
        // touches the Texture itself. A null counterpart is what empties the slot on the other
        // side.
        QueueRenderCommand([buffer = renderbuffer, counterpart = texture ? texture->GetRenderTexture() : nullptr, index] {
            buffer->SetColorAttachment(counterpart, index, 0, 0);
        });
        return true;
    }

    bool TextureBuffer::SetDepthAttachment(std::shared_ptr<Texture> texture, int layer)
    {
        if (!renderbuffer) return false;
        if (texture && (texture->size.x != sizevalue.x || texture->size.y != sizevalue.y)) return false;
        // No texture while none is attached also ends here, as a success; the next line therefore
        // only meets attempts to detach an existing one.
        if (depthattachment == texture) return true;
        if (!texture) return false;
        depthattachment = texture;
        // Kept so that FollowReload can attach the reloaded texture at the same layer.
        depthlayer = layer;
        texture->buffers.insert(As<TextureBuffer>());
        QueueRenderCommand([buffer = renderbuffer, counterpart = texture->GetRenderTexture(), layer] {
            buffer->SetDepthAttachment(counterpart, layer, 0);
        });
        return true;
    }

    std::shared_ptr<Texture> TextureBuffer::GetColorAttachment(int index)
    {
        if (index < 0 || index >= ColorSlots) RuntimeError("Index out of range.");
        return colorattachments[std::size_t(index)];
    }

    std::shared_ptr<Texture> TextureBuffer::GetDepthAttachment() { return depthattachment; }

    int TextureBuffer::CountColorAttachments() { return ColorSlots; }

    // The result tells whether the texture is attached here, not whether it was passed on: a
    // texture that no longer fits still gives true, and its slots keep the counterpart they had
    // because no command is queued.
    bool TextureBuffer::FollowReload(const std::shared_ptr<Texture>& texture)
    {
        if (!texture) return false;
        const bool fits = renderbuffer && texture->size.x == sizevalue.x && texture->size.y == sizevalue.y;
        bool holds = false;
        // The loop does not stop at the first match, since SetColorAttachment lets one texture sit
        // in several slots.
        for (int index = 0; index < ColorSlots; ++index)
            if (colorattachments[std::size_t(index)] == texture)
            {
                holds = true;
                if (fits)
                    QueueRenderCommand([buffer = renderbuffer, counterpart = texture->GetRenderTexture(), index] {
                        buffer->SetColorAttachment(counterpart, index, 0, 0);
                    });
            }
        if (depthattachment == texture)
        {
            holds = true;
            if (fits)
                QueueRenderCommand([buffer = renderbuffer, counterpart = texture->GetRenderTexture(), layer = depthlayer] {
                    buffer->SetDepthAttachment(counterpart, layer, 0);
                });
        }
        if (holds && !fits)
            Print("Error: Reloaded texture of " + std::to_string(texture->size.x) + " x " + std::to_string(texture->size.y) +
                  " no longer fits its texture buffer of " + std::to_string(sizevalue.x) + " x " + std::to_string(sizevalue.y));
        return holds;
    }

    // Gives a finished buffer or nothing: a texture that cannot be made or attached drops the
    // half-built buffer, whose destructor then queues the release of its counterpart.
    std::shared_ptr<TextureBuffer> CreateTextureBuffer(int width, int height, int colors, bool depth, int samples)
    {
        if (colors <= 0 && !depth) return nullptr;
        if (colors < 0 || colors > TextureBuffer::ColorSlots) return nullptr;
        if (width < 1 || height < 1) return nullptr;
        auto buffer = std::make_shared<TextureBuffer>();
        buffer->sizevalue = iVec2(width, height);
        auto counterpart = std::make_shared<Render::RenderBuffer>();
        buffer->renderbuffer = counterpart;
        // The owner first: the rendering thread may capture as soon as the commands run.
        counterpart->owner = buffer;
        // Queued ahead of the attachment commands that the loops below produce, as those work on
        // the initialized counterpart.
        QueueRenderCommand([counterpart, format = buffer->colorformat, width, height, samples] {
            counterpart->Initialize(format, width, height, 1, 0, false, samples, false, 1, 0, false);
        });
        // Textures share the buffer's size and sample count, so the size checks of the two setters
        // hold for them.
        auto make = [&](int format) {
            auto texture = CreateTexture(TEXTURE_2D, width, height, format, {}, 1, 0, TEXTUREFILTER_NEAREST, samples);
            if (texture) texture->SetClampMode(TEXTURECLAMP_U | TEXTURECLAMP_V);
            return texture;
        };
        // Going up from slot 0 satisfies the rule against gaps at each step.
        for (int i = 0; i < colors; ++i)
        {
            auto texture = make(buffer->colorformat);
            if (!texture || !buffer->SetColorAttachment(texture, i)) return nullptr;
        }
        if (depth)
        {
            auto texture = make(buffer->depthformat);
            if (!texture || !buffer->SetDepthAttachment(texture, 0)) return nullptr;
        }
        return buffer;
    }
}
