// The rendering thread's shader module: the counterpart of a ShaderModule. Main thread: make
// it with std::make_shared<Render::RenderShaderModule>() and queue its commands (SetData,
// SetPath, SetSourceFiles) as bound calls through RenderingThreadManager::AddCommand; never
// call a method or read a field directly. Everything below runs on the rendering thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Core/WString.h"
#include "Render/ShaderUniform.h"

namespace Korvelund
{
    class Buffer;
}

namespace Korvelund::Render
{
    class RenderShader;

    class RenderShaderModule : public Object
    {
    public:
        RenderShaderModule();
        RenderShaderModule(const RenderShaderModule&) = delete;
        RenderShaderModule& operator=(const RenderShaderModule&) = delete;
        ~RenderShaderModule() override;

        // Commands.
        // Stage 0 to 5: keeps the bytes and the stage, forgets the compiled state and sets
        // itself again in every program that uses it, so that they link again. Any other stage
        // drops the bytes and changes nothing else.
        void SetData(std::shared_ptr<Buffer> data, int stage);
        // The path compile messages name.
        void SetPath(const WString& path);
        // The files of the preprocessed text, by source-string number.
        void SetSourceFiles(const std::vector<WString>& files);

        // Direct operations (rendering thread).
        // True when the module has a compiled shader; compiles on the first call after a change
        // (GLSL by the driver, SPIR-V by specialisation, its uniforms reflected).
        bool Compile();
        // True when the bytes begin with the SPIR-V magic number.
        bool IsSpirv() const;
        // The file and line a line of the preprocessed text came from, through its "#line"
        // numbers: source string 0 is the module's own file.
        WString SourceName(int source) const;
        // Enters a shader among the users (once).
        void AddUser(const std::shared_ptr<RenderShader>& shader);
        // A compiled module compiles again on its next use, and its programs link again, each
        // into a fresh program object.
        void Rebuild();

        std::shared_ptr<Buffer> data;
        int stage = -1;
        WString path;
        std::vector<WString> sourcefiles;
        std::vector<std::weak_ptr<RenderShader>> users;
        // The GL shader object and its compile state.
        std::uint32_t shader = 0;
        bool compiled = false;
        bool failed = false;
        // SPIR-V: the plain uniforms by location, and the byte size of its "MaterialBlock"
        // (-1 without one), since the driver reflects neither for SPIR-V.
        bool reflected = false;
        std::vector<ShaderUniform> reflecteduniforms;
        int materialblocksize = -1;
        // GLSL that looks up shadow pools: the pool masks it was compiled with (the device's
        // PoolMasks); -1 for any other module.
        int poolmasks = -1;
    };
}
