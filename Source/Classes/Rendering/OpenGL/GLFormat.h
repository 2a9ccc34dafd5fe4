// How each engine pixel format is stored and transferred in OpenGL.
#pragma once
#include <cstdint>
#include <vector>

namespace Korvelund::Render
{
    enum class GLSwizzle
    {
        None,
        RedToRGB,   // red to red, green and blue; alpha 1
        AlphaFromRed, // red, green and blue 1; alpha from red
    };

    // Pixels of formats GL has no transfer for are rewritten on upload and back on reading.
    enum class GLConversion
    {
        None,
        SRGBRedToRGBA,   // R8 sRGB: r, 0, 0, 255
        SRGBRedGreenToRGBA, // R8G8 sRGB: r, g, 0, 255
        UScaled16ToFloat, // 16-bit unsigned integers read as floats
        SScaled16ToFloat, // 16-bit signed integers read as floats
        DepthStencil40To64, // float depth and a stencil byte, packed in 5 bytes: GL's 8
    };

    struct GLFormat
    {
        std::uint32_t pixelformat = 0; // the compressed format for block formats
        std::uint32_t internalformat = 0;
        std::uint32_t pixeltype = 0;
        bool compressed = false;
        bool depth = false;
        GLSwizzle swizzle = GLSwizzle::None;
        GLConversion conversion = GLConversion::None;
    };

    // False for a format GL does not take.
    bool LookUpGLFormat(int format, GLFormat& out);

    // Bytes GL transfers for that many bytes of the engine's pixels.
    std::uint64_t ConvertedSize(GLConversion c, std::uint64_t bytes);
    // The engine's pixels in GL's transfer layout.
    std::vector<std::uint8_t> ConvertToGL(GLConversion c, const std::uint8_t* source, std::uint64_t bytes);
    // GL's transfer layout back to bytes of the engine's pixels.
    void ConvertFromGL(GLConversion c, const std::uint8_t* source, std::uint8_t* destination, std::uint64_t bytes);
}
