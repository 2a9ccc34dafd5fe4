// The culling thread's record of a draw buffer: the size a pass culls for.
#pragma once
#include "Core/Object.h"
#include "Math/iVec2.h"

namespace Korvelund::Culling
{
    class CullingBuffer : public Object
    {
    public:
        CullingBuffer() = default;
        CullingBuffer(int width, int height) : size(width, height) {}
        void SetSize(int width, int height) { size = iVec2(width, height); }

        iVec2 size;
    };
}
