// The rendering thread's program: the counterpart of a Shader, with one module per stage.
// Main thread: make it with std::make_shared<Render::RenderShader>() and queue SetModule as a
// bound call through RenderingThreadManager::AddCommand. Everything below runs on the
// rendering thread.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "Core/Object.h"

namespace Korvelund::Render
{
    class RenderShaderModule;

    class RenderShader : public Object
    {
    public:
        static constexpr int StageCount = 6;

        RenderShader();
        RenderShader(const RenderShader&) = delete;
        RenderShader& operator=(const RenderShader&) = delete;
        ~RenderShader() override;

        // Command: a module (or none) for a stage 0 to 5; a change flags the program for
        // linking and enters this program among the module's users.
        void SetModule(std::shared_ptr<RenderShaderModule> module, int stage);

        // Direct operation (rendering thread): a module of this program changed its data.
        void ModuleChanged(RenderShaderModule& module, int stage);

        std::array<std::shared_ptr<RenderShaderModule>, StageCount> modules;
        // The GL program and its link state (filled by the GL side).
        std::uint32_t program = 0;
        bool needslink = false;
        bool linked = false;
        bool failed = false;
    };
}
