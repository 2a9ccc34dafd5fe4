// Stream, BufferStream and StreamBuffer for scripts, with the path globals that come with them.
#include "Core/BufferAddress.h"
#include "Files/BufferStream.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/StreamBuffer.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    void Stream::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Stream>(L, "StreamClass", Lua::Bases<Object>());
        t.Method("Align", [](Stream& s, int n) { return s.Align(n); });
        t.Method("GetPackage", [](Stream& s) { return s.GetPackage(); });
        t.Method("GetPosition", [](Stream& s) { return static_cast<lua_Integer>(s.GetPosition()); });
        t.Method("Seek", [](Stream& s, std::uint64_t p) { s.Seek(p); });
        t.Method("GetSize", [](Stream& s) { return static_cast<lua_Integer>(s.GetSize()); });
        t.Method("Eof", [](Stream& s) { return s.Eof(); });
        t.Method("Close", [](Stream& s) { s.Close(); });
        t.Method("Flush", [](Stream& s) { s.Flush(); });
        t.Method("ReadByte", [](Stream& s) { return static_cast<lua_Integer>(s.ReadByte()); });
        t.Method("ReadShort", [](Stream& s) { return static_cast<lua_Integer>(s.ReadShort()); });
        t.Method("ReadInt", [](Stream& s) { return static_cast<lua_Integer>(s.ReadInt()); });
        t.Method("ReadFloat", [](Stream& s) { return s.ReadFloat(); });
        t.Method("ReadDouble", [](Stream& s) { return s.ReadDouble(); });
        t.Method("ReadString", [](Stream& s, std::optional<int> maxlength) { return s.ReadString(maxlength.value_or(0)); });
        t.Method("ReadLine", [](Stream& s) { return s.ReadLine(); });
        // Memory comes only as a buffer or the address of one, checked against its size.
        t.Method("Write", Lua::Overload(
                              [](Stream& s, std::shared_ptr<Buffer> b, std::uint64_t offset, std::uint64_t n) {
                                  return static_cast<lua_Integer>(s.Write(std::move(b), offset, n));
                              },
                              [](Stream& s, const BufferAddress& address, std::uint64_t offset, std::uint64_t n) {
                                  std::uint8_t* memory = address.Resolve(offset, n);
                                  return static_cast<lua_Integer>(s.Write(memory, n));
                              }));
        t.Method("WriteByte", [](Stream& s, lua_Integer v) { return s.WriteByte(static_cast<std::uint8_t>(v)); });
        t.Method("WriteShort", [](Stream& s, lua_Integer v) { s.WriteShort(static_cast<std::uint16_t>(v)); });
        t.Method("WriteInt", [](Stream& s, lua_Integer v) { s.WriteInt(static_cast<std::int32_t>(v)); });
        t.Method("WriteFloat", [](Stream& s, float v) { s.WriteFloat(v); });
        t.Method("WriteDouble", [](Stream& s, double v) { s.WriteDouble(v); });
        t.Method("WriteString", [](Stream& s, const String& text, std::optional<bool> terminate) {
            s.WriteString(text, terminate.value_or(true));
        });
        t.Method("WriteLine", [](Stream& s, const String& text) { s.WriteLine(text); });

        Lua::SetGlobal(L, "Stream", [](std::shared_ptr<Object> o) -> std::shared_ptr<Stream> {
            return std::dynamic_pointer_cast<Stream>(o);
        });
        // Narrow forms; the path globals registered later replace them.
        Lua::SetGlobal(L, "ExtractExt", [](const std::string& p) { return ExtractExt(p); });
        Lua::SetGlobal(L, "StripExt", [](const std::string& p) { return StripExt(p); });
        Lua::SetGlobal(L, "StripDir", [](const std::string& p) { return StripDir(p); });

        auto b = Lua::Class<BufferStream>(L, "BufferStreamClass", Lua::Bases<Stream, Object>());
        b.Constructor<>();
        b.Property(
            "data", [](BufferStream& s) -> const std::shared_ptr<Buffer>& { return s.data; },
            [](BufferStream& s, const std::shared_ptr<Buffer>& buffer) { s.SetData(buffer); });
        Lua::SetGlobal(L, "CreateBufferStream",
                       Lua::Overload([]() { return CreateBufferStream(); },
                                     [](std::shared_ptr<Buffer> buffer) { return CreateBufferStream(std::move(buffer)); },
                                     [](std::shared_ptr<Buffer> buffer, const WString& path) {
                                         return CreateBufferStream(std::move(buffer), path);
                                     }));
    }

    void StreamBuffer::BindClass(lua_State* L)
    {
        auto s = Lua::Class<StreamBuffer>(L, "StreamBufferClass", Lua::Bases<Buffer, Object>());
        s.Constructor<>();
        Lua::SetGlobal(L, "CreateStreamBuffer",
                       Lua::Overload([](std::shared_ptr<Stream> stream) { return CreateStreamBuffer(std::move(stream)); },
                                     [](std::shared_ptr<Stream> stream, std::uint64_t offset, std::uint64_t length) {
                                         return CreateStreamBuffer(std::move(stream), offset, length);
                                     }));
    }
}
