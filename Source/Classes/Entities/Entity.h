// The base class of everything that stands in a world: its transform.
#pragma once
#include "Core/Object.h"
#include "Math/Mat4.h"

namespace Korvelund
{
    class Entity : public Object
    {
    public:
        // Position, rotation (Euler degrees, kept with the quaternion) and scale in the parent's space.
        Vec3 localposition;
        Vec3 localrotation;
        Quat localquaternion;
        Vec3 localscale = Vec3(1.0f);
        // World matrix: the local matrix times the parent's world matrix.
        Mat4 globalmatrix;

        Entity();
        ~Entity() override;

        // global: the world matrix; otherwise the local matrix, made on the call.
        virtual Mat4 GetMatrix(bool global);
    };
}
