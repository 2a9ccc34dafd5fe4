// The script layer's services to the rest of the engine: protected calls that report their
// errors, error reports with their source position, and copies of Lua references.
#pragma once
#include <string>
#include <vector>

#include "Scripting/Binding/Value.h"

namespace Korvelund
{
    // Where a Lua error message says it happened: "file:line: text" or
    // "[string \"chunk\"]:line: text". Empty file and line 0 when it names no place.
    struct LuaErrorSource
    {
        std::string file;
        int line = 0;
    };
    LuaErrorSource ParseLuaErrorSource(const std::string& message);

    // Prints the message and gives the source file and line taken from it.
    LuaErrorSource ReportLuaError(const std::string& message);

    // Calls the function in protected mode with the arguments; its results replace the
    // contents of results. On a Lua error the message (with its traceback) goes to
    // ReportLuaError after "sol: runtime error: " and the answer is false; a nil or closed
    // function reports "Error: attempt to call a nil value".
    bool CallLuaFunction(const Lua::Function& function, const std::vector<Lua::Value>& arguments,
                         std::vector<Lua::Value>& results);

    // Script errors that were reported but reached no script's handler (a failing hook or
    // callback); the runner's exit status counts them.
    void CountUncaughtScriptError();
    std::size_t UncaughtScriptErrors();

    // A new registry reference to the same Lua value (nil for an empty one).
    Lua::Value CopyLuaReference(const Lua::Value& value);

    // True while a script debugger is attached; the engine has no debugger link, so never.
    bool DebuggerConnected();
}
