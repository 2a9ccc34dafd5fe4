// Running script files through the file functions (so scripts in packages run too).
#pragma once
#include "Core/WString.h"

namespace Korvelund
{
    // Runs the script file once in the main Lua state: a file whose real path was imported
    // before is skipped (true). False when it cannot be read or its chunk fails; the error
    // then goes to ReportLuaError.
    bool ImportScript(const WString& path);

    // Imports every "lua" file below the folder, in LoadDir order, entering subfolders as
    // they are listed.
    void RunScriptFolder(const WString& folder);
}
