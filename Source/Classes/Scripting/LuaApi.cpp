#include "Scripting/LuaApi.h"

#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

namespace Korvelund
{
    std::string LuaApiReference(std::vector<std::string>* missing)
    {
        Lua::State L;
        std::vector<std::string> bare;
        lua_pushglobaltable(L);
        lua_pushnil(L);
        while (lua_next(L, -2) != 0)
        {
            lua_pop(L, 1);
            if (lua_type(L, -1) == LUA_TSTRING) bare.emplace_back(lua_tostring(L, -1));
        }
        lua_pop(L, 1);
        Lua::ApiRecord record;
        Lua::RecordApi(L, &record);
        Core::InitLuaBindings(L);
        Lua::RecordApi(L, nullptr);
        std::string text = "# Lua API reference\n\n"
                           "Every global, class table, method, property and constant the engine registers for scripts,\n"
                           "listed from the engine's own record of its bindings. Do not edit it: `";
        text += LuaApiCommand;
        text += "`\n(the runner's `--lua-api` option) writes it anew.\n\n"
                "## What scripts cannot do yet\n\n"
                "Scripts open windows, draw GUIs in them, load, convert and save images, textures, materials,\n"
                "meshes, fonts and sounds, play sounds, read and write files, packages, JSON and tables, and run\n"
                "timers, processes and downloads. There are no worlds, entities, cameras or lights yet, so a\n"
                "script cannot draw meshes, tiles or a scene: a mesh, a tile or a material is made and uploaded,\n"
                "but nothing renders it until worlds and cameras exist. Physics, navigation, networking, VR and\n"
                "Steam are not there either.\n\n"
                "## Tasks\n\n"
                "Short scripts in `Samples/Tasks/` (run one with `Scripts/run Samples/Tasks/Window.lua`; the\n"
                "tests run each):\n\n"
                "- [A window with its event loop](../Samples/Tasks/Window.lua): `CreateWindow`, `WaitEvent`,\n"
                "  `EVENT_WINDOWCLOSE`, `CreateTimer`.\n"
                "- [An image shown scaled](../Samples/Tasks/Image.lua): `CreatePixmap`, `WritePixel`,\n"
                "  `CreateInterface`, `CreatePanel`, `SetPixmap` with `PIXMAP_STRETCH`.\n"
                "- [A button that changes a label](../Samples/Tasks/Button.lua): `CreateButton`, `CreateLabel`,\n"
                "  `EVENT_WIDGETACTION`, `SetText`.\n"
                "- [A sound played, and its length](../Samples/Tasks/Sound.lua): `WriteFile`, `LoadSound`,\n"
                "  `Length`, `Play`.\n"
                "- [A file read](../Samples/Tasks/ReadFile.lua): `ReadFile`, `ReadLine`, `Eof`, `LoadString`.\n\n"
                "## Reading the entries\n\n"
                "Argument forms are listed in the order they are tried: `[T]` is an optional argument, `{T}` a\n"
                "sequence table, `...` any further arguments, `-> T` the result; a class's name stands for its\n"
                "objects, which also have the members of their bases. Under the forms, the arguments' names\n"
                "(`[name]` optional) and what the entry does, with its defaults and what a failure gives, and\n"
                "the constants it takes.\n";
        text += Lua::ApiMarkdown(L, record, bare, missing);
        return text;
    }
}
