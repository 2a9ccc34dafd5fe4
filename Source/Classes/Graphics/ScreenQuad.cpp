#include "Graphics/ScreenQuad.h"

#include "Graphics/Mesh.h"
#include "Graphics/MeshState.h"
#include "Graphics/RenderCommands.h"
#include "Render/RenderMesh.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund
{
    std::shared_ptr<Mesh> CreateScreenQuad()
    {
        auto quad = CreateMesh(MESH_TRIANGLES);
        if (!quad) return nullptr;
        for (int n = 0; n < 4; ++n) quad->AddVertex(Vec3(), Vec3(), Vec2(), 1.0f);
        quad->AddPrimitive(0u, 2u, 1u);
        quad->AddPrimitive(3u, 2u, 0u);
        return quad;
    }

    void EnsureScreenQuad()
    {
        auto& state = Core::MeshState::Get();
        auto* manager = Render::RenderingThreadManager::Instance();
        // Only once a frame has gone to the rendering thread: a program that never renders
        // keeps its rendering thread idle.
        if (state.screenquad || !manager || manager->SubmittedSerial() == 0) return;
        state.screenquad = CreateScreenQuad();
        if (!state.screenquad) return;
        state.screenquad->SubmitToRenderer();
        QueueRenderCommand([rm = state.screenquad->GetRenderMesh()]
                           { Render::RenderingThreadManager::Instance()->quadmesh = rm; });
    }
}
