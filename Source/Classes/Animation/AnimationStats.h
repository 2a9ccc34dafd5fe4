// Statistics of an animation pass; the workers fill only "time".
#pragma once
#include "Core/Object.h"

namespace Korvelund
{
    class AnimationStats : public Object
    {
    public:
        float smoothedtime = 0.0f;
        int time = 0;
        int threads = 0;
        int skeletons = 0;
        int bones = 0;
    };
}
