#include <vector>

#include "Files/Stream.h"
#include "Graphics/Codecs/ImageFile.h"
#include "Graphics/Pixmap.h"

namespace Korvelund
{
    bool Pixmap::Save(std::shared_ptr<Stream> stream, const WString& extension)
    {
        if (!stream) return false;
        std::vector<std::uint8_t> file;
        if (!Codecs::EncodeImageFile(*this, extension, file)) return false;
        // One write, only after a successful encode.
        return stream->TryWrite(file.data(), file.size());
    }
}
