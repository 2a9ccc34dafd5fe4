// The engine's thread managers: culling, then rendering with the OpenGL backend. This file
// belongs to the top layer (Bindings): it sees the culling and rendering layers.
#include "Engine/GameEngine.h"

#include "Culling/CullingBuffer.h"
#include "Culling/CullingMaterial.h"
#include "Culling/CullingSurface.h"
#include "Culling/CullingThreadManager.h"
#include "Graphics/ScreenQuad.h"
#include "Render/FrameStep.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/OpenGLDevice.h"

namespace Korvelund::Core
{
    void StartThreadManagers(GameEngine& engine)
    {
        auto culling = std::make_shared<Culling::CullingThreadManager>();
        culling->singlethreaded = !engine.multithreaded;
        auto rendering = std::make_shared<Render::RenderingThreadManager>(
            std::make_shared<Render::OpenGLDevice>(), culling, !engine.multithreaded);
        rendering->makecullingbuffer = [](int width, int height) -> std::shared_ptr<Object> {
            return std::make_shared<Culling::CullingBuffer>(width, height);
        };
        rendering->makecullingmaterial = []() -> std::shared_ptr<Render::CullingMaterialLink> {
            return std::make_shared<Culling::CullingMaterial>();
        };
        Render::CullingSurfaceLink::Maker() = []() -> std::shared_ptr<Render::CullingSurfaceLink> {
            return std::make_shared<Culling::CullingSurface>();
        };
        // The frame after the first one makes the screen quad (before the other meshes are submitted).
        Render::AddFrameDrain(Render::FrameDrain::Meshes, EnsureScreenQuad);
        engine.cullingthreadmanager = culling;
        engine.renderingthreadmanager = rendering;
    }
}
