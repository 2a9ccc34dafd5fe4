// A reader that tests every read against the end of its block, and a writer into a growable
// or fixed block. Failures throw a C string (const char*), not a std::exception.
#pragma once
#include <cstdint>
#include <string>

namespace Korvelund::PluginSDK
{
    class MemReader
    {
    public:
        MemReader(const void* data, std::uint64_t size);
        virtual ~MemReader();

        virtual std::uint64_t GetSize();
        virtual const void* Data();
        // No check: a later read past the end fails.
        virtual void Seek(std::uint64_t position);
        virtual std::uint64_t GetPosition();
        // Prints and throws "Memory accessed outside of bounds." when the bytes are not all
        // there; the position then stays.
        virtual void Read(void* destination, std::uint64_t count);
        // Up to a 0 byte (consumed), the end of the block, or maximum bytes when above 0.
        virtual std::string ReadString(std::uint64_t maximum = 0);
        virtual std::u16string ReadWString(std::uint64_t maximum = 0);
        // Up to "\n", "\r" or a 0 byte (consumed), or the end of the block.
        virtual std::string ReadLine(std::uint64_t maximum = 0);

        // The bytes left after the position (0 when it is past the end).
        std::uint64_t Remaining() const { return position < size ? size - position : 0; }

        template <class T> T ReadValue()
        {
            T value{};
            Read(&value, sizeof value);
            return value;
        }

    private:
        const void* data;
        std::uint64_t size;
        std::uint64_t position = 0;
    };

    class MemWriter
    {
    public:
        // Resizable, with no block yet.
        MemWriter();
        // Over a caller's block of that size; never resized.
        MemWriter(void* block, std::size_t size);
        MemWriter(const MemWriter&) = delete;
        MemWriter& operator=(const MemWriter&) = delete;
        // Frees a block it owns (free).
        virtual ~MemWriter();

        // The caller takes the block (and frees it with free).
        virtual void Release();
        virtual std::uint64_t GetSize();
        virtual void Seek(std::uint64_t position);
        virtual std::uint64_t GetPosition();
        virtual void WriteString(const std::string& text, bool terminate);
        // 16-bit units, little-endian.
        virtual void WriteWString(const std::u16string& text, bool terminate);
        virtual void Write(const void* source, std::uint64_t count);
        // "This writer cannot be resized" for a fixed writer; grows the block to 1.3 times the
        // size when the size reaches the capacity ("Failed to allocate memory" when it cannot).
        virtual void Resize(std::uint64_t size);
        virtual void* Data();

        std::uint64_t GetCapacity() const { return capacity; }

        template <class T> void WriteValue(const T& value) { Write(&value, sizeof value); }

    private:
        void* data = nullptr;
        std::uint64_t size = 0;
        std::uint64_t position = 0;
        std::uint64_t capacity = 0;
        bool resizable = true;
    };
}
