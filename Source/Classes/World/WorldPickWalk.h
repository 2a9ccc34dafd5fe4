// The world pick's walk through the octree: children the segment crosses, nearest first.
#pragma once
#include <memory>

#include "Entities/Entity.h"

namespace Korvelund
{
    class PickInfo;
    namespace Core
    {
        class OctreeNode;
    }

    // Tests the root's own entities, then the children whose boxes (widened by the radius)
    // the segment crosses, in the order it reaches them; with closest each hit shortens the
    // segment and cuts off what lies past it. Entities are tested as the octree's own pick
    // tests them.
    bool PickOctree(Core::OctreeNode& root, const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest,
                    const PickFilter& filter, const std::shared_ptr<Object>& extra);
}
