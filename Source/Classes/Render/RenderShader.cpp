#include "Render/RenderShader.h"

#include "Render/Record.h"
#include "Render/RenderShaderModule.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    RenderShader::RenderShader() = default;

    RenderShader::~RenderShader()
    {
        if (!program) return;
        if (auto* m = RenderingThreadManager::Instance())
        {
            std::lock_guard guard(m->deletionlock);
            m->releaseprograms.push_back(program);
        }
    }

    void RenderShader::SetModule(std::shared_ptr<RenderShaderModule> module, int stage)
    {
        Detail::Record(this, "RenderShader::SetModule", module, stage);
        if (stage < 0 || stage >= StageCount || modules[stage] == module) return;
        modules[stage] = std::move(module);
        needslink = true;
        linked = false;
        failed = false;
        if (modules[stage])
        {
            if (auto self = std::dynamic_pointer_cast<RenderShader>(SharedFromThis())) modules[stage]->AddUser(self);
        }
    }

    void RenderShader::ModuleChanged(RenderShaderModule& module, int stage)
    {
        if (stage < 0 || stage >= StageCount || modules[stage].get() != &module) return;
        needslink = true;
        linked = false;
        failed = false;
    }
}
