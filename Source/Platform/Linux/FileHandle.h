// What the Linux services share about a file handle of FileSystem.h.
#pragma once

namespace Korvelund::Platform
{
    struct File;

    // The handle's descriptor; -1 when it has none.
    int FileDescriptor(File* file);
}
