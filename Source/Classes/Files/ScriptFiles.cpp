#include "Files/ScriptFiles.h"

#include <mutex>
#include <set>

#include "Core/ModuleState.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"
#include "Scripting/VirtualMachine.h"

namespace Korvelund
{
    namespace
    {
        struct ImportedScripts
        {
            std::mutex mutex;
            std::set<std::u16string> paths;
        };
    }

    bool ImportScript(const WString& path)
    {
        const WString real = RealPath(path);
        if (real.empty()) return false;
        {
            auto& imported = *Core::ModuleState<ImportedScripts>();
            std::lock_guard lock(imported.mutex);
            // Marked before it runs: a script that imports itself runs once.
            if (!imported.paths.insert(real).second) return true;
        }
        String code = LoadString(real);
        if (code.empty() && FileType(real) != 1)
        {
            ReportLuaError("Error: Failed to import script \"" + real.ToUtf8String() + "\"");
            return false;
        }
        std::string error;
        if (!RunString(code, "@" + std::string(real.ToUtf8String()), &error))
        {
            ReportLuaError(error);
            return false;
        }
        return true;
    }

    void RunScriptFolder(const WString& folder)
    {
        for (const WString& name : LoadDir(folder))
        {
            const WString path = folder + u"/" + name;
            const int kind = FileType(path);
            if (kind == 1 && ExtractExt(path).Lower() == u"lua")
                ImportScript(path);
            else if (kind == 2)
                RunScriptFolder(path);
        }
    }
}
