// korvelund: starts the engine's virtual machine and runs a Lua script.
//   korvelund [script.lua [arguments...]]   (default: Samples/Main.lua)
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

namespace
{
    bool Exists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    std::string DefaultScript()
    {
        const std::string local = "Samples/Main.lua";
        if (Exists(local)) return local;
        return std::string(KORVELUND_SOURCE_DIR) + "/Samples/Main.lua";
    }
}

int main(int argc, char** argv)
{
    using namespace Korvelund;
    std::string script = argc > 1 ? argv[1] : DefaultScript();

    lua_State* L = GetLuaState();
    // The script's own folder is searched by require.
    std::string folder = ".";
    if (auto slash = script.find_last_of('/'); slash != std::string::npos) folder = script.substr(0, slash);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "path");
    std::string path = folder + "/?.lua;" + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
    lua_pop(L, 1);
    lua_pushstring(L, path.c_str());
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
    // The script's arguments, as the standalone interpreter gives them.
    lua_createtable(L, argc, 1);
    for (int i = 0; i < argc; ++i)
    {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - 1);
    }
    lua_setglobal(L, "arg");

    std::string error;
    bool ok = RunScript(script, &error);
    std::fflush(stdout);
    if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
    CloseLuaState();
    return ok ? 0 : 1;
}
