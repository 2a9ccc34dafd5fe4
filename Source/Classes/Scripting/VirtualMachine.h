// The engine's main Lua state and the helpers that work on it.
#pragma once
#include <memory>
#include <string>

#include "Core/Object.h"

struct lua_State;

namespace Korvelund
{
    namespace Core
    {
        // The script virtual machine object held by the engine; the Lua state itself is
        // made on first use by GetLuaState.
        class VirtualMachine : public Object
        {
        public:
            VirtualMachine();
            ~VirtualMachine() override;
        };

        // Registers the whole script API in a state.
        void InitLuaBindings(lua_State* L);
    }

    // The main Lua state, made (with every binding) on first use.
    lua_State* GetLuaState();
    // The main Lua state, or null when it has not been made.
    lua_State* FindLuaState();
    // Releases the Lua references that other threads dropped (the event pump calls it).
    void PollLuaState();
    // Closes the main state; references still held become inert.
    void CloseLuaState();

    // The stack top of the main state.
    int GetLuaStackSize();
    // Pops the main state's stack down to size; "Stack size error." when it is shorter.
    void SetLuaStackSize(int size);
    void LuaGetGlobal(const std::string& name);
    void LuaGetField(const std::string& name, int index);
    bool LuaIsTable(int index);
    bool LuaIsFunction(int index);

    // Runs a script file in the main state. On failure gives false and the error
    // message with its traceback.
    bool RunScript(const std::string& path, std::string* error = nullptr);
    // Runs a chunk of Lua text in the main state.
    bool RunString(const std::string& code, const std::string& chunkname, std::string* error = nullptr);
}
