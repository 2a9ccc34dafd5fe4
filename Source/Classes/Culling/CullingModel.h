// The culling thread's mirror of a render model: a culling node with levels of detail, each a
// list of surfaces. The render model changes it only through culling commands.
#pragma once
#include <memory>
#include <vector>

#include "Culling/CullingNode.h"
#include "Math/Vec3.h"
#include "Render/CullingModelLink.h"

namespace Korvelund::Culling
{
    class CullingModel : public CullingNode, public Render::CullingModelLink
    {
    public:
        void AddSurface(std::shared_ptr<Render::CullingSurfaceLink> surface, int level) override;
        void Clear() override;
        // A level that does not exist is left alone.
        void ClearLod(int level) override;
        void SetLodDistance(const Vec3& distances) override;

        Vec3 loddistances{16.0f, 32.0f, 64.0f};
        std::vector<std::vector<std::shared_ptr<Render::CullingSurfaceLink>>> levels{1};
    };
}
