// The bytes a loader hands on (to a plug-in, to a decoder that wants them all at once): those of
// the stream from its position to the end.
#pragma once
#include <memory>

namespace Korvelund
{
    class Buffer;
    class Stream;
}

namespace Korvelund::Core
{
    // A BufferStream's bytes are shared as a static view of its buffer (which the view keeps
    // alive); any other stream's are read into a new buffer. Null when the bytes cannot all be had.
    std::shared_ptr<Buffer> LoaderInput(const std::shared_ptr<Stream>& stream);
}
