// The code of one programmable stage, loaded from one file: SPIR-V ("*.vert.spv" and so on)
// passed on unchanged, or GLSL text (by stage extension) with its includes expanded. The
// prepared bytes go to the rendering-thread counterpart, which compiles them there.
#pragma once
#include <memory>
#include <string_view>
#include <vector>

#include "Assets/Asset.h"
#include "Core/String.h"
#include "Graphics/ShaderPreprocessor.h"

namespace Korvelund
{
    class Shader;
    namespace Render
    {
        class RenderShaderModule;
    }

    enum ShaderStage : int
    {
        SHADER_VERTEX = 0,
        SHADER_TESSELLATIONCONTROL = 1,
        SHADER_TESSELLATIONEVALUATION = 2,
        SHADER_GEOMETRY = 3,
        SHADER_FRAGMENT = 4,
        SHADER_COMPUTE = 5,
    };

    // The stage of a module path, -1 when neither its extension nor its SPIR-V ending names one.
    int ShaderStageOfPath(const WString& path);

    class ShaderModule : public Asset
    {
    public:
        ShaderModule();
        ~ShaderModule() override;

        // Drops the prepared data on both sides.
        void Reset() override;
        bool Reload(int flags) override;
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // Raises "Shader module cannot be copied".
        std::shared_ptr<Asset> Copy() override;

        // The preprocessed text of an included file; empty on failure.
        String LoadInclude(const WString& path);

        const std::shared_ptr<Render::RenderShaderModule>& GetRenderModule() const { return rendermodule; }
        // The preprocessed text of the last GLSL load; empty for SPIR-V. The counterpart's bytes
        // are a view of the same text (and its terminating 0).
        std::string_view GetSource() const { return source ? std::string_view(*source) : std::string_view(); }
        const std::vector<WString>& GetSourceFiles() const { return sources.sourcefiles; }
        int GetStage() const { return stage; }

        // Shaders that have put this module into one of their stages.
        std::vector<std::weak_ptr<Shader>> users;

    private:
        std::shared_ptr<Render::RenderShaderModule> rendermodule;
        ShaderSourceState sources;
        std::shared_ptr<String> source;
        int stage = -1;
    };

    // Cached by path; null, with an "Error: " line unless LOAD_QUIET, when it cannot be loaded.
    std::shared_ptr<ShaderModule> LoadShaderModule(const WString& path, int flags = LOAD_DEFAULT);
}
