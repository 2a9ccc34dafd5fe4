// The whole script API, one registrar per module, lowest layer first. A name registered
// twice keeps the later registration, so a module that overrides a lower one's global comes
// after it. A new module adds its registrar here, in its layer's place.
#include "Animation/Bindings/AnimationBindings.h"
#include "Assets/Bindings/AssetsBindings.h"
#include "Audio/Bindings/AudioBindings.h"
#include "Core/Bindings/CoreBindings.h"
#include "Engine/Bindings/EngineBindings.h"
#include "Entities/Bindings/EntitiesBindings.h"
#include "Events/Bindings/EventsBindings.h"
#include "Files/Bindings/FilesBindings.h"
#include "GUI/Bindings/GUIBindings.h"
#include "Graphics/Bindings/GraphicsBindings.h"
#include "Math/Bindings/MathBindings.h"
#include "Render/Bindings/RenderBindings.h"
#include "Scripting/Bindings/ScriptingBindings.h"
#include "Scripting/VirtualMachine.h"
#include "Window/Bindings/WindowBindings.h"

namespace Korvelund::Core
{
    void InitLuaBindings(lua_State* L)
    {
        RegisterCoreBindings(L);
        RegisterScriptingBindings(L);
        RegisterMathBindings(L);
        RegisterEventsBindings(L);
        RegisterAssetsBindings(L);
        RegisterFilesBindings(L);
        RegisterEngineBindings(L);
        RegisterWindowBindings(L);
        RegisterGraphicsBindings(L);
        RegisterRenderBindings(L);
        RegisterAnimationBindings(L);
        RegisterGUIBindings(L);
        RegisterAudioBindings(L);
        RegisterEntitiesBindings(L);
    }
}
