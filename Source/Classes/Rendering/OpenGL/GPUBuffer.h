// One OpenGL buffer object of a fixed capacity, addressed by name through the direct-state-access
// calls (never bound by its own operations). Names it gives up go to the rendering thread
// manager's deletion list. Rendering thread only, with a context current.
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Object.h"

namespace Korvelund::Render
{
    class GPUBuffer : public Object
    {
    public:
        // GL_DYNAMIC_DRAW is 0x88E8.
        GPUBuffer(std::uint32_t size, std::uint32_t target, std::uint32_t usage = 0x88E8);
        GPUBuffer(const GPUBuffer&) = delete;
        GPUBuffer& operator=(const GPUBuffer&) = delete;
        ~GPUBuffer() override;

        virtual std::uint32_t GetHandle() const { return handle; }
        virtual std::uint32_t GetSize() const { return capacity; }
        // New storage of size bytes from data (null: uninitialised); size 0 does nothing.
        virtual void SetData(const void* data, std::uint32_t size);
        // "GPU buffer write error" past the capacity; nothing is written then.
        virtual void Write(std::uint32_t offset, const void* data, std::uint32_t size);
        virtual void CopyTo(std::uint32_t sourceoffset, std::uint32_t size, const std::shared_ptr<GPUBuffer>& destination,
                            std::uint32_t destinationoffset);
        virtual bool Release();
        virtual void Clear();
        // A new buffer object keeping the first bytes; the old name goes to deferred deletion.
        virtual void Resize(std::uint32_t size);

        std::uint32_t target = 0;
        std::uint32_t usage = 0;

    private:
        void GiveUp(std::uint32_t name);

        std::uint32_t handle = 0;
        std::uint32_t capacity = 0;
    };

    std::shared_ptr<GPUBuffer> CreateGPUBuffer(std::uint32_t size, std::uint32_t target);
}
