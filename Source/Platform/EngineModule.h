// Parts of the engine with heavy dependencies (image codecs, web transfers, SDL2) are shared
// modules, libkorvelund-<name>.so, loaded the first time a program uses them, so that a
// program that never does never loads their libraries. A module exports one C function,
// "KorvelundModule_<name>", that gives its table of entry points (a struct both sides share).
#pragma once
#include <string>

namespace Korvelund::Platform
{
    // The module's table, the module loaded now when it is its first use; null when it cannot
    // be loaded, with the reason in error. Looked for in $KORVELUND_MODULE_DIR, then the build
    // tree's modules folder, then the installed one (<libdir>/korvelund). Never unloaded.
    const void* EngineModule(const char* name, std::string& error);

    template <class Table> const Table* EngineModuleTable(const char* name, std::string& error)
    {
        return static_cast<const Table*>(EngineModule(name, error));
    }
}

// Defines a module's entry point, giving its table.
#define KORVELUND_ENGINE_MODULE(name, table) \
    extern "C" __attribute__((visibility("default"))) const void* KorvelundModule_##name() { return &(table); }
