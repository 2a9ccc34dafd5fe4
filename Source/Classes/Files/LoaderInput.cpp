/*
 * Gives a loader the rest of a stream as one buffer, sharing memory where it can and reading
 * otherwise.
 */
#include "Files/LoaderInput.h"

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "Files/Stream.h"

namespace Korvelund::Core
{
    std::shared_ptr<Buffer> LoaderInput(const std::shared_ptr<Stream>& stream)
    {
        if (!stream) return nullptr;
        std::uint64_t position = stream->GetPosition(), size = stream->GetSize();
        // A position past the end counts as nothing left: size 10 and position 12 give 0, where
        // the unsigned subtraction would wrap.
        std::uint64_t n = size > position ? size - position : 0;
        if (auto memory = std::dynamic_pointer_cast<BufferStream>(stream))
        {
            auto& data = memory->data;
            if (!data) return n == 0 ? CreateBuffer(0) : nullptr;
            if (data->GetSize() < position + n) return nullptr;
            // A view that keeps the stream's buffer alive.
            if (n == 0) return CreateBuffer(0);
            return CreateStaticBuffer(data->Data() + position, n, data);
        }
        auto buffer = CreateBuffer(n);
        // A short read gives null and not a partly filled buffer.
        if (n != 0 && stream->Read(buffer->Data(), n) != n) return nullptr;
        return buffer;
    }
}
