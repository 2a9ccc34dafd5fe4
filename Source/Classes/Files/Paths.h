// Path text: the canonical absolute form, its parts, the current directory, the running
// program's location and the user's special folders.
// Paths use "/" as separator; a path is absolute when it begins with "/", and "\\" reads as "/".
#pragma once
#include <string>
#include <vector>

#include "Core/String.h"
#include "Core/WString.h"

struct lua_State;

namespace Korvelund
{
    enum PathKind : int
    {
        PATH_DESKTOP = 0,
        PATH_DOCUMENTS = 1,
        PATH_PROGRAMDATA = 2,
        PATH_LOCALAPPDATA = 3,
    };

    // True for text that begins with "http://", "https://" or "ftp://" (case-sensitive).
    bool IsUrl(const WString& path);
    // True when the path (with "\\" read as "/") begins with "/".
    bool IsAbsolutePath(const WString& path);
    bool IsAbsolutePath(const std::string& path);

    // The absolute form without ".", ".." or doubled separators and without a trailing "/"
    // ("/" itself stays "/"). URLs come back unchanged; a path that climbs above the root,
    // or a relative one while the current directory is unknown, gives the empty string.
    WString RealPath(const WString& path);
    // Separators only: "\\" becomes "/" and one trailing "/" goes (unless the text is "/").
    WString FixPath(const WString& path);
    std::string FixPath(const String& path);
    // The path with the base (the current directory when empty) and the "/" after it taken off
    // the front; a path outside the base keeps its absolute form.
    WString RelativePath(const WString& path, const WString& base = WString());

    // The current-directory override when one is set (a URL), else the working directory.
    WString CurrentDir();
    // A URL becomes the override; any other path clears it, then changes the working directory
    // (a relative one resolved against the working directory).
    bool ChangeDir(const WString& path);

    // The engine's data folders that exist, in the order they are searched: the build's Data/,
    // then the installed share/Korvelund; $KORVELUND_DATA_DIR, when set, replaces both.
    std::vector<WString> EngineDataDirs();
    // The first file of that relative path in the engine's data folders; empty when none has it
    // (or the path is absolute, a URL, or climbs out of the folder).
    WString EngineDataPath(const WString& path);
    // The path below the engine's data folder that holds the file; empty when none does.
    WString EngineDataRelative(const WString& path);

    // The running program's folder and full file name.
    WString AppDir();
    WString AppPath();

    // A special folder: desktop and documents from the XDG user directories, program data from
    // $XDG_DATA_HOME (default ~/.local/share), local application data from $XDG_STATE_HOME
    // (default ~/.local/state); the last two are created when missing. Empty for other kinds.
    WString GetPath(int kind);

    WString ExtractDir(const WString& path);
    String ExtractDir(const std::string& path);
    WString ExtractExt(const WString& path);
    String ExtractExt(const std::string& path);
    WString StripDir(const WString& path);
    String StripDir(const std::string& path);
    WString StripExt(const WString& path);
    std::string StripExt(const std::string& path);
    WString StripAll(const WString& path);
    String StripAll(const std::string& path);

    // The path as the operating system takes it (UTF-8).
    std::string ToNativePath(const WString& path);

    // The path globals and PATH_ constants for scripts.
    void BindPathFunctions(lua_State* L);
}
