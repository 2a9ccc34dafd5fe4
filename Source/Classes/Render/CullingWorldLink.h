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
        // The sky material (null clears the background).
        virtual void SetBackgroundMaterial(std::shared_ptr<CullingMaterialLink> material) = 0;
        // The world's tessellation setting (0 off).
        virtual void SetTessellation(float value) { (void)value; }
        // The render world its lists belong to (their world, for the frame that draws them).
        virtual void SetWorldReference(std::weak_ptr<Object> world) { (void)world; }

        static std::function<std::shared_ptr<CullingWorldLink>()>& Maker();
    };
}
