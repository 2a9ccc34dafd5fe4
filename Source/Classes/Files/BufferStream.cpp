#include "Files/BufferStream.h"

#include <cstring>
#include <functional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Core/Failure.h"
#include "Files/StreamBuffer.h"

namespace Korvelund
{
    BufferStream::BufferStream()
    {
        readable = true;
        writable = true;
    }

    BufferStream::~BufferStream() { ReleaseWindowLink(std::move(data)); }

    void BufferStream::SetData(std::shared_ptr<Buffer> buffer)
    {
        CheckWindowChain(buffer.get(), this);
        std::shared_ptr<Buffer> old = std::exchange(data, std::move(buffer));
        ReleaseWindowLink(std::move(old));
    }

    std::uint64_t BufferStream::GetPosition() { return bufferposition; }

    void BufferStream::Seek(std::uint64_t p)
    {
        if (p > GetSize()) Detail::Fail("BufferStream overrun error.");
        bufferposition = p;
    }

    std::uint64_t BufferStream::GetSize() { return data ? data->GetSize() : 0; }

    bool BufferStream::Eof() { return bufferposition >= GetSize(); }

    void BufferStream::Close()
    {
        ReleaseWindowLink(std::move(data));
        Stream::Close();
    }

    bool BufferStream::Align(int n)
    {
        if (n <= 1 || !data) return Stream::Align(n);
        std::uint64_t total = data->GetSize();
        std::uint64_t rem = total % static_cast<std::uint64_t>(n);
        if (rem == 0) return true;
        std::uint64_t target = total + (static_cast<std::uint64_t>(n) - rem);
        // The bytes a resize adds are zero. A window keeps its length: its first byte past the
        // end fails as any write there does.
        data->Resize(target);
        if (data->GetSize() != target) return Stream::Align(n);
        bufferposition = target;
        return true;
    }

    std::uint64_t BufferStream::Read(void* destination, std::uint64_t n)
    {
        if (!data) return 0;
        std::uint64_t total = data->GetSize();
        std::uint64_t left = bufferposition < total ? total - bufferposition : 0;
        if (n > left) n = left;
        if (n == 0) return 0;
        data->PeekMem(bufferposition, destination, n);
        bufferposition += n;
        return n;
    }

    std::uint64_t BufferStream::Write(const void* source, std::uint64_t n)
    {
        if (!data || n == 0) return 0;
        if (bufferposition + n < bufferposition) Detail::Fail("BufferStream overrun error.");
        if (bufferposition + n > data->GetSize())
        {
            // Bytes of the buffer itself would move with the block: take a copy first.
            const std::uint8_t* memory = data->Data();
            auto* from = static_cast<const std::uint8_t*>(source);
            std::less<const std::uint8_t*> before;
            if (memory != nullptr && !before(from, memory) && before(from, memory + data->GetCapacity()))
            {
                std::vector<std::uint8_t> copy(from, from + n);
                data->Resize(bufferposition + n);
                data->PokeMem(bufferposition, copy.data(), n);
                bufferposition += n;
                return n;
            }
            // A plain buffer grows geometrically, so that many small writes copy it only a few times.
            if (typeid(*data) == typeid(Buffer)) data->Reserve(bufferposition + n - data->GetSize());
            data->Resize(bufferposition + n);
        }
        data->PokeMem(bufferposition, source, n);
        bufferposition += n;
        return n;
    }

    String BufferStream::ReadLine()
    {
        const std::uint8_t* memory = data ? data->Data() : nullptr;
        if (memory == nullptr) return Stream::ReadLine();
        String line;
        std::uint64_t total = data->GetSize();
        std::uint64_t at = bufferposition;
        if (at >= total) return line;
        std::uint64_t end = at;
        while (end < total && memory[end] != 0 && memory[end] != 10 && memory[end] != 13) ++end;
        line.assign(reinterpret_cast<const char*>(memory + at), end - at);
        if (end < total)
        {
            ++end;
            if (memory[end - 1] == 13 && end < total && memory[end] == 10) ++end;
        }
        bufferposition = end;
        return line;
    }

    std::shared_ptr<BufferStream> CreateBufferStream(std::shared_ptr<Buffer> buffer, const WString& path)
    {
        CheckWindowChain(buffer.get(), nullptr);
        auto s = std::make_shared<BufferStream>();
        s->data = buffer ? std::move(buffer) : CreateBuffer(0);
        s->SetPath(path);
        return s;
    }
}
