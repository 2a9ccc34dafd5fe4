/*
 * Reads and writes binary data through a position that moves on with each transfer. The string
 * readers all go through Read, so its bounds test covers them, and the string writers go through
 * Write, which calls Resize when the data would pass the current size. A reader borrows its block,
 * which has to outlive it; a writer owns its block unless it was given one. Seeking back and
 * writing again overwrites bytes without changing the size, which lets a caller fill in lengths
 * and offsets later.
 */
#include "PluginSDK/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Korvelund::PluginSDK
{
    namespace
    {
        // Thrown as this pointer; a literal lives as long as the program, so a handler can keep
        // it.
        constexpr const char* OutOfBounds = "Memory accessed outside of bounds.";
    }

    MemReader::MemReader(const void* d, std::uint64_t n) : data(d), size(n) {}

    MemReader::~MemReader()
    {
        data = nullptr;
        size = 0;
        position = 0;
    }

    std::uint64_t MemReader::GetSize() { return size; }
    const void* MemReader::Data() { return data; }
    void MemReader::Seek(std::uint64_t p) { position = p; }
    std::uint64_t MemReader::GetPosition() { return position; }

    void MemReader::Read(void* destination, std::uint64_t count)
    {
        // Compares with the bytes left instead of adding, because position + count can wrap: with
        // size 10, position 8 and count 2^64 - 4 the sum would be 4 and pass.
        if (position > size || count > size - position)
        {
            std::fputs(OutOfBounds, stdout);
            std::fflush(stdout);
            throw OutOfBounds;
        }
        // Comes after the test, so an empty read past the end still throws; within bounds the
        // destination may then be null.
        if (count == 0) return;
        std::memcpy(destination, static_cast<const std::uint8_t*>(data) + position, count);
        position += count;
    }

    namespace
    {
        // Characters up to a stop character (consumed, not kept), maximum characters when above
        // 0, or the end of the block; only the first is read unconditionally.
        template <class S, class Stop> S ReadUntil(MemReader& r, std::uint64_t maximum, Stop stop)
        {
            using C = typename S::value_type;
            S text;
            C c = 0;
            r.Read(&c, sizeof c);
            while (!stop(c))
            {
                text += c;
                // Stopping here leaves the next character unread: "abc" with a maximum of 2 gives
                // "ab" and the position at "c". For 16-bit text a single odd byte at the end also
                // stays unread.
                if ((maximum > 0 && text.size() >= maximum) || r.GetPosition() + sizeof c > r.GetSize()) break;
                r.Read(&c, sizeof c);
            }
            return text;
        }
    }

    std::string MemReader::ReadString(std::uint64_t maximum)
    {
        return ReadUntil<std::string>(*this, maximum, [](char c) { return c == 0; });
    }

    std::u16string MemReader::ReadWString(std::uint64_t maximum)
    {
        return ReadUntil<std::u16string>(*this, maximum, [](char16_t c) { return c == 0; });
    }

    std::string MemReader::ReadLine(std::uint64_t maximum)
    {
        return ReadUntil<std::string>(*this, maximum, [](char c) { return c == 0 || c == '\n' || c == '\r'; });
    }

    MemWriter::MemWriter() = default;

    // The size is the whole block from the start, so GetSize tells its length, not how much was
    // written.
    MemWriter::MemWriter(void* block, std::size_t n) : data(block), size(n), capacity(n), resizable(false) {}

    MemWriter::~MemWriter()
    {
        if (resizable && data) std::free(data);
        data = nullptr;
    }

    // With the pointer cleared the destructor has nothing to free. Fetch Data() before this call,
    // since it returns null afterwards.
    void MemWriter::Release() { data = nullptr; }
    std::uint64_t MemWriter::GetSize() { return size; }
    void MemWriter::Seek(std::uint64_t p) { position = p; }
    std::uint64_t MemWriter::GetPosition() { return position; }
    void* MemWriter::Data() { return data; }

    void MemWriter::WriteString(const std::string& text, bool terminate)
    {
        if (!text.empty()) Write(text.data(), text.size());
        if (terminate)
        {
            const char zero = 0;
            Write(&zero, 1);
        }
    }

    void MemWriter::WriteWString(const std::u16string& text, bool terminate)
    {
        if (!text.empty()) Write(text.data(), text.size() * 2);
        if (terminate)
        {
            const char16_t zero = 0;
            Write(&zero, 2);
        }
    }

    void MemWriter::Write(const void* source, std::uint64_t count)
    {
        if (count == 0) return;
        // An unsigned sum smaller than one of its parts has wrapped.
        if (position + count < position) throw "Failed to allocate memory";
        if (position + count > size) Resize(position + count);
        std::memcpy(static_cast<std::uint8_t*>(data) + position, source, count);
        position += count;
    }

    void MemWriter::Resize(std::uint64_t n)
    {
        if (!resizable) throw "This writer cannot be resized";
        if (n == 0)
        {
            std::free(data);
            data = nullptr;
            size = 0;
            capacity = 0;
            return;
        }
        size = n;
        // Shrinking keeps the block. Reaching the capacity already grows it: 100 bytes in an empty
        // writer reserve 130, a size of 129 still fits, and 130 moves to 169.
        if (n < capacity) return;
        double grown = static_cast<double>(n) * 1.3;
        // Converting a double of 2^64 or more to a 64-bit integer is undefined, so it is refused
        // first.
        if (!(grown < 18446744073709551615.0)) throw "Failed to allocate memory";
        std::uint64_t target = static_cast<std::uint64_t>(grown);
        void* block = target > SIZE_MAX ? nullptr : std::realloc(data, static_cast<std::size_t>(target));
        if (!block)
        {
            // The old block goes: the writer is empty again.
            std::free(data);
            data = nullptr;
            size = 0;
            capacity = 0;
            position = 0;
            throw "Failed to allocate memory";
        }
        data = block;
        capacity = target;
    }
}
