// A stream whose bytes live in a Buffer; writing past the end grows the buffer.
#pragma once
#include <memory>

#include "Core/Buffer.h"
#include "Files/Stream.h"

namespace Korvelund
{
    class BufferStream : public Stream
    {
    public:
        // Readable and writable, without a buffer.
        BufferStream();
        ~BufferStream() override;

        std::uint64_t GetPosition() override;
        // "BufferStream overrun error." past the end; the end itself is allowed.
        void Seek(std::uint64_t position) override;
        std::uint64_t GetSize() override;
        bool Eof() override;
        // Lets the buffer go; the position stays.
        void Close() override;
        // The zero bytes in one step: the buffer grows once (raising its own error when the size
        // cannot be had).
        bool Align(int n) override;
        // Copies what is left when fewer than n bytes remain.
        std::uint64_t Read(void* destination, std::uint64_t n) override;
        std::uint64_t Write(const void* source, std::uint64_t n) override;
        // Stream's line rule, scanning the buffer's memory in place when it has a block.
        String ReadLine() override;
        using Stream::Read;
        using Stream::Write;

        // Replaces data (as scripts do); refuses a buffer that reads through this stream or
        // through too many windows (CheckWindowChain).
        void SetData(std::shared_ptr<Buffer> buffer);

    protected:
        std::uint64_t bufferposition = 0;

    public:
        std::shared_ptr<Buffer> data;
    };

    // A stream at position 0 over the buffer (a new empty one when null); raises for a buffer
    // under too many windows.
    std::shared_ptr<BufferStream> CreateBufferStream(std::shared_ptr<Buffer> buffer = nullptr, const WString& path = WString());
}
