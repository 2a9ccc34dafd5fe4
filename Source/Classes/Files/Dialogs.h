// The modal file, folder and colour dialogs. Each blocks the calling thread until the user
// closes it; paths come back with "/" separators. With no dialog program, no display, or
// KORVELUND_NO_DIALOGS=1 every dialog answers as cancelled at once.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "Core/WString.h"

struct lua_State;

namespace Korvelund
{
    // One file type of a filter text.
    struct FileDialogType
    {
        WString name;
        WString pattern; // "*.png;*.jpg"
    };

    // A filter text ("Images:png,jpg;All Files:*") as its file types, in order: groups
    // separated by ";", each a name, ":" and extensions separated by ","; "*" is every file.
    std::vector<FileDialogType> ParseFileFilter(const WString& filter);

    // A file to open, or to save when save is true; filterindex is the 0-based type shown
    // first. A name chosen without any "." gets the first extension of the chosen type.
    // Empty when cancelled.
    WString RequestFile(const WString& title, const WString& path = WString(), const WString& filter = u"All Files:*",
                        int filterindex = 0, bool save = false);
    // Several files to open, without extension completion; empty when cancelled.
    std::vector<WString> RequestFiles(const WString& title, const WString& path, const WString& filter, int filterindex);
    // A folder; empty when cancelled.
    WString RequestDir(const WString& title, const WString& path = WString());
    // A colour starting from red, green and blue (0-255), as red | green << 8 | blue << 16;
    // -1 when cancelled. The 16 custom colours persist between calls.
    int RequestColor(int red, int green, int blue);
    // The custom colours, each red | green << 8 | blue << 16 with alpha 255 in the top byte.
    std::array<std::uint32_t, 16> GetCustomColors();

    // RequestFile (filter index from 1) and RequestDir for scripts.
    void BindDialogs(lua_State* L);
}
