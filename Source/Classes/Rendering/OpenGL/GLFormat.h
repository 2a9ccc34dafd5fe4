// How each engine pixel format is stored and transferred in OpenGL.
#pragma once
#include <cstdint>

namespace Korvelund::Render
{
    enum class GLSwizzle
    {
        None,
        RedToRGB,   // red to red, green and blue; alpha 1
        AlphaFromRed, // red, green and blue 1; alpha from red
    };

    struct GLFormat
    {
        std::uint32_t pixelformat = 0; // the compressed format for block formats
        std::uint32_t internalformat = 0;
        std::uint32_t pixeltype = 0;
        bool compressed = false;
        bool depth = false;
        GLSwizzle swizzle = GLSwizzle::None;
    };

    // False for a format GL does not take.
    bool LookUpGLFormat(int format, GLFormat& out);
}
