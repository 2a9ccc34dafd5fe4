#include "Graphics/RenderCommandGroup.h"

#include <memory>
#include <vector>

#include "Graphics/RenderCommands.h"
#include "Render/RenderMaterial.h"

namespace Korvelund
{
    namespace
    {
        thread_local std::vector<Core::Command>* gathered = nullptr;
    }

    RenderCommandGroup::RenderCommandGroup() : outermost(gathered == nullptr)
    {
        if (outermost) gathered = new std::vector<Core::Command>();
    }

    RenderCommandGroup::~RenderCommandGroup()
    {
        if (!outermost) return;
        std::unique_ptr<std::vector<Core::Command>> commands(gathered);
        gathered = nullptr;
        if (commands->empty()) return;
        if (commands->size() == 1)
        {
            QueueRenderCommand(std::move(commands->front()));
            return;
        }
        QueueRenderCommand([commands = std::shared_ptr<std::vector<Core::Command>>(std::move(commands))] {
            Render::RenderMaterial::Batch batch;
            for (auto& command : *commands) command();
        });
    }

    bool RenderCommandGroup::Gather(Core::Command& command)
    {
        if (gathered == nullptr) return false;
        gathered->push_back(std::move(command));
        return true;
    }
}
