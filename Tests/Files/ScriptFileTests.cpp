// Importing script files once and running script folders.
#include <string>

#include "Core/WString.h"
#include "Files/ScriptFiles.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"
#include "TempFolder.h"

using namespace Korvelund;

namespace
{
    class ScriptFileTest : public KorvelundTest::TempFolderTest
    {
    protected:
        std::string Global(const char* name)
        {
            // Reads the global as text. luaL_tolstring pushes its string on top of the value, so
            // two slots are popped, and v takes its copy before the pop because the pointer is
            // only good while that string is on the stack.
            lua_State* L = GetLuaState();
            lua_getglobal(L, name);
            std::string v = luaL_tolstring(L, -1, nullptr);
            lua_pop(L, 2);
            return v;
        }
        void Run(const std::string& code) { ASSERT_TRUE(RunString(code, "test")); }
    };
}

TEST_F(ScriptFileTest, AScriptIsImportedOnceByItsRealPath)
{
    Run("imports = 0");
    Put("a.lua", "imports = imports + 1");
    EXPECT_TRUE(ImportScript(WString(Abs("a.lua"))));
    EXPECT_TRUE(ImportScript(WString("a.lua")));         // the same real path
    EXPECT_TRUE(ImportScript(WString("./sub/../a.lua"))); // and again
    // The count stays an integer, 0 + 1, so its text is "1". A second run through any of the three
    // spellings would give "2".
    EXPECT_EQ(Global("imports"), "1");

    Put("broken.lua", "this is not lua");
    EXPECT_FALSE(ImportScript(WString("broken.lua")));
    EXPECT_FALSE(ImportScript(WString("missing.lua")));
    Put("fails.lua", "error('at run time')");
    EXPECT_FALSE(ImportScript(WString("fails.lua")));
}

TEST_F(ScriptFileTest, AScriptFolderRunsItsLuaFilesAndSubfoldersInListingOrder)
{
    Run("order = ''");
    // b.lua is written before a.lua, so an "ab" start can't come from creation order. The sub
    // folder's 'd' falls between c.LUA and z.lua, which shows that folders take their place among
    // the files.
    Put("scripts/b.lua", "order = order .. 'b'");
    Put("scripts/a.lua", "order = order .. 'a'");
    Put("scripts/c.LUA", "order = order .. 'c'");
    Put("scripts/notes.txt", "order = order .. 'x'");
    Put("scripts/sub/d.lua", "order = order .. 'd'");
    Put("scripts/z.lua", "order = order .. 'z'");
    RunScriptFolder(WString("scripts"));
    EXPECT_EQ(Global("order"), "abcdz");
    // Imported files are not run again.
    RunScriptFolder(WString("scripts"));
    EXPECT_EQ(Global("order"), "abcdz");
}
