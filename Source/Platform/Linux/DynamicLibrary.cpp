/*
 * Wraps dlopen, dlsym and dlclose: opening resolves all symbols at once and keeps them out of the
 * global scope, a failure gives null and a text, and the other two accept that null.
 */
#include "Platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace Korvelund::Platform
{
    void* OpenLibrary(const std::string& path, std::string& error)
    {
        dlerror();
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
        {
            const char* text = dlerror();
            error = text ? text : "unknown error";
        }
        return library;
    }

    void* LibrarySymbol(void* library, const std::string& name)
    {
        if (!library) return nullptr;
        return dlsym(library, name.c_str());
    }

    void CloseLibrary(void* library)
    {
        if (library) dlclose(library);
    }
}
