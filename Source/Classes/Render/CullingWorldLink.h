// What a render world tells its culling world (Culling::CullingWorld derives from it). Queued
// on the culling thread manager; runs on the culling thread.
#pragma once
#include <functional>
#include <memory>

#include "Core/Object.h"

namespace Korvelund::Render
{
    class CullingMaterialLink;
    class CullingOctreeNodeLink;

    class CullingWorldLink : public Object
    {
    public:
        // The root of the world's culling octree (null for none).
        virtual void SetOctree(std::shared_ptr<CullingOctreeNodeLink> root) = 0;
        virtual void SetCullingFactor(float factor) = 0;
        // Null clears the background.
        virtual void SetBackgroundMaterial(std::shared_ptr<CullingMaterialLink> material) = 0;

        static std::function<std::shared_ptr<CullingWorldLink>()>& Maker();
    };
}
