#include "Culling/CullingModel.h"

namespace Korvelund::Culling
{
    void CullingModel::AddSurface(std::shared_ptr<Render::CullingSurfaceLink> surface, int level)
    {
        if (level < 0) return;
        if (std::size_t(level) >= levels.size()) levels.resize(std::size_t(level) + 1);
        levels[std::size_t(level)].push_back(std::move(surface));
    }

    void CullingModel::Clear()
    {
        levels.clear();
        levels.resize(1);
    }

    void CullingModel::ClearLod(int level)
    {
        if (level < 0 || std::size_t(level) >= levels.size()) return;
        levels[std::size_t(level)].clear();
    }

    void CullingModel::SetLodDistance(const Vec3& distances) { loddistances = distances; }
}
