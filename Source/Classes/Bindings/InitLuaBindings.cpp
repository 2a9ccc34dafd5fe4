// The whole script API, one registrar per module, lowest layer first. A new module adds its
// registrar here, in its layer's place. The main state registers them on demand, in this
// order (Scripting/Binding/Deferred.h): a module never sets again a global, or changes a
// table, that Lua or an earlier module set (Tests/Bindings checks it).
#include "Animation/Bindings/AnimationBindings.h"
#include "Assets/Bindings/AssetsBindings.h"
#include "Bindings/InitLuaBindings.h"
#include "Audio/Bindings/AudioBindings.h"
#include "Core/Bindings/CoreBindings.h"
#include "Engine/Bindings/EngineBindings.h"
#include "Entities/Bindings/EntitiesBindings.h"
#include "Events/Bindings/EventsBindings.h"
#include "Files/Bindings/FilesBindings.h"
#include "GUI/Bindings/GUIBindings.h"
#include "Graphics/Bindings/GraphicsBindings.h"
#include "Math/Bindings/MathBindings.h"
#include "Physics/Bindings/PhysicsBindings.h"
#include "Render/Bindings/RenderBindings.h"
#include "Scripting/Bindings/ScriptingBindings.h"
#include "Scripting/Binding/Deferred.h"
#include "Scripting/VirtualMachine.h"
#include "Window/Bindings/WindowBindings.h"
#include "World/Bindings/TweenBindings.h"
#include "World/Bindings/WorldBindings.h"

namespace Korvelund::Core
{
    namespace
    {
        constexpr std::initializer_list<Lua::Registrar> modules = {
            RegisterCoreBindings,   RegisterScriptingBindings, RegisterMathBindings,    RegisterEventsBindings,
            RegisterAssetsBindings, RegisterFilesBindings,     RegisterEngineBindings,  RegisterWindowBindings,
            RegisterGraphicsBindings, RegisterRenderBindings,  RegisterAnimationBindings, RegisterGUIBindings,
            RegisterAudioBindings,  RegisterPhysicsBindings, RegisterEntitiesBindings,  RegisterWorldBindings,
            RegisterTweenBindings};
    }

    void InitLuaBindings(lua_State* L)
    {
        for (Lua::Registrar r : modules) r(L);
    }

    void InitLuaBindingsOnDemand(lua_State* L) { Lua::RegisterOnDemand(L, modules); }

    std::span<const Lua::Registrar> LuaBindingModules() { return {modules.begin(), modules.end()}; }
}
