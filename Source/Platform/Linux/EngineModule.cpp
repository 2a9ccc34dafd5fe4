/*
 * Finds a module's shared library by its name, opens it and calls its entry function for a table
 * of pointers. EngineModule is the way in: under a lock it looks the name up in a map and runs
 * Load just for a name it has not seen. Failures are kept as well, so a module that was missing
 * once stays missing until the program restarts. Libraries are not closed again.
 */
#include "Platform/EngineModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

// What the modules use of the engine, listed by the build (cmake/ModuleNeeds.cmake).
extern "C" const void* const korvelund_module_needs[];

namespace Korvelund::Platform
{
    namespace
    {
        // Named here, so that a program that can load modules also has what they need.
        [[gnu::used]] const void* const* const moduleneeds = korvelund_module_needs;

        struct Loaded
        {
            const void* table = nullptr;
            std::string error;
        };

        Loaded Load(const std::string& name)
        {
            Loaded result;
            std::string folders[3];
            // The folders are tried in this order, the environment's first, so it can override
            // those built in.
            if (const char* dir = std::getenv("KORVELUND_MODULE_DIR"); dir && *dir) folders[0] = dir;
#ifdef KORVELUND_MODULE_BUILD_DIR
            folders[1] = KORVELUND_MODULE_BUILD_DIR;
#endif
#ifdef KORVELUND_MODULE_INSTALL_DIR
            folders[2] = KORVELUND_MODULE_INSTALL_DIR;
#endif
            const std::string file = "libkorvelund-" + name + ".so";
            for (const auto& folder : folders)
            {
                if (folder.empty()) continue;
                const std::string path = folder + "/" + file;
                if (::access(path.c_str(), R_OK) != 0) continue;
                dlerror();
                void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
                if (!library)
                {
                    const char* text = dlerror();
                    result.error = path + ": " + (text ? text : "unknown error");
                    // A file that is found but does not load ends the search, so a broken module
                    // is reported and not hidden by another copy further on.
                    return result;
                }
                using Entry = const void* (*)();
                // The name is part of the symbol too: "foo" means libkorvelund-foo.so with
                // KorvelundModule_foo.
                auto entry = reinterpret_cast<Entry>(dlsym(library, ("KorvelundModule_" + name).c_str()));
                if (!entry)
                {
                    result.error = path + ": no entry point";
                    return result;
                }
                result.table = entry();
                return result;
            }
            result.error = file + " was not found (set KORVELUND_MODULE_DIR to its folder)";
            return result;
        }
    }

    const void* EngineModule(const char* name, std::string& error)
    {
        static std::mutex mutex;
        static std::map<std::string, Loaded> modules;
        // Held while loading, so a second thread waits for the result. A module's entry function
        // must not call EngineModule, as the mutex is not recursive.
        std::lock_guard lock(mutex);
        auto it = modules.find(name);
        if (it == modules.end()) it = modules.emplace(name, Load(name)).first;
        error = it->second.error;
        return it->second.table;
    }
}
