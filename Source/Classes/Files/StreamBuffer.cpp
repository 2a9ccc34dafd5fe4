#include "Files/StreamBuffer.h"

#include "Core/Failure.h"
#include "Files/Paths.h"
#include "Platform/FileSystem.h"

namespace Korvelund
{
    StreamBuffer::StreamBuffer(std::shared_ptr<Stream> s, std::uint64_t start, std::uint64_t length)
        : stream(std::move(s)), offset(start)
    {
        size = length;
        capacity = length;
    }

    StreamBuffer::~StreamBuffer() { stream.reset(); }

    void StreamBuffer::PokeMem(std::uint64_t at, const void* source, std::uint64_t length)
    {
        if (length == 0) return;
        CheckRange(at, length);
        if (!stream) Detail::Fail("Illegal buffer offset.");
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
        if (stream)
        {
            stream->Seek(offset);
            for (std::uint64_t i = 0; i < size; ++i) out->WriteByte(stream->ReadByte());
        }
        out->Close();
        return true;
    }

    std::shared_ptr<StreamBuffer> CreateStreamBuffer(std::shared_ptr<Stream> stream)
    {
        if (!stream || stream->GetSize() == 0) return nullptr;
        std::uint64_t length = stream->GetSize();
        return std::make_shared<StreamBuffer>(std::move(stream), 0, length);
    }

    std::shared_ptr<StreamBuffer> CreateStreamBuffer(std::shared_ptr<Stream> stream, std::uint64_t offset, std::uint64_t length)
    {
        if (!stream || length == 0) return nullptr;
        std::uint64_t total = stream->GetSize();
        if (total == 0 || offset > total || length > total - offset) return nullptr;
        return std::make_shared<StreamBuffer>(std::move(stream), offset, length);
    }
}
