#include "Core/Buffer.h"

#include <cstdlib>
#include <cstring>

#include "Core/Failure.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        template <class T> void PokeValue(Buffer& b, std::uint8_t* data, std::uint64_t size, std::uint64_t offset, T value)
        {
            if (data != nullptr && offset <= size && size - offset >= sizeof(T))
                std::memcpy(data + offset, &value, sizeof(T));
            else
                b.PokeMem(offset, &value, sizeof(T));
        }

        template <class T> T PeekValue(const Buffer& b, const std::uint8_t* data, std::uint64_t size, std::uint64_t offset)
        {
            T value;
            if (data != nullptr && offset <= size && size - offset >= sizeof(T))
                std::memcpy(&value, data + offset, sizeof(T));
            else
                b.PeekMem(offset, &value, sizeof(T));
            return value;
        }
    }

    Buffer::~Buffer()
    {
        if (!isstatic) std::free(data);
        data = nullptr;
    }

    Lua::Table Buffer::debug(Lua::ThisState ts) const
    {
        Lua::Table t = Object::debug(ts);
        t.Set("size", static_cast<lua_Integer>(size));
        return t;
    }

    void Buffer::CheckRange(std::uint64_t offset, std::uint64_t width) const
    {
        if (offset > size || width > size - offset) Detail::Fail("Illegal buffer offset.");
    }

    void Buffer::PokeMem(std::uint64_t offset, const void* source, std::uint64_t length)
    {
        if (length == 0) return;
        CheckRange(offset, length);
        std::memmove(data + offset, source, length);
    }

    void Buffer::PeekMem(std::uint64_t offset, void* destination, std::uint64_t length) const
    {
        if (length == 0) return;
        CheckRange(offset, length);
        std::memmove(destination, data + offset, length);
    }

    std::uint8_t* Buffer::Data() { return data; }

    void Buffer::Clear()
    {
        if (data != nullptr && capacity > 0) std::memset(data, 0, capacity);
    }

    std::uint64_t Buffer::GetSize() const { return size; }

    bool Buffer::Resize(std::uint64_t n)
    {
        if (n == size) return false;
        if (isstatic) Detail::Fail("Cannot resize static bank.");
        if (n > capacity)
        {
            if (pins > 0) Detail::Fail("Cannot move a buffer while a static buffer uses its memory.");
            // A first block comes zeroed from calloc; a grown one is zeroed past the old size.
            void* block = n > SIZE_MAX ? nullptr : (data != nullptr ? std::realloc(data, n) : std::calloc(1, n));
            // On failure the old block, size and capacity stay as they were.
            if (block == nullptr) Detail::Fail("Buffer resize error (" + std::to_string(n) + ")");
            bool fresh = data == nullptr;
            data = static_cast<std::uint8_t*>(block);
            if (!fresh) std::memset(data + size, 0, n - size);
            capacity = n;
            size = n;
            return true;
        }
        if (n > 0)
        {
            // The bytes between the old size and the capacity still hold what was there.
            if (n > size) std::memset(data + size, 0, n - size);
            size = n;
            return true;
        }
        if (pins > 0) Detail::Fail("Cannot move a buffer while a static buffer uses its memory.");
        std::free(data);
        data = nullptr;
        capacity = 0;
        size = 0;
        return true;
    }

    void Buffer::Reserve(std::uint64_t n)
    {
        if (isstatic) Detail::Fail("Cannot resize static bank.");
        if (n <= capacity - size) return;
        if (pins > 0) Detail::Fail("Cannot move a buffer while a static buffer uses its memory.");
        std::uint64_t want = size + n < size ? UINT64_MAX : size + n;
        std::uint64_t doubled = capacity > UINT64_MAX / 2 ? UINT64_MAX : capacity * 2;
        std::uint64_t grown = want > doubled ? want : doubled;
        void* block = grown > SIZE_MAX ? nullptr : std::realloc(data, grown);
        if (block == nullptr && grown > want) block = want > SIZE_MAX ? nullptr : std::realloc(data, grown = want);
        if (block == nullptr) Detail::Fail("Buffer resize error (" + std::to_string(want) + ")");
        data = static_cast<std::uint8_t*>(block);
        capacity = grown;
    }

    void Buffer::Extend(std::uint64_t n)
    {
        if (n > capacity - size) Detail::Fail("Illegal buffer offset.");
        size += n;
    }

    void Buffer::PokeByte(std::uint64_t offset, std::uint8_t value) { PokeValue(*this, data, size, offset, value); }
    void Buffer::PokeShort(std::uint64_t offset, std::uint16_t value) { PokeValue(*this, data, size, offset, value); }
    void Buffer::PokeInt(std::uint64_t offset, std::int32_t value) { PokeValue(*this, data, size, offset, value); }
    void Buffer::PokeFloat(std::uint64_t offset, float value) { PokeValue(*this, data, size, offset, value); }
    void Buffer::PokeDouble(std::uint64_t offset, double value) { PokeValue(*this, data, size, offset, value); }

    void Buffer::PokeString(std::uint64_t offset, const String& text)
    {
        std::uint64_t n = text.size();
        CheckRange(offset, n + 1);
        PokeMem(offset, text.data(), n);
        PokeByte(offset + n, 0);
    }

    void Buffer::PokeWString(std::uint64_t offset, const WString& text)
    {
        std::uint64_t n = text.size();
        CheckRange(offset, 2 * n + 2);
        PokeMem(offset, text.data(), 2 * n);
        PokeShort(offset + 2 * n, 0);
    }

    std::uint8_t Buffer::PeekByte(std::uint64_t offset) const { return PeekValue<std::uint8_t>(*this, data, size, offset); }
    std::uint16_t Buffer::PeekShort(std::uint64_t offset) const { return PeekValue<std::uint16_t>(*this, data, size, offset); }
    std::int32_t Buffer::PeekInt(std::uint64_t offset) const { return PeekValue<std::int32_t>(*this, data, size, offset); }
    float Buffer::PeekFloat(std::uint64_t offset) const { return PeekValue<float>(*this, data, size, offset); }
    double Buffer::PeekDouble(std::uint64_t offset) const { return PeekValue<double>(*this, data, size, offset); }

    bool Buffer::Align(int n)
    {
        // Every size is a multiple of 1; 0 and negative steps align nothing.
        if (n <= 0) return false;
        std::uint64_t step = static_cast<std::uint64_t>(n);
        std::uint64_t rem = size % step;
        if (rem == 0) return true;
        return Resize(size + step - rem);
    }

    String Buffer::PeekString(std::uint32_t offset) const
    {
        String text;
        if (offset >= size) return text;
        if (data != nullptr)
        {
            const std::uint8_t* start = data + offset;
            std::uint64_t left = size - offset;
            const void* zero = std::memchr(start, 0, left);
            std::uint64_t n = zero ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(zero) - start) : left;
            text.assign(reinterpret_cast<const char*>(start), n);
            return text;
        }
        for (std::uint64_t i = offset; i < size; ++i)
        {
            std::uint8_t b = PeekByte(i);
            if (b == 0) break;
            text.push_back(static_cast<char>(b));
        }
        return text;
    }

    WString Buffer::PeekWString(std::uint32_t index) const
    {
        WString text;
        if (static_cast<std::uint64_t>(index) + 1 >= size) return text;
        for (std::uint64_t at = 2 * static_cast<std::uint64_t>(index);; at += 2)
        {
            std::uint16_t u = PeekShort(at);
            if (u == 0) break;
            text.push_back(static_cast<char16_t>(u));
        }
        return text;
    }

    void Buffer::CopyTo(std::uint64_t a, std::shared_ptr<Buffer> destination, std::uint64_t b, std::uint64_t c)
    {
        if (c == 0) return;
        CheckRange(a, c);
        if (!destination || destination->GetSize() < b || destination->GetSize() - b < c) Detail::Fail("Illegal buffer offset.");
        std::uint8_t* target = destination->Data();
        if (data != nullptr && target != nullptr)
        {
            // Overlap of the bytes themselves, also between views of one block.
            const std::uint8_t* s = data + a;
            const std::uint8_t* d = target + b;
            if (s < d + c && d < s + c) Detail::Fail("Memory copy overlap.");
        }
        else if (destination.get() == this && a + c - 1 >= b && b + c - 1 >= a)
            Detail::Fail("Memory copy overlap.");
        if (data != nullptr)
            destination->PokeMem(b, data + a, c);
        else
            for (std::uint64_t i = 0; i < c; ++i) destination->PokeByte(b + i, PeekByte(a + i));
    }

    std::shared_ptr<Buffer> CreateBuffer(std::uint64_t size)
    {
        auto b = std::make_shared<Buffer>();
        if (size > 0) b->Resize(size);
        return b;
    }

    std::shared_ptr<Buffer> CreateStaticBuffer(void* pointer, std::uint64_t size, std::shared_ptr<Object> owner)
    {
        if (pointer == nullptr) return nullptr;
        auto b = std::make_shared<Buffer>();
        b->isstatic = true;
        b->data = static_cast<std::uint8_t*>(pointer);
        b->size = size;
        b->capacity = size;
        b->owner = std::move(owner);
        return b;
    }
}
