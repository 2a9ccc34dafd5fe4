// korvelund: starts the engine and its virtual machine and runs a Lua script.
//   korvelund [script.lua [arguments...]]   (default: Samples/Main.lua)
//   korvelund --lua-api FILE                writes the script API reference (Docs/LuaAPI.md)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "Engine/GameEngine.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/LuaApi.h"
#include "Scripting/ScriptServices.h"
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

    int WriteLuaApi(const char* path)
    {
        const std::string text = Korvelund::LuaApiReference();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
        {
            std::fprintf(stderr, "Error: Failed to write \"%s\"\n", path);
            return 1;
        }
        return 0;
    }
}

int main(int argc, char** argv)
{
    using namespace Korvelund;
    if (argc > 1 && std::strcmp(argv[1], "--lua-api") == 0)
    {
        if (argc != 3)
        {
            std::fprintf(stderr, "usage: korvelund --lua-api FILE\n");
            return 2;
        }
        return WriteLuaApi(argv[2]);
    }
    std::string script = argc > 1 ? argv[1] : DefaultScript();

    // The engine first: its settings (Korvelund.json of the start folder) are read, and a
    // malformed file reported, before the script runs.
    Core::GameEngine::Get();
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
    // An error that a hook or callback raised was reported where it happened; it still fails the run.
    const std::size_t uncaught = UncaughtScriptErrors();
    if (ok && uncaught > 0)
        std::fprintf(stderr, "Error: %zu script error%s reached no handler\n", uncaught, uncaught == 1 ? "" : "s");
    return ok && uncaught == 0 ? 0 : 1;
}
