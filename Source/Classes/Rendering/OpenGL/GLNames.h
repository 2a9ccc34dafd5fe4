// The highest GL name handed out per object kind, noted where the backend makes objects, so
// that a count of live objects asks the driver about every name that can be in use.
#pragma once
#include <atomic>
#include <cstdint>

namespace Korvelund::Render
{
    enum class GLKind
    {
        Texture,
        Buffer,
        Framebuffer,
        Program,
        Shader,
        Sampler,
        VertexArray,
        Count
    };

    inline std::atomic<std::uint32_t>& HighestGLName(GLKind kind)
    {
        static std::atomic<std::uint32_t> highest[static_cast<int>(GLKind::Count)];
        return highest[static_cast<int>(kind)];
    }

    inline void NoteGLName(GLKind kind, std::uint32_t name)
    {
        auto& h = HighestGLName(kind);
        std::uint32_t seen = h.load(std::memory_order_relaxed);
        while (name > seen && !h.compare_exchange_weak(seen, name, std::memory_order_relaxed))
        {
        }
    }
}
