#include "Graphics/Shader.h"

#include "Files/Console.h"
#include "Graphics/RenderCommands.h"
#include "Graphics/ShaderModule.h"
#include "Render/RenderShader.h"

namespace Korvelund
{
    Shader::Shader() : rendershader(std::make_shared<Render::RenderShader>()) {}

    Shader::~Shader() = default;

    void Shader::SetModule(std::shared_ptr<ShaderModule> module, int stage)
    {
        if (stage < 0 || stage >= StageCount) RuntimeError("Index out of range");
        if (modules[stage] == module) return;
        modules[stage] = module;
        QueueRenderCommand([program = rendershader, counterpart = module ? module->GetRenderModule() : nullptr, stage] {
            program->SetModule(counterpart, stage);
        });
        if (!module) return;
        auto self = As<Shader>();
        if (!self) return;
        for (const auto& user : module->users)
            if (user.lock() == self) return;
        std::erase_if(module->users, [](const std::weak_ptr<Shader>& u) { return u.expired(); });
        module->users.push_back(self);
    }

    const std::shared_ptr<ShaderModule>& Shader::GetModule(int stage) const
    {
        static const std::shared_ptr<ShaderModule> none;
        return stage >= 0 && stage < StageCount ? modules[stage] : none;
    }

    std::shared_ptr<Shader> CreateShader() { return std::make_shared<Shader>(); }
}
