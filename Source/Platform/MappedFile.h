// A file's bytes mapped into memory: read without a copy, the pages coming from the system's
// file cache as they are first touched.
#pragma once
#include <cstdint>

namespace Korvelund::Platform
{
    struct File;

    // A mapping of the first bytes of a file, private to the process: writes to its memory
    // are copied on write and never reach the file.
    struct FileMapping;

    // Maps the first length bytes of the open file (1 or more). Only what the file holds now
    // is mapped: null (and nothing changes) when the file is shorter, is not a regular file,
    // cannot be mapped, or too many mappings are live. Pages that the file loses while mapped
    // (another program truncating it) read as zero bytes from then on instead of faulting.
    FileMapping* MapFile(File* file, std::uint64_t length);
    std::uint8_t* MappedBytes(FileMapping* mapping);
    std::uint64_t MappedLength(const FileMapping* mapping);
    // True once pages of the mapping were lost from the file and replaced with zero bytes.
    bool MappingLost(const FileMapping* mapping);
    // Unmaps it; any thread may, once nothing reads its memory any more.
    void UnmapFile(FileMapping* mapping);
}
