#include "Scripting/VirtualMachine.h"

#include "Core/Failure.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        lua_State* mainState = nullptr;
    }

    namespace Core
    {
        // InitLuaBindings, each module when a script first reaches one of its names (or C++
        // pushes an object of one of its classes); beside it in Bindings/InitLuaBindings.cpp.
        void InitLuaBindingsOnDemand(lua_State* L);

        VirtualMachine::VirtualMachine() = default;
        VirtualMachine::~VirtualMachine() = default;
    }

    lua_State* GetLuaState()
    {
        if (!mainState)
        {
            lua_State* L = Lua::Open();
            mainState = L;
            try
            {
                Core::InitLuaBindingsOnDemand(L);
                // The bindings' tables live as long as the state: the generational collector
                // leaves them alone in its minor collections, so short-lived values (an event
                // per listener call) cost little to collect.
                lua_gc(L, LUA_GCGEN, 0, 0);
            }
            catch (...)
            {
                mainState = nullptr;
                Lua::Close(L);
                throw;
            }
        }
        return mainState;
    }

    lua_State* FindLuaState() { return mainState; }

    void PollLuaState()
    {
        if (mainState) Lua::Poll(mainState);
    }

    void CloseLuaState()
    {
        lua_State* L = mainState;
        mainState = nullptr;
        Lua::Close(L);
    }

    int GetLuaStackSize() { return lua_gettop(GetLuaState()); }

    void SetLuaStackSize(int size)
    {
        lua_State* L = GetLuaState();
        if (size < 0 || lua_gettop(L) < size) Detail::Fail("Stack size error.");
        lua_settop(L, size);
    }

    void LuaGetGlobal(const std::string& name) { lua_getglobal(GetLuaState(), name.c_str()); }

    void LuaGetField(const std::string& name, int index) { lua_getfield(GetLuaState(), index, name.c_str()); }

    bool LuaIsTable(int index) { return lua_istable(GetLuaState(), index); }

    bool LuaIsFunction(int index) { return lua_isfunction(GetLuaState(), index); }

    bool RunScript(const std::string& path, std::string* error)
    {
        auto failure = Lua::DoFile(GetLuaState(), path);
        if (failure && error) *error = *failure;
        return !failure;
    }

    bool RunString(const std::string& code, const std::string& chunkname, std::string* error)
    {
        auto failure = Lua::DoString(GetLuaState(), code, chunkname);
        if (failure && error) *error = *failure;
        return !failure;
    }
}
