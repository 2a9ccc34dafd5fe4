// Constants of the engine's own model file, shared by its reader and its writer.
#pragma once
#include <cstddef>

namespace Korvelund::Core
{
    // The 11 characters and their zero byte that open every file.
    inline constexpr char NativeModelHeader[] = "Morva Model";
    inline constexpr std::size_t NativeModelHeaderSize = 12;
    static_assert(sizeof(NativeModelHeader) == NativeModelHeaderSize);
    // The version the writer stores.
    inline constexpr int NativeModelVersion = 304;
    // The mesh record's vertex stride field: a check value, not the vertex record's size.
    inline constexpr int NativeModelVertexStride = 88;
}
