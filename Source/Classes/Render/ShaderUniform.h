// One uniform of a rendering-thread program: where it is, what type the driver (or the SPIR-V
// reflection) gives it, and the last value sent, so that a setter that would send the same
// value again sends nothing.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Core/Object.h"

namespace Korvelund::Render
{
    // The OpenGL uniform type enumerants the setters accept (values of the GL headers, kept
    // here so that the program's logic needs no GL header).
    namespace UniformType
    {
        constexpr std::uint32_t Int = 0x1404, UnsignedInt = 0x1405, Float = 0x1406, Double = 0x140A;
        constexpr std::uint32_t FloatVec2 = 0x8B50, FloatVec3 = 0x8B51, FloatVec4 = 0x8B52;
        constexpr std::uint32_t IntVec2 = 0x8B53, IntVec3 = 0x8B54, IntVec4 = 0x8B55;
        constexpr std::uint32_t FloatMat2 = 0x8B5A, FloatMat3 = 0x8B5B, FloatMat4 = 0x8B5C;
        constexpr std::uint32_t UnsignedIntVec2 = 0x8DC6, UnsignedIntVec3 = 0x8DC7, UnsignedIntVec4 = 0x8DC8;
        constexpr std::uint32_t DoubleVec2 = 0x8FFC, DoubleVec3 = 0x8FFD, DoubleVec4 = 0x8FFE, DoubleMat2 = 0x8F46;
        constexpr std::uint32_t Sampler1D = 0x8B5D, Sampler2D = 0x8B5E, Sampler3D = 0x8B5F, SamplerCube = 0x8B60;
        constexpr std::uint32_t Sampler2DShadow = 0x8B62, Sampler1DArray = 0x8DC0, Sampler2DArray = 0x8DC1;
        constexpr std::uint32_t SamplerBuffer = 0x8DC2, SamplerCubeShadow = 0x8DC5, SamplerCubeMapArray = 0x900C;
        constexpr std::uint32_t IntSampler2D = 0x8DCA, IntSampler2DRect = 0x8DCD, IntSamplerBuffer = 0x8DD0;
        constexpr std::uint32_t UnsignedIntSampler2D = 0x8DD2, UnsignedIntSampler2DRect = 0x8DD5;
        constexpr std::uint32_t UnsignedIntSamplerBuffer = 0x8DD8, Sampler2DMultisample = 0x9108;

        // The sampler types the int setter sends as integers (texture units).
        bool IsIntegerSampler(std::uint32_t type);
        // The sampler types the texture setter sends a handle to.
        bool IsTextureSampler(std::uint32_t type);
        // Bytes a member of the type adds to a uniform block (no padding); 0 for others.
        int ByteSize(std::uint32_t type);
    }

    struct ShaderUniform
    {
        ShaderUniform();

        bool hasvalue = false;
        int location = -1;
        std::uint32_t type = 0;
        int arraysize = 0;
        // Room for one Mat4 (identity at first); ints after it.
        std::array<float, 16> floats;
        std::array<std::int32_t, 4> ints{};
        std::shared_ptr<Object> object;
        std::string name;
    };

    // How a setter's values go to the driver (the backend's program-uniform call).
    enum class UniformCall
    {
        Int1, UnsignedInt1, Float1,
        Int2, Int3, Int4,
        UnsignedInt2, UnsignedInt3, UnsignedInt4,
        Float2, Float3, Float4,
        Matrix3, Matrix4,
        Handle,
    };
}
