// The engine's thread managers: culling, then rendering with the OpenGL backend, a module
// loaded by the rendering thread's first batch. This file belongs to the top layer
// (Bindings): it sees the culling and rendering layers.
#include "Engine/GameEngine.h"

#include "Culling/CullingBuffer.h"
#include "Culling/CullingThreadManager.h"
#include "Platform/EngineModule.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/OpenGLModule.h"

namespace Korvelund::Core
{
    void StartThreadManagers(GameEngine& engine)
    {
        auto culling = std::make_shared<Culling::CullingThreadManager>();
        culling->singlethreaded = !engine.multithreaded;
        auto rendering = std::make_shared<Render::RenderingThreadManager>(nullptr, culling, !engine.multithreaded);
        rendering->makedevice = [](std::string& error) -> std::shared_ptr<Render::Device> {
            const auto* gl = Platform::EngineModuleTable<Render::OpenGLModule>("opengl", error);
            return gl ? gl->makedevice() : nullptr;
        };
        rendering->makecullingbuffer = [](int width, int height) -> std::shared_ptr<Object> {
            return std::make_shared<Culling::CullingBuffer>(width, height);
        };
        engine.cullingthreadmanager = culling;
        engine.renderingthreadmanager = rendering;
    }
}
