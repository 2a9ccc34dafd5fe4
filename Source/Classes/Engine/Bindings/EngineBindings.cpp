#include "Engine/Bindings/EngineBindings.h"

#include "Engine/Timer.h"

namespace Korvelund
{
    void RegisterEngineBindings(lua_State* L) { Timer::BindClass(L); }
}
