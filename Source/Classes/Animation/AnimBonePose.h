// The pose of a bone twin: what the workers sample and blend into, its model-space matrix and
// the inverse bind matrix the packing applies.
#pragma once
#include "Math/Mat4.h"
#include "Math/Quat.h"
#include "Math/Vec3.h"

namespace Korvelund::Animation
{
    struct AnimBonePose
    {
        Vec3 position;
        float scale = 1.0f;
        Quat rotation;
        Mat4 matrix;
        Mat4 inversebindmatrix;
    };
}
