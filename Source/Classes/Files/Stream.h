// A byte stream over a file, with typed little-endian values, narrow and wide strings
// and lines on top of two raw operations. Memory streams override the raw layer.
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Object.h"
#include "Core/String.h"
#include "Core/WString.h"

struct lua_State;

namespace Korvelund
{
    class Buffer;
    namespace Platform
    {
        struct File;
        enum class FileMode;
    }

    class Stream : public Object
    {
    public:
        Stream();
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        // Closes a file still open (without flushing first).
        ~Stream() override;

        // Pads the end with zero bytes to a multiple of n; false for n < 0.
        virtual bool Align(int n);
        // The package this stream's entry came from; null when none or when it is gone.
        virtual std::shared_ptr<Object> GetPackage();
        virtual std::uint64_t GetPosition();
        virtual void Seek(std::uint64_t position);
        virtual std::uint64_t GetSize();
        virtual bool Eof();
        // Flushes and closes the file; "Error closing file." when the flush or the close failed
        // (the file is closed all the same).
        virtual void Close();
        virtual std::uint8_t ReadByte();
        // Values that do not fit in what is left read as 0 and consume nothing.
        virtual std::int32_t ReadInt();
        virtual std::uint16_t ReadShort();
        virtual float ReadFloat();
        virtual double ReadDouble();
        // Up to a 0 byte (consumed), maxlength bytes (when at least 1) or the end.
        virtual String ReadString(int maxlength = 0);
        virtual WString ReadWString(int maxlength = 0);
        // A line ends at "\n", "\r\n", a lone "\r", a 0 byte or the end of the stream.
        virtual String ReadLine();
        virtual WString ReadWLine();
        virtual std::uint64_t Read(void* destination, std::uint64_t n);
        virtual std::uint64_t Read(std::shared_ptr<Buffer> buffer, std::uint64_t offset, std::uint64_t n);
        // The next n bytes as a buffer of their own, the position moved past them; raises as
        // Read does. A disk file of at least MapMinimum bytes opened only for reading gives a
        // static buffer over its mapped pages without a copy (writes to it stay in memory; it
        // keeps the mapping, even after a close); any other stream a new buffer read from it.
        virtual std::shared_ptr<Buffer> ReadBytes(std::uint64_t n);
        static constexpr std::uint64_t MapMinimum = 262144;
        virtual std::uint64_t Write(std::shared_ptr<Buffer> buffer, std::uint64_t offset, std::uint64_t n);
        virtual std::uint64_t Write(const void* source, std::uint64_t n);
        // Prints an error line and gives false when the stream may not be written.
        virtual bool WriteByte(std::uint8_t value);
        virtual void WriteInt(std::int32_t value);
        virtual void WriteFloat(float value);
        virtual void WriteDouble(double value);
        virtual void WriteString(const String& text, bool terminate = true);
        virtual void WriteWString(const WString& text, bool terminate = true);
        // The bytes, then "\r\n".
        virtual void WriteLine(const String& text);
        // The 16-bit units, then one 16-bit line feed.
        virtual void WriteWLine(const WString& text);
        virtual void WriteShort(std::uint16_t value);
        // "Stream flush error: " and the system's text when the bytes could not be written.
        virtual void Flush();

        std::uint64_t GetPos() { return GetPosition(); }

        // True once a write, flush or close of the file failed: bytes written were lost.
        bool Failed() const { return failed; }
        // Write that answers false (the stream then Failed) instead of raising, for callers that
        // report a failure as a result. Memory streams write as Write does.
        bool TryWrite(const void* source, std::uint64_t n);
        // Close that answers instead of raising: true when the file is closed and no write,
        // flush or close of this stream ever failed.
        bool TryClose();

        // True once Close (or TryClose) ran: reads and flushes then print an error line.
        bool IsClosed() const { return closed; }
        bool IsReadable() const { return readable; }
        bool IsWritable() const { return writable; }
        void SetPath(const WString& text) { pathtext = text; }
        // The package an entry stream was read from.
        void SetOrigin(const WString& packagepath, std::shared_ptr<Object> packageobject);

        static void BindClass(lua_State* L);

    protected:
        // The raw file layer, for streams that have a file.
        std::uint64_t ReadFromFile(void* destination, std::uint64_t n);
        // False (errno set) when the run time took fewer bytes than given.
        bool WriteToFile(const void* source, std::uint64_t n);
        // Flush and close without raising; false when either failed.
        bool CloseFile();
        // A write after a read's flush, moving the position and the size; false (errno set and
        // the stream Failed) when the flush or the write failed.
        bool PutToFile(const void* source, std::uint64_t n);

        WString origintext;
        std::weak_ptr<Object> package;
        bool readable = false;
        bool writable = false;
        int lastoperation = 0; // 0 none, 1 read, 2 write
        Platform::File* file = nullptr;
        std::uint64_t position = 0;
        WString pathtext;
        std::uint64_t size = 0;
        // True when Read (void*, n) is this class's own: lines and strings then read the file directly.
        bool plainfile = false;
        bool failed = false;
        bool closed = false;
        // Prints "Error: <operation> on a closed stream" and gives true once the stream is closed.
        bool ClosedFor(const char* operation) const;
        // A disk file's modification time when it was opened; 0 for other streams.
        std::int64_t filetime = 0;
        int filepermissions = -1;
        // The file's pages, mapped by the first ReadBytes that may (and tried once).
        std::shared_ptr<Object> mapping;
        bool maptried = false;

        friend std::shared_ptr<Stream> OpenFileStream(const WString& path, Platform::FileMode mode, const WString& pathtext);

    public:
        const WString& path = pathtext;
        const WString& origin = origintext;
        // A disk file's modification time (seconds since 1970-01-01 UTC) as it was opened;
        // 0 for streams of other kinds.
        std::int64_t GetFileTime() const { return filetime; }
        // A disk file's permission bits (07777) as it was opened; -1 for streams of other kinds.
        int GetFilePermissions() const { return filepermissions; }
    };

    // Opens a disk file (the path as given) and wraps it: Read gives read permission, Write
    // (created or truncated) write permission, Update (an existing file) both. The stream's
    // path text is the last argument. Null when the file cannot be opened.
    std::shared_ptr<Stream> OpenFileStream(const WString& path, Platform::FileMode mode, const WString& pathtext);
}
