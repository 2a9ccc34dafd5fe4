// SPIR-V module bytes through the reflection the rendering thread runs before a module reaches
// the driver: it either refuses the bytes or gives uniforms the setters can use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Render/ShaderUniform.h"
#include "Rendering/OpenGL/SpirvReflection.h"

using namespace Korvelund;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    KorvelundFuzz::Guard([&] {
        Render::SpirvReflection out;
        std::string error;
        if (!Render::ReflectSpirv(data, size, out, error))
        {
            if (error.empty()) std::abort();
            return;
        }
        for (const auto& u : out.uniforms)
            if (u.location < 0 || u.location > 65535 || u.name.empty() || u.arraysize < 1 ||
                Render::UniformType::ByteSize(u.type) == 0)
                std::abort();
        if (out.materialblocksize == 0 || out.materialblocksize < -1) std::abort();
    });
    return 0;
}
