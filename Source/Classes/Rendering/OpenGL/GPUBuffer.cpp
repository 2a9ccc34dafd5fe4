/*
 * Owns one GL buffer name and its capacity, and replaces the storage when the size changes. Names
 * it gives up are queued under the manager's lock and deleted later by the device, so giving one
 * up makes no GL call. Resize changes the name, so a handle fetched before it must be fetched
 * again.
 */
#include "Rendering/OpenGL/GPUBuffer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <mutex>

#include "Files/Console.h"
#include "Rendering/OpenGL/GLNames.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    GPUBuffer::GPUBuffer(std::uint32_t size, std::uint32_t t, std::uint32_t u) : target(t), usage(u)
    {
        // A buffer of size 0 has no GL object until SetData or Resize makes one.
        if (size > 0) Resize(size);
    }

    GPUBuffer::~GPUBuffer()
    {
        if (handle) GiveUp(handle);
    }

    void GPUBuffer::GiveUp(std::uint32_t name)
    {
        if (auto* m = RenderingThreadManager::Instance())
        {
            std::lock_guard guard(m->deletionlock);
            m->releasebuffers.push_back(name);
        }
    }

    void GPUBuffer::SetData(const void* data, std::uint32_t size)
    {
        if (size == 0) return;
        if (!handle)
        {
            glCreateBuffers(1, &handle);
            NoteGLName(GLKind::Buffer, handle);
        }
        glNamedBufferData(handle, size, data, usage);
        capacity = size;
    }

    void GPUBuffer::Write(std::uint32_t offset, const void* data, std::uint32_t size)
    {
        if (size == 0 || !handle) return;
        // The sum is taken in 64 bits: in 32, offset 0xFFFFFFF0 plus 32 would wrap to 16 and pass.
        if (std::uint64_t(offset) + size > capacity) RuntimeError("GPU buffer write error");
        glNamedBufferSubData(handle, offset, size, data);
    }

    void GPUBuffer::CopyTo(std::uint32_t sourceoffset, std::uint32_t size, const std::shared_ptr<GPUBuffer>& destination,
                           std::uint32_t destinationoffset)
    {
        if (size == 0 || !handle || !destination || !destination->handle) return;
        glCopyNamedBufferSubData(handle, destination->handle, sourceoffset, destinationoffset, size);
    }

    bool GPUBuffer::Release()
    {
        if (handle) GiveUp(handle);
        handle = 0;
        capacity = 0;
        return false;
    }

    void GPUBuffer::Clear()
    {
        // Null data fills the buffer with zeros.
        if (handle) glClearNamedBufferData(handle, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    }

    void GPUBuffer::Resize(std::uint32_t size)
    {
        if (size == capacity && (size == 0 || handle)) return;
        if (size > 0)
        {
            GLuint fresh = 0;
            glCreateBuffers(1, &fresh);
            NoteGLName(GLKind::Buffer, fresh);
            glNamedBufferData(fresh, size, nullptr, usage);
            if (handle)
            {
                // Growing from 64 to 256 bytes copies 64 and leaves the rest undefined; shrinking
                // from 256 to 64 copies the first 64.
                const std::uint32_t keep = std::min(capacity, size);
                if (keep) glCopyNamedBufferSubData(handle, fresh, 0, 0, keep);
                GiveUp(handle);
            }
            handle = fresh;
        }
        else if (handle)
        {
            GiveUp(handle);
            handle = 0;
        }
        capacity = size;
    }

    std::shared_ptr<GPUBuffer> CreateGPUBuffer(std::uint32_t size, std::uint32_t target)
    {
        return std::make_shared<GPUBuffer>(size, target, GL_DYNAMIC_DRAW);
    }
}
