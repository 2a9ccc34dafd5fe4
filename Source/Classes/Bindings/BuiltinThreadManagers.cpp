// The engine's thread managers: culling, then rendering with the OpenGL backend (a module
// loaded by the rendering thread's first batch), and the 64 animation workers (their threads
// start with their first pass). This file belongs to the top layer (Bindings): it sees the
// culling and rendering layers.
#include "Engine/GameEngine.h"

#include "Animation/AnimationSystem.h"

#include "Culling/CullingBuffer.h"
#include "Culling/CullingCamera.h"
#include "Culling/CullingContext.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingMaterial.h"
#include "Culling/CullingModel.h"
#include "Culling/CullingNode.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/CullingSurface.h"
#include "Culling/CullingThreadManager.h"
#include "Culling/CullingWorld.h"
#include "Platform/EngineModule.h"
#include "Graphics/ScreenQuad.h"
#include "Render/CullingCameraLink.h"
#include "Render/CullingLightLink.h"
#include "Render/CullingModelLink.h"
#include "Render/FrameStep.h"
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
        // Window contexts' culling records.
        rendering->makecullingcontext = [](int width, int height) -> std::shared_ptr<Object> {
            return std::make_shared<Culling::CullingContext>(width, height);
        };
        rendering->makecullingmaterial = []() -> std::shared_ptr<Render::CullingMaterialLink> {
            return std::make_shared<Culling::CullingMaterial>();
        };
        Render::CullingSurfaceLink::Maker() = []() -> std::shared_ptr<Render::CullingSurfaceLink> {
            return std::make_shared<Culling::CullingSurface>();
        };
        Render::CullingNodeLink::Maker() = []() -> std::shared_ptr<Render::CullingNodeLink> {
            return std::make_shared<Culling::CullingNode>();
        };
        Render::CullingModelLink::Maker() = []() -> std::shared_ptr<Render::CullingNodeLink> {
            return std::make_shared<Culling::CullingModel>();
        };
        Render::CullingCameraLink::Maker() = []() -> std::shared_ptr<Render::CullingNodeLink> {
            return std::make_shared<Culling::CullingCamera>();
        };
        // Render lights' twins are culling lights.
        Render::CullingLightLink::Maker() = []() -> std::shared_ptr<Render::CullingNodeLink> {
            return std::make_shared<Culling::CullingLight>();
        };
        Render::CullingOctreeNodeLink::Maker() = []() -> std::shared_ptr<Render::CullingOctreeNodeLink> {
            return std::make_shared<Culling::CullingOctreeNode>();
        };
        Render::CullingWorldLink::Maker() = []() -> std::shared_ptr<Render::CullingWorldLink> {
            return std::make_shared<Culling::CullingWorld>();
        };
        // The frame after the first one makes the screen quad (before the other meshes are submitted).
        Render::AddFrameDrain(Render::FrameDrain::Meshes, EnsureScreenQuad);
        engine.cullingthreadmanager = culling;
        engine.renderingthreadmanager = rendering;

        auto& animation = Animation::AnimationSystem::Get();
        animation.MakeWorkers();
        // "animationThreads": a fixed worker count (1 to 64), 0 or absent for the automatic one.
        lumetra::table settings = engine.GetSettings();
        if (auto it = settings.find("animationThreads"); it != settings.end() && it->second.is_number())
        {
            const double n = double(it->second);
            if (n >= 0 && n <= Animation::MaxAnimationThreads) animation.forcedworkers = static_cast<int>(n);
        }
    }
}
