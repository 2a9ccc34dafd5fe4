// Buffer, buffer addresses and their globals for scripts.
#include "Core/Buffer.h"
#include "Core/BufferAddress.h"
#include "Core/Failure.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    // A static buffer that a script made over part of another buffer. While it lives the
    // other buffer's block is never moved or freed.
    class BufferPin : public Buffer
    {
    public:
        BufferPin(const std::shared_ptr<Buffer>& from, std::uint8_t* memory, std::uint64_t length) : source(from.get())
        {
            isstatic = true;
            data = memory;
            size = length;
            capacity = length;
            owner = from;
            ++source->pins;
        }
        // The owner reference is released after this body, so the source is still alive here.
        ~BufferPin() override { --source->pins; }

    private:
        Buffer* source;
    };

    std::uint8_t* BufferAddress::Resolve(std::uint64_t offset, std::uint64_t length) const
    {
        auto b = buffer.lock();
        if (!b || b->Data() == nullptr || offset > b->GetSize() || length > b->GetSize() - offset)
            Detail::Fail("Illegal buffer offset.");
        return b->Data() + offset;
    }

    void Buffer::BindClass(lua_State* L)
    {
        auto a = Lua::Class<BufferAddress>(L, "BufferAddress");
        a.Meta("__eq", [](const BufferAddress& x, const BufferAddress& y) {
            return !x.buffer.owner_before(y.buffer) && !y.buffer.owner_before(x.buffer);
        });
        a.Meta("__tostring", [](const BufferAddress& x) {
            auto b = x.buffer.lock();
            return std::string("BufferAddress: ") + (b ? std::string(b->GetAddress()) : std::string("expired"));
        });

        auto t = Lua::Class<Buffer>(L, "BufferClass", Lua::Bases<Object>());
        t.Constructor<>();
        t.Method("Save", [](Buffer& b, const WString& path) { return b.Save(path); });
        t.Method("PeekShort", [](const Buffer& b, std::uint64_t o) { return static_cast<lua_Integer>(b.PeekShort(o)); });
        t.Method("PeekString", [](const Buffer& b, std::uint64_t o) {
            if (o > UINT32_MAX) return String();
            return b.PeekString(static_cast<std::uint32_t>(o));
        });
        t.Method("PeekFloat", [](const Buffer& b, std::uint64_t o) { return b.PeekFloat(o); });
        t.Method("PeekByte", [](const Buffer& b, std::uint64_t o) { return static_cast<lua_Integer>(b.PeekByte(o)); });
        t.Method("PeekInt", [](const Buffer& b, std::uint64_t o) { return static_cast<lua_Integer>(b.PeekInt(o)); });
        t.Method("PokeString", [](Buffer& b, std::uint64_t o, const String& s) { b.PokeString(o, s); });
        t.Method("debug", &Buffer::debug);
        t.Method("PokeShort", [](Buffer& b, std::uint64_t o, lua_Integer v) { b.PokeShort(o, static_cast<std::uint16_t>(v)); });
        t.Method("PokeFloat", [](Buffer& b, std::uint64_t o, float v) { b.PokeFloat(o, v); });
        t.Method("PokeByte", [](Buffer& b, std::uint64_t o, lua_Integer v) { b.PokeByte(o, static_cast<std::uint8_t>(v)); });
        t.Method("PokeInt", [](Buffer& b, std::uint64_t o, lua_Integer v) { b.PokeInt(o, static_cast<std::int32_t>(v)); });
        t.Method("Resize", [](Buffer& b, std::uint64_t n) { return b.Resize(n); });
        t.Method("GetSize", [](const Buffer& b) { return static_cast<lua_Integer>(b.GetSize()); });
        t.Method("Data", [](Buffer& b) -> std::optional<BufferAddress> {
            if (b.Data() == nullptr) return std::nullopt;
            return BufferAddress{std::static_pointer_cast<Buffer>(b.shared_from_this())};
        });

        Lua::SetGlobal(L, "CreateBuffer", [](std::optional<std::uint64_t> size) { return CreateBuffer(size.value_or(0)); });
        // Only memory of a live buffer, within its size; the new buffer keeps that one alive and in place.
        Lua::SetGlobal(L, "CreateStaticBuffer", [](const BufferAddress& address, std::uint64_t size) -> std::shared_ptr<Buffer> {
            std::uint8_t* memory = address.Resolve(0, size);
            return std::make_shared<BufferPin>(address.buffer.lock(), memory, size);
        });
    }
}
