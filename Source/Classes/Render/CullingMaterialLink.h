// What a render material tells its culling twin (Culling::CullingMaterial derives from it; the
// culling layer sits above this one). The render material queues these on the culling thread
// manager; they run on the culling thread.
#pragma once
#include <memory>

#include "Core/Object.h"
#include "Math/Vec4.h"
#include "Render/RenderPipelineSettings.h"

namespace Korvelund::Render
{
    class RenderMaterial;

    class CullingMaterialLink : public Object
    {
    public:
        virtual void SetPipelineSettings(RenderPipelineSettings settings) = 0;
        virtual void SetColor(Vec4 color) = 0;
        virtual void SetSorted(bool sorted) = 0;
        virtual void SetShadow(bool shadow) = 0;

        // Set by the render material on the rendering thread before the twin is shared.
        std::weak_ptr<RenderMaterial> rendermaterial;
        RenderPipelineSettings settings;
    };
}
