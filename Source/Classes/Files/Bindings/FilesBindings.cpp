#include "Files/Bindings/FilesBindings.h"

#include "Files/Console.h"
#include "Files/Dialogs.h"
#include "Files/FileSystem.h"
#include "Files/FileSystemWatcher.h"
#include "Files/MessageBox.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Shell.h"
#include "Files/Stream.h"
#include "Files/StreamBuffer.h"
#include "Files/TableFiles.h"
#include "Files/Web.h"

namespace Korvelund
{
    // Later registrations win: the path globals replace the narrow ExtractExt, StripExt and
    // StripDir that come with Stream.
    void RegisterFilesBindings(lua_State* L)
    {
        Stream::BindClass(L);
        StreamBuffer::BindClass(L);
        BindConsole(L);
        BindMessageBoxes(L);
        BindDialogs(L);
        BindPathFunctions(L);
        Package::BindClass(L);
        BindFileFunctions(L);
        FileSystemWatcher::BindClass(L);
        BindTableFiles(L);
        BindShellFunctions(L);
        BindWebFunctions(L);
    }
}
