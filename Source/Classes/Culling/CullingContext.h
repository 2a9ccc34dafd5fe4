// The culling record of a window's render context: a culling buffer the context sizes.
#pragma once
#include "Culling/CullingBuffer.h"

namespace Korvelund::Culling
{
    class CullingContext : public CullingBuffer
    {
    public:
        using CullingBuffer::CullingBuffer;
        using CullingBuffer::SetSize;
        void SetSize(const iVec2& value) { size = value; }
    };
}
