// Stream, BufferStream and StreamBuffer for scripts, with the path globals that come with them.
#include "Core/BufferAddress.h"
#include "Files/BufferStream.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/StreamBuffer.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"Stream", "object",
             "The object as a stream, or nil when it is not one (a cast: a stream a listener or table holds)."},
            {"StreamClass.Align", "n",
             "Pads the end with zero bytes to a multiple of n bytes; false for n below 0."},
            {"StreamClass.GetPackage", "",
             "The package this stream's entry was read from; nil for a file on disk, a memory stream, or a package that is gone."},
            {"StreamClass.GetPosition", "",
             "The read and write position in bytes from the start."},
            {"StreamClass.Seek", "position",
             "Moves the position to that byte; a position past the end raises \"Seek position outside of file bounds.\"."},
            {"StreamClass.GetSize", "",
             "The size in bytes."},
            {"StreamClass.Eof", "",
             "True when the position is at the end."},
            {"StreamClass.Close", "",
             "Flushes and closes the stream (a file's bytes reach the disk); \"Error closing file.\" when the flush or the close failed, the file closed all the same."},
            {"StreamClass.Flush", "",
             "Writes buffered bytes to the file; \"Stream flush error: \" and the system's text when they could not be written."},
            {"StreamClass.ReadByte", "",
             "The next byte (0 to 255); 0 at the end."},
            {"StreamClass.ReadShort", "",
             "The next unsigned 16-bit little-endian value; 0 when fewer than 2 bytes are left (nothing consumed)."},
            {"StreamClass.ReadInt", "",
             "The next signed 32-bit little-endian value; 0 when fewer than 4 bytes are left (nothing consumed)."},
            {"StreamClass.ReadFloat", "",
             "The next 32-bit float; 0 when fewer than 4 bytes are left (nothing consumed)."},
            {"StreamClass.ReadDouble", "",
             "The next 64-bit float; 0 when fewer than 8 bytes are left (nothing consumed)."},
            {"StreamClass.ReadString", "[maxlength]",
             "The bytes up to a 0 byte (consumed, not returned), maxlength bytes when given and at least 1, or the end."},
            {"StreamClass.ReadLine", "",
             "The next line without its end: a line ends at \"\\n\", \"\\r\\n\", a lone \"\\r\", a 0 byte or the end of the stream."},
            {"StreamClass.Write", "buffer, offset, count | address, offset, count",
             "Writes count bytes from a buffer (or a buffer's address) starting at offset; the number of bytes written. A range outside the buffer raises an error."},
            {"StreamClass.WriteByte", "value",
             "Writes one byte (the value's low 8 bits); false with an \"Error: \" line when the stream may not be written."},
            {"StreamClass.WriteShort", "value",
             "Writes a 16-bit little-endian value (the low 16 bits)."},
            {"StreamClass.WriteInt", "value",
             "Writes a 32-bit little-endian value (the low 32 bits)."},
            {"StreamClass.WriteFloat", "value",
             "Writes a 32-bit float."},
            {"StreamClass.WriteDouble", "value",
             "Writes a 64-bit float."},
            {"StreamClass.WriteString", "text [, terminate]",
             "Writes the text's bytes, then a 0 byte unless terminate is false (default true)."},
            {"StreamClass.WriteLine", "text",
             "Writes the text's bytes, then \"\\r\\n\"."},
            {"BufferStreamClass.new", "",
             "An empty memory stream (use `CreateBufferStream`, which gives it a buffer)."},
            {"BufferStreamClass.data", "",
             "The buffer whose bytes the stream reads and writes (writing past its end grows it); assigning another buffer keeps the position. A buffer that reads through this stream is refused."},
            {"CreateBufferStream", "| buffer | buffer, path",
             "A readable and writable stream at position 0 over the buffer's bytes (a new empty buffer when none is given); the path, when given, is the text the stream reports as its path."},
            {"StreamBufferClass.new", "",
             "An empty stream buffer (use `CreateStreamBuffer`)."},
            {"CreateStreamBuffer", "stream | stream, offset, length",
             "A buffer whose bytes are a window of a stream (the whole stream, or length bytes from offset): every access reads or writes the stream there and puts its position back. Nil for an empty stream, a length of 0 or a window past the stream's end."},
        };
        const Lua::ApiDocs registered{docs};
    }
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
