// The culling thread's mirror of a render material: the pipeline settings batches are keyed
// by, the colour, and whether its surfaces cast shadows and are drawn depth-sorted. Made by the
// render material on the rendering thread; changed only by the commands it queues here.
#pragma once
#include "Render/CullingMaterialLink.h"

namespace Korvelund::Culling
{
    class CullingMaterial : public Render::CullingMaterialLink
    {
    public:
        void SetColor(Vec4 value) override;
        void SetShadow(bool value) override;
        void SetSorted(bool value) override;
        void SetPipelineSettings(Render::RenderPipelineSettings value) override;

        bool sorted = false;
        bool shadow = true;
        Vec4 color{1, 1, 1, 1};
    };
}
