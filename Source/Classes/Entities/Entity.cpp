#include "Entities/Entity.h"

namespace Korvelund
{
    Entity::Entity() = default;
    Entity::~Entity() = default;

    Mat4 Entity::GetMatrix(bool global)
    {
        if (global) return globalmatrix;
        Mat4 m;
        m.MakeTransform(localposition, localquaternion, localscale);
        return m;
    }
}
