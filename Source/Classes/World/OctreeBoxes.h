// The octree's box steps shared by its nodes and the placement of moved entities: box copies and
// lane tests in the pieces an entity's bounds update stores, and KeepsPlaced, defined here so
// that the placement inlines it.
#pragma once
#include <cstddef>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "Entities/Entity.h"
#include "Math/Aabb.h"
#include "World/OctreeNode.h"

namespace Korvelund::Core::OctreeBoxes
{
    // The box in the pieces the entity's bounds update stores it in (16, 16, 16 and 4 bytes):
    // a load across two of those stores would wait for both to complete.
    inline void CopyBox(Aabb& to, const Aabb& from)
    {
#if defined(__SSE2__)
        static_assert(sizeof(Vec3) == 12 && offsetof(Aabb, radius) == 48 && sizeof(Aabb) == 52, "the copy covers every field");
        const char* src = reinterpret_cast<const char*>(&from);
        char* dst = reinterpret_cast<char*>(&to);
        _mm_storeu_ps(reinterpret_cast<float*>(dst), _mm_loadu_ps(reinterpret_cast<const float*>(src)));
        _mm_storeu_ps(reinterpret_cast<float*>(dst + 16), _mm_loadu_ps(reinterpret_cast<const float*>(src + 16)));
        _mm_storeu_ps(reinterpret_cast<float*>(dst + 32), _mm_loadu_ps(reinterpret_cast<const float*>(src + 32)));
        to.radius = from.radius;
#else
        to = from;
#endif
    }

#if defined(__SSE2__)
    // A box's min and max in lanes x, y, z (lane 3 unused), loaded in two of the pieces the
    // entity's bounds update stores it in (offsets 0 and 16).
    struct BoxLanes
    {
        __m128 min, max;
    };
    inline BoxLanes Lanes(const Aabb& b)
    {
        const char* at = reinterpret_cast<const char*>(&b);
        const __m128 low = _mm_loadu_ps(reinterpret_cast<const float*>(at));       // min.x min.y min.z max.x
        const __m128 mid = _mm_loadu_ps(reinterpret_cast<const float*>(at + 16));  // max.y max.z ...
        const __m128 high = _mm_shuffle_ps(low, mid, _MM_SHUFFLE(1, 0, 3, 3));     // max.x max.x max.y max.z
        return {low, _mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 3, 2, 0))};
    }
    // Bit a set (a = 0, 1, 2) when the box lies within [lo, hi] on axis a, by the same
    // comparisons as Aabb::Contains (false for a NaN).
    inline int Within(const BoxLanes& box, __m128 lo, __m128 hi)
    {
        return _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(box.min, lo), _mm_cmple_ps(box.max, hi))) & 7;
    }
#endif
}

namespace Korvelund::Core
{
    inline bool OctreeNode::KeepsPlaced(Entity& entity)
    {
        using OctreeBoxes::CopyBox;
        const Aabb& box = entity.recursivebounds;
#if defined(__SSE2__)
        using OctreeBoxes::BoxLanes;
        using OctreeBoxes::Lanes;
        using OctreeBoxes::Within;
        const BoxLanes lanes = Lanes(box);
        const BoxLanes own = Lanes(bounds);
        if (Within(lanes, own.min, own.max) != 7 && !parent.expired()) return false;
        if (depth > 0)
        {
            if (childrenmade)
            {
                if ((Within(lanes, _mm_load_ps(halves[0]), _mm_load_ps(halves[1])) |
                     Within(lanes, _mm_load_ps(halves[2]), _mm_load_ps(halves[3]))) == 7)
                    return false;
            }
            else if (!Keeps(box))
                return false;
        }
#else
        if (!(bounds.Contains(box) || parent.expired()) || !Keeps(box)) return false;
#endif
        // The twin changes only with the render node (RefreshTwin).
        CopyBox(entities[entity.octreeclass][entity.octreelink].box, box);
        if (entity.octreelightlisted) CopyBox(lightentities[entity.octreelightlink].box, box);
        // Listed once until the flush: a flagged node has nothing more to do.
        if (!modified) FlagModified();
        return true;
    }
}
