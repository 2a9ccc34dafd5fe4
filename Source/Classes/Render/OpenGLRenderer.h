// The renderer's state as the hooks of a render world see it: the frame fills it before the
// frame's hooks (id 4), the camera pass before each of its passes (id 3), so that hook code
// can draw with the context, framebuffer, storage buffers, camera and matrices in use. One
// per rendering thread manager (its `glrenderer`); rendering thread only.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "Core/Object.h"
#include "Math/Mat4.h"
#include "Math/Plane.h"
#include "Math/iVec4.h"

namespace Korvelund::Render
{
    class OpenGLRenderer : public Object
    {
    public:
        // Pass kinds.
        static constexpr int PassNone = 0, PassDepth = 1, PassColor = 2, PassColorWithoutPrepass = 3, PassLight = 4,
                             PassRefraction = 16;

        // The camera's matrix (its world matrix) in a camera pass.
        Mat4 matrix;
        // References a hook may keep across the frame's passes; the renderer leaves them empty.
        std::array<std::shared_ptr<Object>, 6> objects;
        // The camera's six projection matrices: projection, view projection, its second, the two
        // previous ones, and the pixel projection.
        std::array<Mat4, 6> projections;

        // The GL context drawn with (the platform's handle) and the framebuffer bound for the pass
        // (0: the window's).
        void* glcontext = nullptr;
        std::uint32_t framebuffer = 0;
        // The camera's record index (0 outside camera passes) and the pass kind.
        std::int32_t cameraid = 0;
        std::int32_t passkind = PassNone;
        iVec4 viewport;
        // GL names of the shader storage buffers at bindings 0-7 (0: none).
        std::array<std::uint32_t, 8> storagebuffers{};
        // The camera's frustum planes in a camera pass.
        std::array<Plane, 6> frustum;
    };
}
