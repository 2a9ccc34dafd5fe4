#include "Graphics/RenderCommands.h"

#include "Graphics/RenderCommandGroup.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund
{
    void QueueRenderCommand(Core::Command command)
    {
        if (RenderCommandGroup::Gather(command)) return;
        if (auto* manager = Render::RenderingThreadManager::Get()) manager->AddCommand(std::move(command));
    }
}
