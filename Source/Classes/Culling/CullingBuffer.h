// The culling thread's record of a draw buffer: the size a pass culls for. Its render target
// (a render buffer or window context) queues SetSize whenever its size changes. Culling thread.
#pragma once
#include "Math/iVec2.h"
#include "Render/VisibilityListLink.h"

namespace Korvelund::Culling
{
    class CullingBuffer : public Render::CullingBufferLink
    {
    public:
        CullingBuffer() = default;
        // Sized before it is shared (its owner's size at creation).
        CullingBuffer(int width, int height) : size(width, height) {}
        CullingBuffer(const CullingBuffer&) = delete;
        CullingBuffer& operator=(const CullingBuffer&) = delete;

        void SetSize(int width, int height) override { size = iVec2(width, height); }
        // What readers use: always the own size field (the culling world overwrites that field
        // for the span of one camera's pass).
        const iVec2& GetSize() const { return *sizereference; }

        iVec2 size{0, 0};
        const iVec2* const sizereference = &size;
    };
}
