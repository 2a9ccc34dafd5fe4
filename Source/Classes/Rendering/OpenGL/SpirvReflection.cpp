/*
 * Turns the bytes of a SPIR-V module into the plain uniforms it uses and the summed size of its
 * material block. ReflectSpirv copies the bytes into words, lets Validate judge them, and then
 * walks the active variables that SPIRV-Cross finds. GLType and Elements give a uniform its type
 * and element count; BlockMemberType widens GLType for block members, whose types the setters need
 * not know. A refusal at any stage comes back as false with the reason in the error string.
 */
#include "Rendering/OpenGL/SpirvReflection.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <spirv-tools/libspirv.h>
#include <spirv_cross/spirv_cross.hpp>

namespace Korvelund::Render
{
    namespace
    {
        // The GL uniform type of a SPIR-V type, 0 for those the setters do not take.
        std::uint32_t GLType(const spirv_cross::SPIRType& t)
        {
            using B = spirv_cross::SPIRType::BaseType;
            // Beyond refusing other widths, this keeps vecsize - 1 within 0 to 3, the range of the
            // three tables below.
            if (t.width != 32 || t.vecsize < 1 || t.vecsize > 4) return 0;
            static constexpr std::uint32_t ints[4] = {UniformType::Int, UniformType::IntVec2, UniformType::IntVec3,
                                                      UniformType::IntVec4};
            static constexpr std::uint32_t uints[4] = {UniformType::UnsignedInt, UniformType::UnsignedIntVec2,
                                                       UniformType::UnsignedIntVec3, UniformType::UnsignedIntVec4};
            static constexpr std::uint32_t floats[4] = {UniformType::Float, UniformType::FloatVec2,
                                                        UniformType::FloatVec3, UniformType::FloatVec4};
            switch (t.basetype)
            {
            case B::Int: return t.columns == 1 ? ints[t.vecsize - 1] : 0;
            case B::UInt: return t.columns == 1 ? uints[t.vecsize - 1] : 0;
            case B::Float:
                if (t.columns == 1) return floats[t.vecsize - 1];
                // mat4 is the only matrix accepted as a plain uniform; mat2 and mat3 give 0 here,
                // so BlockMemberType has to catch them before it calls this.
                return t.columns == 4 && t.vecsize == 4 ? UniformType::FloatMat4 : 0;
            default: return 0;
            }
        }

        // Block members count as the GL side counts them: mat3 48 bytes, no padding.
        std::uint32_t BlockMemberType(const spirv_cross::SPIRType& t)
        {
            if (t.basetype == spirv_cross::SPIRType::Float && t.width == 32 && t.columns > 1)
            {
                if (t.columns == 2 && t.vecsize == 2) return UniformType::FloatMat2;
                if (t.columns == 3 && t.vecsize == 3) return UniformType::FloatMat3;
            }
            // Doubles are handled before GLType, which would turn them away by their width of 64.
            if (t.basetype == spirv_cross::SPIRType::Double && t.width == 64 && t.columns == 1)
            {
                static constexpr std::uint32_t doubles[4] = {UniformType::Double, UniformType::DoubleVec2,
                                                             UniformType::DoubleVec3, UniformType::DoubleVec4};
                return t.vecsize >= 1 && t.vecsize <= 4 ? doubles[t.vecsize - 1] : 0;
            }
            return GLType(t);
        }

        // The SPIR-V validator's verdict on a module; its first diagnostic when it refuses it.
        bool Validate(const std::vector<std::uint32_t>& words, std::string& error)
        {
            spv_context context = spvContextCreate(SPV_ENV_OPENGL_4_5);
            if (!context)
            {
                error = "no SPIR-V validator";
                return false;
            }
            // Only a view of the caller's words, with the length counted in words and not bytes.
            spv_const_binary_t binary{words.data(), words.size()};
            spv_diagnostic diagnostic = nullptr;
            const spv_result_t result = spvValidate(context, &binary, &diagnostic);
            // The diagnostic can be null even on a refusal, hence the fallback text. Its message
            // is copied into error before the diagnostic that owns it is destroyed.
            if (result != SPV_SUCCESS)
                error = diagnostic && diagnostic->error ? diagnostic->error : "refused by the SPIR-V validator";
            spvDiagnosticDestroy(diagnostic);
            spvContextDestroy(context);
            return result == SPV_SUCCESS;
        }

        // The element count over all array dimensions, 1 for a type that is no array: [2][3] gives
        // 2 × 3 = 6. A dimension of size 0 counts as one.
        int Elements(const spirv_cross::SPIRType& t)
        {
            long long n = 1;
            for (std::size_t d = 0; d < t.array.size(); ++d)
            {
                // A size given by a specialisation constant counts as one element.
                const long long size = t.array_size_literal.size() > d && t.array_size_literal[d] ? t.array[d] : 1;
                n *= size > 0 ? size : 1;
                // Capping after each dimension keeps n at 2^24 or less before the next
                // multiplication, so a 32-bit size cannot overflow the 64-bit product, and the
                // result fits an int.
                if (n > (1 << 24)) return 1 << 24;
            }
            return int(n);
        }
    }

    // Clears out first, so an early refusal leaves it empty. An exception part-way can leave
    // uniforms already gathered in it, so out counts only when this returns true.
    bool ReflectSpirv(const std::uint8_t* data, std::size_t size, SpirvReflection& out, std::string& error)
    {
        out = {};
        // 20 bytes are the five words of the SPIR-V header.
        if (!data || size < 20)
        {
            error = "too short for a SPIR-V module";
            return false;
        }
        // A short last word is zero-filled.
        std::vector<std::uint32_t> words((size + 3) / 4, 0u);
        // The rounding up above makes room for all bytes: 22 of them give (22 + 3) / 4 = 6 words.
        std::memcpy(words.data(), data, size);
        // SPIRV-Cross trusts its input: a module reaches it only once the validator accepts it.
        if (!Validate(words, error)) return false;
        // SPIRV-Cross reports what it cannot handle by throwing; the catch turns that into the
        // same false and reason as the other failures.
        try
        {
            spirv_cross::Compiler compiler(std::move(words));
            // The same set filters the blocks further down, so a material block that is declared
            // but not used leaves the size at -1.
            const auto active = compiler.get_active_interface_variables();
            for (const auto id : active)
            {
                // Samplers and images share this storage class; they drop out below, where GLType
                // gives 0.
                if (compiler.get_storage_class(id) != spv::StorageClassUniformConstant) continue;
                if (!compiler.has_decoration(id, spv::DecorationLocation)) continue;
                // The decoration is an unsigned 32-bit value; widened to 64 bits, a huge one stays
                // positive and fails the upper limit instead of wrapping to a negative int.
                const auto location = std::int64_t(compiler.get_decoration(id, spv::DecorationLocation));
                if (location < 0 || location > 65535) continue;
                const std::string& name = compiler.get_name(id);
                if (name.empty()) continue;
                const auto& type = compiler.get_type_from_variable(id);
                const std::uint32_t gltype = GLType(type);
                if (!gltype) continue;
                ShaderUniform u;
                u.location = int(location);
                u.type = gltype;
                u.arraysize = Elements(type);
                u.name = name;
                out.uniforms.push_back(std::move(u));
            }
            const auto resources = compiler.get_shader_resources(active);
            for (const auto& block : resources.uniform_buffers)
            {
                // The name may sit on the variable or on the block's type, so either one matches.
                if (block.name != "MaterialBlock" && compiler.get_name(block.base_type_id) != "MaterialBlock") continue;
                const auto& type = compiler.get_type(block.base_type_id);
                int sum = 0;
                for (const auto member : type.member_types)
                {
                    const auto& m = compiler.get_type(member);
                    // Multiplied in 64 bits and capped at 2^30 on the next line, so large arrays
                    // cannot overflow the int sum.
                    const long long bytes = (long long)(UniformType::ByteSize(BlockMemberType(m))) * Elements(m);
                    sum = int(std::min<long long>(sum + bytes, 1 << 30));
                }
                out.materialblocksize = sum > 0 ? sum : -1;
            }
        }
        catch (const std::exception& e)
        {
            error = e.what();
            return false;
        }
        return true;
    }
}
