// The result of a ray or swept-sphere pick: where it hit, the surface normal and what was hit.
#pragma once
#include <memory>

#include "Core/Object.h"
#include "Graphics/SceneTypes.h"
#include "Math/Mat4.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/iVec2.h"

namespace Korvelund
{
    class PickInfo : public Object
    {
    public:
        PickInfo() = default;
        PickInfo(const PickInfo&) = default;
        PickInfo& operator=(const PickInfo&) = default;

        bool success = false;
        // Hit point in world space; start + (end - start) × fraction.
        Vec3 position;
        float fraction = -1.0f;
        Mat4 hitmatrix;
        Vec3 normal;
        // Texture coordinates of the hit point in the mesh's two coordinate sets.
        Vec2 texcoords[2];
        std::shared_ptr<Entity> entity;
        std::shared_ptr<Mesh> mesh;
        std::weak_ptr<Face> face;
        // The hit triangle within mesh (a face within a brush); -1 none.
        int faceindex = -1;
        iVec2 meshLayerindex;
        int meshlayer = -1;
        iVec2 meshlayerinstance{-1, -1};
    };
}
