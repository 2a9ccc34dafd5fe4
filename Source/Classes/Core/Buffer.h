// A resizable block of bytes read and written through typed, bounds-checked peeks and pokes.
// A dynamic buffer owns memory from the C heap; a static buffer wraps memory that belongs to
// an owner object, which it keeps alive, and never changes size.
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Object.h"
#include "Core/String.h"
#include "Core/WString.h"

struct lua_State;

namespace Korvelund
{
    class Buffer : public Object
    {
    public:
        Buffer() = default;
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;

        // Object's table plus "size".
        Lua::Table debug(Lua::ThisState ts) const override;
        ~Buffer() override;

        // Raise "Illegal buffer offset." unless offset + length fits the size (length 0 always passes).
        virtual void PokeMem(std::uint64_t offset, const void* source, std::uint64_t length);
        virtual void PeekMem(std::uint64_t offset, void* destination, std::uint64_t length) const;
        virtual std::uint8_t* Data();
        // Zeroes every allocated byte.
        virtual void Clear();
        virtual std::uint64_t GetSize() const;
        // False when the size is already n; "Cannot resize static bank." for a static buffer.
        // The bytes added by growing are zero. A failed allocation raises
        // "Buffer resize error (n)" and leaves the buffer as it was.
        virtual bool Resize(std::uint64_t n);
        // Room past the size for at least n more bytes, growing the block geometrically; the size
        // stays and the room is not zeroed (Resize zeroes what it grows into). Raises as Resize does.
        void Reserve(std::uint64_t n);
        // The first free byte past the size, and how many follow it up to the capacity.
        std::uint8_t* Room() { return data + size; }
        std::uint64_t RoomSize() const { return capacity - size; }
        // Takes n bytes already written into the room into the buffer (n <= RoomSize()).
        void Extend(std::uint64_t n);
        virtual void PokeByte(std::uint64_t offset, std::uint8_t value);
        virtual void PokeShort(std::uint64_t offset, std::uint16_t value);
        virtual void PokeInt(std::uint64_t offset, std::int32_t value);
        virtual void PokeFloat(std::uint64_t offset, float value);
        virtual void PokeDouble(std::uint64_t offset, double value);
        // The bytes and one 0 byte.
        virtual void PokeString(std::uint64_t offset, const String& text);
        // The 16-bit units and one 0 unit.
        virtual void PokeWString(std::uint64_t offset, const WString& text);
        virtual std::uint8_t PeekByte(std::uint64_t offset) const;
        virtual std::uint16_t PeekShort(std::uint64_t offset) const;
        virtual std::int32_t PeekInt(std::uint64_t offset) const;
        // Grows to the next multiple of n; true when the size already is one.
        virtual bool Align(int n);
        virtual float PeekFloat(std::uint64_t offset) const;
        virtual double PeekDouble(std::uint64_t offset) const;
        // Bytes up to a 0 byte or the end; empty from an offset at or past the end.
        virtual String PeekString(std::uint32_t offset) const;
        // index counts 16-bit units: reading starts at byte 2 * index.
        virtual WString PeekWString(std::uint32_t index) const;
        // "Memory copy overlap." for overlapping ranges of the same memory.
        virtual void CopyTo(std::uint64_t offset, std::shared_ptr<Buffer> destination, std::uint64_t destinationoffset,
                            std::uint64_t length);
        // Writes the whole buffer to a new file; false when it cannot be created or a write or
        // the close failed.
        // Defined with the file functions (Files/BufferFile.cpp): a buffer reaches the disk only through them.
        virtual bool Save(const WString& path);

        bool IsStatic() const { return isstatic; }
        std::uint64_t GetCapacity() const { return capacity; }

        static void BindClass(lua_State* L);

    protected:
        // Raises "Illegal buffer offset." unless offset + width <= size.
        void CheckRange(std::uint64_t offset, std::uint64_t width) const;

        bool isstatic = false;
        std::uint64_t capacity = 0;
        std::uint64_t size = 0;
        std::uint8_t* data = nullptr;
        std::shared_ptr<Object> owner;
        // Script-made static views of this buffer's memory; while any lives, the memory stays put.
        int pins = 0;

        friend std::shared_ptr<Buffer> CreateStaticBuffer(void* pointer, std::uint64_t size, std::shared_ptr<Object> owner);
        friend class BufferPin;
    };

    // A new dynamic buffer of that size, its bytes zero.
    std::shared_ptr<Buffer> CreateBuffer(std::uint64_t size = 0);
    // A static buffer over foreign memory that keeps the owner alive; null for a null pointer.
    std::shared_ptr<Buffer> CreateStaticBuffer(void* pointer, std::uint64_t size, std::shared_ptr<Object> owner = nullptr);
}
