// A Buffer whose bytes are a window (start and length) of a Stream: every access seeks the
// stream there, transfers, and puts the stream's position back. A window of a memory stream
// over another window reads through both; such chains are bounded and never reach themselves.
#pragma once
#include <memory>

#include "Core/Buffer.h"
#include "Files/Stream.h"

namespace Korvelund
{
    // The most windows one access may pass through (a window of a memory stream whose buffer
    // is a window of another memory stream, and so on).
    constexpr int MaxWindowDepth = 64;

    class StreamBuffer : public Buffer
    {
    public:
        StreamBuffer() = default;
        StreamBuffer(std::shared_ptr<Stream> stream, std::uint64_t offset, std::uint64_t length);
        ~StreamBuffer() override;

        void PokeMem(std::uint64_t offset, const void* source, std::uint64_t length) override;
        void PeekMem(std::uint64_t offset, void* destination, std::uint64_t length) const override;
        // Null: the bytes have no memory block.
        std::uint8_t* Data() override;
        // Writes zeros over the window; the stream is left after it.
        void Clear() override;
        // The window never changes length: true only for its own length.
        bool Resize(std::uint64_t n) override;
        void CopyTo(std::uint64_t offset, std::shared_ptr<Buffer> destination, std::uint64_t destinationoffset,
                    std::uint64_t length) override;
        bool Save(const WString& path) override;

        const std::shared_ptr<Stream>& GetStream() const { return stream; }

        // "StreamBufferClass" and "CreateStreamBuffer".
        static void BindClass(lua_State* L);
        std::uint64_t GetOffset() const { return offset; }

    protected:
        std::shared_ptr<Stream> stream;
        std::uint64_t offset = 0;
    };

    // A window over the whole stream; null for a null or empty stream. Raises when the window
    // would lie under more than MaxWindowDepth windows.
    std::shared_ptr<StreamBuffer> CreateStreamBuffer(std::shared_ptr<Stream> stream);
    // Null for a null or empty stream, a length of 0, or a window that runs past the stream's end.
    std::shared_ptr<StreamBuffer> CreateStreamBuffer(std::shared_ptr<Stream> stream, std::uint64_t offset, std::uint64_t length);

    // Raises when reading the buffer would pass through the reader itself ("A stream cannot
    // read through a window of itself.") or through more than MaxWindowDepth windows. A null
    // reader checks the depth only.
    void CheckWindowChain(const Buffer* buffer, const Stream* reader);
    // Lets a link of a window chain go (a window's stream, a memory stream's buffer). A long
    // chain whose last holder this was is destroyed one link after another, not nested.
    void ReleaseWindowLink(std::shared_ptr<Object> link);
}
