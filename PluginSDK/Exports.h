// The entry points a plug-in library may export, as the engine calls them. Every one is
// optional. Strings are null-terminated UTF-16; memory a plug-in returns stays valid until
// the context it was made for is released.
#pragma once
#include <cstdint>

// Marks a plug-in's entry point: C linkage, visible outside the library.
#define KORVELUND_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace Korvelund::PluginSDK
{
    // Inside extern "C" the function types have C linkage too, as the exported functions do. A C
    // symbol carries no parameter types, so a changed signature here is not caught when a plug-in
    // built against the old one is loaded. Two opaque pointers link the calls: the result of
    // CreateContextFunction is the context of the load, save and filter calls until
    // FreeContextFunction, and the result of LoadPackageFunction is the handle of the stream,
    // folder and file calls until FreePackageFunction. Functions that return a block report its
    // length through outsize. FilterMeshFunction takes its arrays by address, so they can be
    // replaced.
    extern "C"
    {
        using GetPluginInfoFunction = int (*)(char* buffer, int capacity);
        using CreateContextFunction = void* (*)();
        using FreeContextFunction = void (*)(void* context);
        using LoadModelFunction = void* (*)(void* context, const void* data, std::uint64_t size, const char16_t* path,
                                            std::uint64_t* outsize);
        using SaveModelFunction = void* (*)(void* context, const void* text, std::uint64_t textsize, const void* data,
                                            std::uint64_t datasize, const char16_t* path, std::uint64_t* outsize, int flags);
        using LoadTextureFunction = void* (*)(void* context, const void* data, std::uint64_t size, const char16_t* path,
                                              std::uint64_t* outsize);
        using SaveTextureFunction = void* (*)(void* context, const char16_t* extension, int type, int width, int height,
                                              int format, const void* const* leveldata, const int* levelsizes,
                                              int levelcount, int layers, std::uint64_t* outsize, int flags);
        using LoadMaterialFunction = void* (*)(void* context, const void* data, std::uint64_t size, const char16_t* path,
                                               std::uint64_t* outsize);
        using ConvertPixmapFunction = int (*)(int width, int height, int sourceformat, const void* source,
                                              std::uint64_t sourcesize, int targetformat, void* target,
                                              std::uint64_t targetsize);
        using FilterMeshFunction = int (*)(void* context, const char* filter, void* reserved, void** vertices,
                                           int* vertexcount, std::uint32_t** indices, int* indexcount,
                                           int verticesperprimitive);
        using LoadPackageFunction = void* (*)(const char16_t* path);
        using PackageValidFunction = int (*)(const char16_t* path);
        using ReadStreamFunction = int (*)(void* handle, const char16_t* name, void* buffer, std::uint64_t size);
        using WriteStreamFunction = int (*)(void* handle, const char16_t* name, const void* data, std::uint64_t size);
        using FreePackageFunction = void (*)(void* handle);
        using LoadDirFunction = int (*)(void* handle, const char16_t* folder, int flags);
        using ListFilesFunction = int (*)(void* handle);
        using GetLoadedFileFunction = const char16_t* (*)(void* handle, int index);
        using FileTypeFunction = int (*)(void* handle, const char16_t* name);
        using FileSizeFunction = int (*)(void* handle, const char16_t* name);
        using SetFunctionPointerFunction = void (*)(const char* name, void* function);
    }
}
