// One GPU program on the main thread: a module per stage, mirrored by a rendering-thread
// program that links them there. Not an asset: no path, not cached.
#pragma once
#include <array>
#include <memory>

#include "Core/Object.h"

namespace Korvelund
{
    class ShaderModule;
    namespace Render
    {
        class RenderShader;
    }

    class Shader : public Object
    {
    public:
        static constexpr int StageCount = 6;

        Shader();
        ~Shader() override;

        // A module (or none) for a stage 0 to 5 ("Index out of range" otherwise); a change is
        // queued to the program, and the shader enters the module's users.
        virtual void SetModule(std::shared_ptr<ShaderModule> module, int stage);

        const std::shared_ptr<ShaderModule>& GetModule(int stage) const;
        const std::shared_ptr<Render::RenderShader>& GetRenderShader() const { return rendershader; }

    private:
        std::shared_ptr<Render::RenderShader> rendershader;
        std::array<std::shared_ptr<ShaderModule>, StageCount> modules;
    };

    std::shared_ptr<Shader> CreateShader();
}
