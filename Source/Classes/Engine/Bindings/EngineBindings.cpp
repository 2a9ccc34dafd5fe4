#include "Engine/Bindings/EngineBindings.h"

#include "Engine/Plugin.h"
#include "Engine/Process.h"
#include "Engine/Timer.h"

namespace Korvelund
{
    void RegisterEngineBindings(lua_State* L)
    {
        Timer::BindClass(L);
        Process::BindClass(L);
        Core::Plugin::BindClass(L);
    }
}
