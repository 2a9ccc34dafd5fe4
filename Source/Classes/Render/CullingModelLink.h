// What a render model tells its culling twin besides the node operations (Culling::CullingModel
// implements both; the culling layer sits above this one). Queued on the culling thread manager.
#pragma once
#include <functional>
#include <memory>

#include "Math/Vec3.h"

namespace Korvelund::Render
{
    class CullingNodeLink;
    class CullingSurfaceLink;

    class CullingModelLink
    {
    public:
        virtual ~CullingModelLink() = default;
        // Grows the level list to level + 1 when needed, then appends the surface.
        virtual void AddSurface(std::shared_ptr<CullingSurfaceLink> surface, int level) = 0;
        // One empty level remains.
        virtual void Clear() = 0;
        virtual void ClearLod(int level) = 0;
        virtual void SetLodDistance(const Vec3& distances) = 0;

        // How render models make their twins: a node twin that also implements this interface
        // (none without the culling layer; render models then have no twin).
        static std::function<std::shared_ptr<CullingNodeLink>()>& Maker();
    };
}
