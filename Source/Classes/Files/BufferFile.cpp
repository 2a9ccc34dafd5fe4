// Saving a buffer is the file module's: buffers reach the disk only through its streams.
#include "Core/Buffer.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Platform/FileSystem.h"

namespace Korvelund
{
    bool Buffer::Save(const WString& path)
    {
        WString real = RealPath(path);
        auto out = OpenFileStream(real, Platform::FileMode::Write, real);
        if (!out) return false;
        bool written = out->TryWrite(Data(), GetSize());
        // Bytes the disk refused are lost: the save failed, whether at the write or the close.
        return out->TryClose() && written;
    }
}
