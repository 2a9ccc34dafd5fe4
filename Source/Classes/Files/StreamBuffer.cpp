#include "Files/StreamBuffer.h"

#include <vector>

#include "Core/Failure.h"
#include "Files/BufferStream.h"
#include "Files/Paths.h"
#include "Platform/FileSystem.h"

namespace Korvelund
{
    namespace
    {
        const char* const TooDeep = "Stream windows nested more than 64 deep.";
        static_assert(MaxWindowDepth == 64, "the message names the limit");

        // Windows this thread is reading or writing through, one inside the other.
        thread_local int windowsentered = 0;

        // Counts one window for the length of an access; a chain that is too deep (or a loop
        // made behind the checks) raises instead of exhausting the stack.
        struct WindowEntry
        {
            WindowEntry()
            {
                if (windowsentered >= MaxWindowDepth) Detail::Fail(TooDeep);
                ++windowsentered;
            }
            ~WindowEntry() { --windowsentered; }
            WindowEntry(const WindowEntry&) = delete;
            WindowEntry& operator=(const WindowEntry&) = delete;
        };

        // The release this thread is running: links let go meanwhile wait here.
        thread_local std::vector<std::shared_ptr<Object>>* pendinglinks = nullptr;
    }

    void CheckWindowChain(const Buffer* buffer, const Stream* reader)
    {
        int depth = 0;
        while (const auto* window = dynamic_cast<const StreamBuffer*>(buffer))
        {
            const Stream* below = window->GetStream().get();
            if (below == nullptr) return;
            if (below == reader) Detail::Fail("A stream cannot read through a window of itself.");
            if (++depth > MaxWindowDepth) Detail::Fail(TooDeep);
            const auto* memory = dynamic_cast<const BufferStream*>(below);
            if (memory == nullptr) return;
            buffer = memory->data.get();
        }
    }

    void ReleaseWindowLink(std::shared_ptr<Object> link)
    {
        if (!link) return;
        if (pendinglinks != nullptr)
        {
            pendinglinks->push_back(std::move(link));
            return;
        }
        std::vector<std::shared_ptr<Object>> pending;
        pendinglinks = &pending;
        link.reset();
        while (!pending.empty())
        {
            std::shared_ptr<Object> next = std::move(pending.back());
            pending.pop_back();
            next.reset();
        }
        pendinglinks = nullptr;
    }

    StreamBuffer::StreamBuffer(std::shared_ptr<Stream> s, std::uint64_t start, std::uint64_t length)
        : stream(std::move(s)), offset(start)
    {
        size = length;
        capacity = length;
    }

    StreamBuffer::~StreamBuffer() { ReleaseWindowLink(std::move(stream)); }

    void StreamBuffer::PokeMem(std::uint64_t at, const void* source, std::uint64_t length)
    {
        if (length == 0) return;
        CheckRange(at, length);
        if (!stream) Detail::Fail("Illegal buffer offset.");
        WindowEntry entry;
        std::uint64_t mark = stream->GetPosition();
        stream->Seek(offset + at);
        stream->Write(source, length);
        stream->Seek(mark);
    }

    void StreamBuffer::PeekMem(std::uint64_t at, void* destination, std::uint64_t length) const
    {
        if (length == 0) return;
        CheckRange(at, length);
        if (!stream) Detail::Fail("Illegal buffer offset.");
        WindowEntry entry;
        std::uint64_t mark = stream->GetPosition();
        stream->Seek(offset + at);
        std::uint64_t got = stream->Read(destination, length);
        stream->Seek(mark);
        // A memory stream reads short past its end instead of failing.
        if (got != length) Detail::Fail("Illegal buffer offset.");
    }

    std::uint8_t* StreamBuffer::Data() { return nullptr; }

    void StreamBuffer::Clear()
    {
        if (!stream) return;
        WindowEntry entry;
        stream->Seek(offset);
        for (std::uint64_t i = 0; i < size; ++i) stream->WriteByte(0);
    }

    bool StreamBuffer::Resize(std::uint64_t n) { return n == size; }

    void StreamBuffer::CopyTo(std::uint64_t a, std::shared_ptr<Buffer> destination, std::uint64_t b, std::uint64_t n)
    {
        if (n == 0) return;
        CheckRange(a, n);
        if (!destination || destination->GetSize() < b || destination->GetSize() - b < n) Detail::Fail("Illegal buffer offset.");
        if (destination.get() == this && a + n - 1 >= b && b + n - 1 >= a) Detail::Fail("Memory copy overlap.");
        if (!stream) Detail::Fail("Illegal buffer offset.");
        WindowEntry entry;
        stream->Seek(offset + a);
        std::uint8_t* memory = destination->Data();
        if (dynamic_cast<StreamBuffer*>(destination.get()) != nullptr || memory == nullptr)
        {
            for (std::uint64_t i = 0; i < n; ++i) destination->PokeByte(b + i, stream->ReadByte());
            return;
        }
        if (stream->Read(memory + b, n) != n) Detail::Fail("Illegal buffer offset.");
    }

    bool StreamBuffer::Save(const WString& path)
    {
        WString real = RealPath(path);
        auto out = OpenFileStream(real, Platform::FileMode::Write, real);
        if (!out) return false;
        bool ok = true;
        if (stream)
        {
            WindowEntry entry;
            stream->Seek(offset);
            // Read byte by byte as the window's own reads go, written a block at a time.
            constexpr std::size_t BlockSize = 65536;
            std::vector<std::uint8_t> block;
            for (std::uint64_t i = 0; i < size && ok; ++i)
            {
                block.push_back(stream->ReadByte());
                if (block.size() == BlockSize || i + 1 == size)
                {
                    ok = out->TryWrite(block.data(), block.size());
                    block.clear();
                }
            }
        }
        // A failed write or close loses bytes: the file is not what the window holds.
        return out->TryClose() && ok;
    }

    std::shared_ptr<StreamBuffer> CreateStreamBuffer(std::shared_ptr<Stream> stream)
    {
        if (!stream || stream->GetSize() == 0) return nullptr;
        std::uint64_t length = stream->GetSize();
        auto window = std::make_shared<StreamBuffer>(std::move(stream), 0, length);
        CheckWindowChain(window.get(), nullptr);
        return window;
    }

    std::shared_ptr<StreamBuffer> CreateStreamBuffer(std::shared_ptr<Stream> stream, std::uint64_t offset, std::uint64_t length)
    {
        if (!stream || length == 0) return nullptr;
        std::uint64_t total = stream->GetSize();
        if (total == 0 || offset > total || length > total - offset) return nullptr;
        auto window = std::make_shared<StreamBuffer>(std::move(stream), offset, length);
        CheckWindowChain(window.get(), nullptr);
        return window;
    }
}
