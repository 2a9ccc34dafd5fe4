// The engine's one road to file content and file facts. FileType, FileSize, ReadFile and
// LoadDir ask, in order: the first IO systems, the web cache (URLs), the disk, the loaded
// packages (when the package flag is true), the last IO systems. Script files ("lua",
// "luac") are looked for in packages before the disk. Core::FileSources keeps the sources in
// that order (Files/FileSource.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/String.h"
#include "Core/WString.h"

struct lua_State;

namespace Korvelund
{
    class Buffer;
    class Stream;

    // 0 nothing, 1 a file, 2 a folder.
    int FileType(const WString& path, bool usepackages = true);
    // Bytes; 0 when nothing answers, -1 when the disk file was found but its size query failed.
    std::int64_t FileSize(const WString& path, bool usepackages = true);
    // The modification time in seconds since 1970-01-01 UTC (a package entry gives its
    // archive's); 0 when nothing answers.
    std::int64_t FileTime(const WString& path, bool usepackages = true);
    std::shared_ptr<Stream> ReadFile(const WString& path, bool usepackages = true);
    // ReadFile, and the file's FileTime in time: a disk file's from the status its open took,
    // others' by asking FileTime. Time is left alone when nothing could be read.
    std::shared_ptr<Stream> ReadFile(const WString& path, std::int64_t& time, bool usepackages = true);
    // The entry names of a folder from every source, sorted by lower-cased text, then by the
    // exact text; hidden entries included, duplicates kept.
    std::vector<WString> LoadDir(const WString& path, bool usepackages = true);
    // The same names as UTF-8.
    std::vector<std::string> LoadDirUtf8(const WString& path, bool usepackages = true);

    // A disk file created or truncated, for writing only; its path text is the real path.
    std::shared_ptr<Stream> WriteFile(const WString& path);
    // A disk file for reading and writing, created empty when missing.
    std::shared_ptr<Stream> OpenFile(const WString& path);
    // Creates or truncates a disk file.
    bool CreateFile(const WString& path);
    // The file's bytes unchanged (NUL bytes kept); empty when it cannot be read.
    String LoadString(const WString& path);
    // UTF-16 after a byte-order mark, else UTF-8 up to the first zero byte.
    WString LoadWString(const WString& path);

    // The path spelled as the folders list their entries: each component is taken exactly
    // when it exists so, else the first entry equal to it ignoring letter case. Empty when
    // a component does not exist. URLs ("http://", "https://") come back unchanged.
    WString CasedPath(const WString& path);

    // The full path of a file of that name (any letter case) below the current directory;
    // empty when there is none. The index is built on first use and again when the current
    // directory changes; symbolic links to folders are not followed.
    WString FindFile(const WString& name);
    bool RebuildFileIndex();
    void ClearFileIndex();

    // A buffer holding the whole file (through ReadFile); null when it cannot be read.
    std::shared_ptr<Buffer> LoadBuffer(const WString& path, bool usepackages = false);

    // True while a script's call reads files on this thread: restricted packages with a
    // password stay hidden from it.
    bool ScriptFileAccess();

    // Marks the calling thread's file reads as a script's for its lifetime; the previous
    // state comes back when it ends (also by an exception).
    class ScriptFileAccessScope
    {
    public:
        ScriptFileAccessScope();
        ~ScriptFileAccessScope();
        ScriptFileAccessScope(const ScriptFileAccessScope&) = delete;
        ScriptFileAccessScope& operator=(const ScriptFileAccessScope&) = delete;

    private:
        bool previous;
    };

    // The file globals for scripts (after Stream::BindClass).
    void BindFileFunctions(lua_State* L);
}
