// What the driver does not tell of a SPIR-V module: its plain uniforms (those outside blocks,
// with a location) and the byte size of a uniform block, read from the binary by SPIRV-Cross.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Render/ShaderUniform.h"

namespace Korvelund::Render
{
    struct SpirvReflection
    {
        // Active plain uniforms of the types the setters know, by location order of discovery.
        std::vector<ShaderUniform> uniforms;
        // The variables of the block "MaterialBlock" added up as the GL side adds them; -1 none.
        int materialblocksize = -1;
    };

    // False with the reason when the bytes are no SPIR-V module SPIRV-Cross can read.
    bool ReflectSpirv(const std::uint8_t* data, std::size_t size, SpirvReflection& out, std::string& error);
}
