// Buffer, buffer addresses and their globals for scripts.
#include "Core/Buffer.h"
#include "Core/BufferAddress.h"
#include "Core/Failure.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Each entry holds a name, its arguments and its text. Methods are named by the class name
        // given to Lua::Class, a dot and the method name, with "new" for the constructor; globals
        // stand under their bare name. Texts that quote an error message, such as the one Resolve
        // fails with, have to change together with it.
        const Lua::ApiDoc docs[] = {
            {"BufferAddress.__eq", "",
             "a == b: true when both are addresses of the same buffer."},
            {"BufferAddress.__tostring", "",
             "\"BufferAddress: \" and the memory address, or \"expired\" once the buffer is gone."},
            {"BufferClass.new", "",
             "An empty buffer (size 0)."},
            {"BufferClass.Save", "path",
             "Writes the bytes to a file; false when it cannot be written."},
            {"BufferClass.PeekByte", "offset",
             "The byte at that offset (0 to 255); an offset past the end raises \"Illegal buffer offset.\"."},
            {"BufferClass.PeekShort", "offset",
             "The unsigned 16-bit little-endian value at that offset; raises \"Illegal buffer offset.\" when it does not fit."},
            {"BufferClass.PeekInt", "offset",
             "The signed 32-bit little-endian value at that offset; raises \"Illegal buffer offset.\" when it does not fit."},
            {"BufferClass.PeekFloat", "offset",
             "The 32-bit float at that offset; raises \"Illegal buffer offset.\" when it does not fit."},
            {"BufferClass.PeekString", "offset",
             "The bytes from the offset up to a 0 byte or the end; \"\" from an offset at or past the end."},
            {"BufferClass.PokeByte", "offset, value",
             "Writes one byte (the value's low 8 bits); raises \"Illegal buffer offset.\" past the end."},
            {"BufferClass.PokeShort", "offset, value",
             "Writes a 16-bit little-endian value; raises \"Illegal buffer offset.\" when it does not fit."},
            {"BufferClass.PokeInt", "offset, value",
             "Writes a 32-bit little-endian value; raises \"Illegal buffer offset.\" when it does not fit."},
            {"BufferClass.PokeFloat", "offset, value",
             "Writes a 32-bit float; raises \"Illegal buffer offset.\" when it does not fit."},
            {"BufferClass.PokeString", "offset, text",
             "Writes the text's bytes and one 0 byte; raises \"Illegal buffer offset.\" when they do not fit."},
            {"BufferClass.Resize", "size",
             "Changes the size in bytes; bytes added are zero. False when the size is already that; a static buffer, or one whose memory a static buffer uses, raises an error, and so does a size that cannot be allocated (\"Buffer resize error (n)\")."},
            {"BufferClass.GetSize", "",
             "The size in bytes."},
            {"BufferClass.Data", "",
             "The address of the buffer's memory (for `CreateStaticBuffer` and stream writes); nil when it has none."},
            {"CreateBuffer", "[size]",
             "A new buffer of that many bytes (default 0), all zero."},
            {"CreateStaticBuffer", "address, size",
             "A buffer over size bytes of another buffer's memory (from `Data`), which it keeps alive and in place; it cannot be resized. Raises \"Illegal buffer offset.\" when the size does not fit."},
        };
        // Defined after the table on purpose: objects of one source file are initialised in the
        // order they are written, and this one is built from docs.
        const Lua::ApiDocs registered{docs};
    }
    // A static buffer that a script made over part of another buffer. While it lives the
    // other buffer's block is never moved or freed.
    class BufferPin : public Buffer
    {
    public:
        // Takes memory and length as they come, so the caller must have checked the range, as
        // CreateStaticBuffer does through Resolve. The buffer passed in must not be null, because
        // its pin count is raised here.
        BufferPin(const std::shared_ptr<Buffer>& from, std::uint8_t* memory, std::uint64_t length) : source(from.get())
        {
            // Being static makes Resize raise an error, so the pointer and size set here stay as
            // they are for the life of the object.
            isstatic = true;
            data = memory;
            size = length;
            capacity = length;
            // This reference keeps the other buffer alive, but it would not stop a resize from
            // moving its block; the pin count below does that.
            owner = from;
            // A count and not a flag, because several static buffers may lie over one buffer: with
            // two of them, the first to go leaves 1 and the block stays fixed.
            ++source->pins;
        }
        // The owner reference is released after this body, so the source is still alive here.
        ~BufferPin() override { --source->pins; }

    private:
        // A plain pointer for reaching the pin count; it stays valid because the owner reference
        // outlives its last use in the destructor.
        Buffer* source;
    };

    // Turns an address into a raw pointer after checking that length bytes from offset lie inside
    // the buffer. An expired address fails, and so does a buffer without memory, even for a length
    // of 0. The local reference ends on return, so the caller must keep the buffer alive, and
    // unresized, while it uses the pointer.
    std::uint8_t* BufferAddress::Resolve(std::uint64_t offset, std::uint64_t length) const
    {
        auto b = buffer.lock();
        // Comparing length with what remains avoids the sum offset + length, which could wrap for
        // huge values. With a size of 16 and an offset of 12, 4 bytes remain, so a length of 4
        // passes and 8 fails. The order matters too: the subtraction is valid only once offset is
        // known not to exceed the size. The return below relies on Fail not coming back.
        if (!b || b->Data() == nullptr || offset > b->GetSize() || length > b->GetSize() - offset)
            Detail::Fail("Illegal buffer offset.");
        return b->Data() + offset;
    }

    void Buffer::BindClass(lua_State* L)
    {
        auto a = Lua::Class<BufferAddress>(L, "BufferAddress");
        // Compares which buffer the addresses belong to without locking them, so it also works
        // after the buffer is gone: two expired addresses of one buffer are still equal, and those
        // of two different buffers are not. Locking would turn both into null and make them look
        // the same.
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
            // The native call takes a 32-bit offset. Without this test 4294967300 would be cut to
            // 4 and read text from the wrong place; it gets the empty string of an offset past the
            // end instead.
            if (o > UINT32_MAX) return String();
            return b.PeekString(static_cast<std::uint32_t>(o));
        });
        t.Method("PeekFloat", [](const Buffer& b, std::uint64_t o) { return b.PeekFloat(o); });
        t.Method("PeekByte", [](const Buffer& b, std::uint64_t o) { return static_cast<lua_Integer>(b.PeekByte(o)); });
        t.Method("PeekInt", [](const Buffer& b, std::uint64_t o) { return static_cast<lua_Integer>(b.PeekInt(o)); });
        t.Method("PokeString", [](Buffer& b, std::uint64_t o, const String& s) { b.PokeString(o, s); });
        t.Method("debug", &Buffer::debug);
        // The cast keeps the low 16 bits, so 65537 is written as 1 and -1 as 65535.
        t.Method("PokeShort", [](Buffer& b, std::uint64_t o, lua_Integer v) { b.PokeShort(o, static_cast<std::uint16_t>(v)); });
        t.Method("PokeFloat", [](Buffer& b, std::uint64_t o, float v) { b.PokeFloat(o, v); });
        // Only the low 8 bits are kept: 300 is written as 44.
        t.Method("PokeByte", [](Buffer& b, std::uint64_t o, lua_Integer v) { b.PokeByte(o, static_cast<std::uint8_t>(v)); });
        // Keeps the low 32 bits, so 4294967295 is stored as four FF bytes, which PeekInt reads
        // back as -1.
        t.Method("PokeInt", [](Buffer& b, std::uint64_t o, lua_Integer v) { b.PokeInt(o, static_cast<std::int32_t>(v)); });
        t.Method("Resize", [](Buffer& b, std::uint64_t n) { return b.Resize(n); });
        t.Method("GetSize", [](const Buffer& b) { return static_cast<lua_Integer>(b.GetSize()); });
        // Scripts get an address object and no raw pointer. It does not keep the buffer alive, so
        // it can expire and is checked again each time it is resolved.
        t.Method("Data", [](Buffer& b) -> std::optional<BufferAddress> {
            if (b.Data() == nullptr) return std::nullopt;
            // shared_from_this requires that the buffer is already held by a shared_ptr.
            return BufferAddress{std::static_pointer_cast<Buffer>(b.shared_from_this())};
        });

        Lua::SetGlobal(L, "CreateBuffer", [](std::optional<std::uint64_t> size) { return CreateBuffer(size.value_or(0)); });
        // Only memory of a live buffer, within its size; the new buffer keeps that one alive and in place.
        Lua::SetGlobal(L, "CreateStaticBuffer", [](const BufferAddress& address, std::uint64_t size) -> std::shared_ptr<Buffer> {
            // An address stands for the start of its buffer, hence offset 0. Over a 64-byte buffer
            // a size of 16 covers the first 16 bytes, and 65 raises the error before anything is
            // created.
            std::uint8_t* memory = address.Resolve(0, size);
            // The locked reference becomes the pin's owner. The source may itself be a static
            // buffer: the new one then holds that one, which in turn holds the buffer beneath it.
            return std::make_shared<BufferPin>(address.buffer.lock(), memory, size);
        });
    }
}
