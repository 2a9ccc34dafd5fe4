// Changing the file system: folders, files, renames, copies, the hidden attribute, times and
// permission modes. They act on the disk; their tests and listings go through FileType and
// LoadDir, so IO systems and packages take part there.
#pragma once
#include <cstdint>

#include "Core/WString.h"

struct lua_State;

namespace Korvelund
{
    // True when the folder exists afterwards; recursive creates the missing parents.
    bool CreateDir(const WString& path, bool recursive = false);
    // Removes a folder; recursive first deletes what it holds. Symbolic links inside are
    // removed as links: nothing they point to is touched.
    bool DeleteDir(const WString& path, bool recursive = false);
    // Why DeleteDir of the path (not recursive) fails: no folder there, a file, content left,
    // entries of a loaded package, or the system's text.
    String DeleteDirFailure(const WString& path);
    // Removes a file (or a symbolic link); never a folder.
    bool DeleteFile(const WString& path);
    // Renames or moves; never replaces an existing file or folder.
    bool RenameFile(const WString& from, const WString& to);
    // The same with the paths only cleaned (relative ones stay relative to the working directory).
    bool RenamePath(const WString& from, const WString& to);
    // Copies the bytes and the permission mode. A URL source is downloaded. The same file
    // as source and destination raises a runtime error.
    bool CopyFile(const WString& source, const WString& destination);
    // Copies the folder's files; recursive also its folders (symbolic links to folders are
    // skipped, and so is the destination when it lies inside the source).
    bool CopyDir(const WString& source, const WString& destination, bool recursive = false);

    // A missing path reads as hidden.
    bool FileHidden(const WString& path);
    bool HideFile(const WString& path);
    bool ShowFile(const WString& path);

    // Sets the modification time (seconds since 1970-01-01 UTC); the access time stays.
    bool SetFileTime(const WString& path, std::int64_t time);
    // The file-type and permission bits; -1 when the query fails.
    int GetFileMode(const WString& path);
    bool SetFileMode(const WString& path, int mode);

    // The file operation globals for scripts.
    void BindFileOperations(lua_State* L);
}
