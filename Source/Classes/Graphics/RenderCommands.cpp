#include "Graphics/RenderCommands.h"

#include "Render/RenderingThreadManager.h"

namespace Korvelund
{
    void QueueRenderCommand(Core::Command command)
    {
        if (auto* manager = Render::RenderingThreadManager::Get()) manager->AddCommand(std::move(command));
    }
}
