// The rendering thread's program: the counterpart of a Shader, with one module per stage,
// linked the first time it is used. Main thread: make it with std::make_shared<Render::RenderShader>()
// and queue SetModule as a bound call through RenderingThreadManager::AddCommand. Everything
// below runs on the rendering thread.
//
// The setters send through the program-uniform calls (no program is bound) and skip a value
// the uniform already holds. By-name setters only look the name up: before the first
// successful link they find nothing.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/Object.h"
#include "Math/iVec3.h"
#include "Render/ShaderUniform.h"

namespace Korvelund
{
    class Mat3;
    class Mat4;
    class Vec2;
    class Vec3;
    class Vec4;
    class iVec2;
    class iVec4;
}

namespace Korvelund::Render
{
    class RenderShaderModule;
    class RenderTexture;

    class RenderShader : public Object
    {
    public:
        static constexpr int StageCount = 6;
        // The byte size the engine's material record has in every program's "MaterialBlock".
        static constexpr int MaterialBlockSize = 224;

        RenderShader();
        RenderShader(const RenderShader&) = delete;
        RenderShader& operator=(const RenderShader&) = delete;
        ~RenderShader() override;

        // Command: a module (or none) for a stage 0 to 5; a change drops the linked and failed
        // states (the next use links again) and enters this program among the module's users.
        void SetModule(std::shared_ptr<RenderShaderModule> module, int stage);

        // Direct operations (rendering thread).
        // Gives up the program name, the uniform records and the modules.
        void Clear();
        // True when the program is linked and usable: links on the first call after a change
        // (compiling its modules), and reports a failure once with "Error: " lines.
        bool Link();
        int GetUniformLocation(const std::string& name) const;
        // The bytes of the variables of a uniform block (no padding); -1 when n is negative or
        // the program has no such block with variables.
        int GetUniformBlockSize(const std::string& name, int n);

        void SetUniform(int location, const std::array<std::uint32_t, 4>& value);
        void SetUniform(const std::string& name, const std::array<std::uint32_t, 4>& value);
        void SetUniform(int location, const std::array<std::uint32_t, 3>& value);
        void SetUniform(const std::string& name, const std::array<std::uint32_t, 3>& value);
        void SetUniform(int location, const std::array<std::uint32_t, 2>& value);
        void SetUniform(const std::string& name, const std::array<std::uint32_t, 2>& value);
        void SetUniform(int location, const Mat4& value);
        void SetUniform(const std::string& name, const Mat4& value);
        void SetUniform(int location, const Mat3& value);
        void SetUniform(const std::string& name, const Mat3& value);
        void SetUniform(int location, const Vec4& value);
        void SetUniform(const std::string& name, const Vec4& value);
        void SetUniform(int location, const Vec3& value);
        void SetUniform(const std::string& name, const Vec3& value);
        void SetUniform(int location, const Vec2& value);
        void SetUniform(const std::string& name, const Vec2& value);
        void SetUniform(int location, float value);
        void SetUniform(const std::string& name, float value);
        void SetUniform(int location, const iVec4& value);
        void SetUniform(const std::string& name, const iVec4& value);
        void SetUniform(int location, const iVec3& value);
        void SetUniform(const std::string& name, const iVec3& value);
        void SetUniform(int location, const iVec2& value);
        void SetUniform(const std::string& name, const iVec2& value);
        void SetUniform(int location, int value);
        void SetUniform(const std::string& name, int value);
        void SetUniform(int location, unsigned value);
        void SetUniform(const std::string& name, unsigned value);
        // A sampler uniform gets the texture's handle (0 for none); a uvec2 its two words.
        void SetUniform(int location, std::shared_ptr<RenderTexture> texture);
        void SetUniform(const std::string& name, std::shared_ptr<RenderTexture> texture);
        // Count float, vec2, vec3 or vec4 elements (components 1 to 4), no cache.
        void SetUniformArray(int location, const float* data, int components, int count);
        void SetUniformArray(const std::string& name, const float* data, int components, int count);

        std::uint32_t program = 0;
        std::array<std::shared_ptr<RenderShaderModule>, StageCount> modules;
        bool linked = false;
        std::map<std::string, int> locations;
        // Indexed by location; gaps hold default records (location -1).
        std::vector<ShaderUniform> uniforms;
        bool linkfailed = false;
        iVec3 workgroupsize;
        // A depth program's position-only stand-in (its family section's "positions"): the shadow
        // faces may draw the opaque plain instances of this program with it, the node rows and
        // face matrix set per draw.
        std::shared_ptr<RenderShader> positions;
        // A plain colour program's stand-in with the node rows, node and material indices and the
        // pass matrix as uniforms (its family section's "rows"): the colour pass may draw the
        // opaque plain instances of this program with it, those set per draw.
        std::shared_ptr<RenderShader> rows;

    private:
        // The record a setter may write at the location: linked, in range, of an accepted
        // type and not an array.
        ShaderUniform* Writable(int location, std::initializer_list<std::uint32_t> types);
        void Send(ShaderUniform& record, UniformCall call, const void* values, int count = 1);
    };
}
