// The engine's thread managers: culling, then rendering with the OpenGL backend. This file
// belongs to the top layer (Bindings): it sees the culling and rendering layers.
#include "Engine/GameEngine.h"

#include "Culling/CullingBuffer.h"
#include "Culling/CullingMaterial.h"
#include "Culling/CullingThreadManager.h"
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
        engine.cullingthreadmanager = culling;
        engine.renderingthreadmanager = rendering;
    }
}
