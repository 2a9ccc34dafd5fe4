// An off-screen render target: a framebuffer without a window whose colour and depth targets
// are textures. Six colour slots; every attachment has the buffer's size.
#pragma once
#include <array>
#include <memory>

#include "Graphics/Framebuffer.h"

namespace Korvelund
{
    class Texture;

    class TextureBuffer : public Framebuffer
    {
    public:
        TextureBuffer() = default;
        ~TextureBuffer() override;

        // Object's table plus "size".
        Lua::Table debug(Lua::ThisState ts) const override;
        iVec2 GetSize() override;
        // No texture empties the slot. False, changing nothing, for an index outside 0 to 5, a
        // texture of another size, a buffer without a counterpart, and with an "Error: " line for
        // a texture that cannot be rendered to (block-compressed or depth) or a gap in the slots.
        virtual bool SetColorAttachment(std::shared_ptr<Texture> texture, int index);
        // False for a texture of another size or a buffer without a counterpart; no texture
        // while one is attached is refused as well (the counterpart needs a texture).
        virtual bool SetDepthAttachment(std::shared_ptr<Texture> texture, int layer);
        // "Index out of range." outside 0 to 5.
        virtual std::shared_ptr<Texture> GetColorAttachment(int index);
        virtual std::shared_ptr<Texture> GetDepthAttachment();
        // Always 6.
        virtual int CountColorAttachments();
        // After the texture's reload: its new counterpart goes to every slot holding it, when it
        // still fits the buffer (an "Error: " line when not). False when no slot holds it.
        bool FollowReload(const std::shared_ptr<Texture>& texture);

        static constexpr int ColorSlots = 6;

    protected:
        std::array<std::shared_ptr<Texture>, ColorSlots> colorattachments;
        std::shared_ptr<Texture> depthattachment;
        int depthlayer = 0;
        int colorformat = 97;
        int depthformat = -1002;

        friend std::shared_ptr<TextureBuffer> CreateTextureBuffer(int width, int height, int colorattachments,
                                                                  bool depthattachment, int samples);
    };

    // Empty, silently, with no attachment asked for or a colour count outside 0 to 6.
    std::shared_ptr<TextureBuffer> CreateTextureBuffer(int width, int height, int colorattachments = 1,
                                                       bool depthattachment = true, int samples = 0);
}
