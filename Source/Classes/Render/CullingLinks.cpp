/*
 * Each accessor returns a reference to one shared factory slot, which is empty until someone
 * assigns it, so callers must test it before calling.
 */
#include "Render/CullingNodeLink.h"
#include "Render/CullingOctreeNodeLink.h"
#include "Render/CullingWorldLink.h"

namespace Korvelund::Render
{
    std::function<std::shared_ptr<CullingNodeLink>()>& CullingNodeLink::Maker()
    {
        // Allocated once and never deleted, so it stays usable during static destruction.
        static auto* maker = new std::function<std::shared_ptr<CullingNodeLink>()>();
        return *maker;
    }

    std::function<std::shared_ptr<CullingOctreeNodeLink>()>& CullingOctreeNodeLink::Maker()
    {
        static auto* maker = new std::function<std::shared_ptr<CullingOctreeNodeLink>()>();
        return *maker;
    }

    std::function<std::shared_ptr<CullingWorldLink>()>& CullingWorldLink::Maker()
    {
        static auto* maker = new std::function<std::shared_ptr<CullingWorldLink>()>();
        return *maker;
    }
}
