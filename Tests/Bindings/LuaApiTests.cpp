// The script API reference: Docs/LuaAPI.md is what the engine's bindings register now, and the
// record behind it knows the forms of every function.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Scripting/LuaApi.h"

namespace
{
    std::string DocumentText()
    {
        std::ifstream in(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Docs/LuaAPI.md", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
}

TEST(LuaApiReference, DocsLuaAPIIsUpToDate)
{
    const std::string made = Korvelund::LuaApiReference();
    const std::string kept = DocumentText();
    if (made == kept) return;
    // The first line that differs, to show what changed.
    std::size_t at = 0;
    while (at < made.size() && at < kept.size() && made[at] == kept[at]) ++at;
    const std::size_t line = made.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t start = line == std::string::npos ? 0 : line + 1;
    ADD_FAILURE() << "Docs/LuaAPI.md is out of date: run `" << Korvelund::LuaApiCommand
                  << "` (or `build/korvelund --lua-api Docs/LuaAPI.md`) and commit the file.\n"
                  << "First difference, now:  " << made.substr(start, made.find('\n', at) - start) << "\n"
                  << "in the file: " << kept.substr(start, kept.find('\n', at) - start);
}

TEST(LuaApiReference, EveryFunctionIsRegisteredWithItsForms)
{
    // A function set with the plain Lua API has no recorded forms: bind it through the binding
    // layer (Lua::SetGlobal, Lua::Class), so that scripts' users can read its forms.
    const std::string made = Korvelund::LuaApiReference();
    std::size_t at = 0;
    while ((at = made.find("forms are not recorded", at)) != std::string::npos)
    {
        const std::size_t start = made.rfind('\n', at) + 1;
        ADD_FAILURE() << made.substr(start, made.find('\n', at) - start);
        ++at;
    }
    // Names from every layer of the bindings are there.
    for (const char* name : {"### ObjectClass", "- `Vec3(", "### PixmapClass", "### WindowClass", "### WidgetClass",
                             "- `CreateButton(", "- `EVENT_", "- `Print("})
        EXPECT_NE(made.find(name), std::string::npos) << name;
}

// Every entry of the reference has its text (the arguments' names and what it does), kept in
// its module's documentation table (Scripting/Binding/ApiDocs.h).
TEST(LuaApiReference, EveryEntryHasItsText)
{
    std::vector<std::string> missing;
    Korvelund::LuaApiReference(&missing);
    for (const auto& key : missing) ADD_FAILURE() << key << " has no text: add it to its module's documentation table";
}
