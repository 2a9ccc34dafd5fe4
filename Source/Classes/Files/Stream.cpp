#include "Files/Stream.h"

#include <algorithm>
#include <cstring>

#include "Core/Buffer.h"
#include "Core/Failure.h"
#include "Files/Paths.h"
#include "Files/StreamBuffer.h"
#include "Platform/FileSystem.h"
#include "Platform/MappedFile.h"

namespace Korvelund
{
    namespace
    {
        constexpr std::uint64_t Piece = 8388608;
        // Zero bytes for padding, written a block at a time.
        constexpr std::uint64_t ZeroBlock = 65536;
        const std::uint8_t zeros[ZeroBlock] = {};

        void ReportClosed(const char* operation, const WString& path)
        {
            std::string line = "Error: ";
            line += operation;
            line += " on a closed stream";
            if (!path.empty())
            {
                line += " \"";
                line += path.ToUtf8String();
                line += "\"";
            }
            Detail::Report(line);
        }

        // A file's mapped pages, unmapped with the last buffer that views them.
        class FilePages : public Object
        {
        public:
            explicit FilePages(Platform::FileMapping* m) : mapping(m) {}
            FilePages(const FilePages&) = delete;
            FilePages& operator=(const FilePages&) = delete;
            ~FilePages() override { Platform::UnmapFile(mapping); }
            std::uint8_t* Bytes() const { return Platform::MappedBytes(mapping); }

        private:
            Platform::FileMapping* mapping;
        };

        template <class T> T ReadValue(Stream& s, const char* operation)
        {
            T value{};
            if (s.IsClosed())
            {
                ReportClosed(operation, s.path);
                return T{};
            }
            if (s.GetSize() - s.GetPosition() < sizeof(T) || s.GetPosition() > s.GetSize()) return T{};
            s.Read(&value, sizeof(T));
            return value;
        }
    }

    Stream::Stream() = default;

    Stream::~Stream()
    {
        if (file == nullptr) return;
        int code = Platform::FileClose(file);
        file = nullptr;
        if (code != 0)
            Detail::Report("Error: Error (" + std::to_string(code) + ") closing file \"" + pathtext.ToUtf8String() + "\"");
    }

    void Stream::SetOrigin(const WString& packagepath, std::shared_ptr<Object> packageobject)
    {
        origintext = packagepath;
        package = packageobject;
    }

    bool Stream::Align(int n)
    {
        if (n < 0) return false;
        // Every size is a multiple of 0 and of 1.
        if (n <= 1) return true;
        std::uint64_t rem = GetSize() % static_cast<std::uint64_t>(n);
        if (rem == 0) return true;
        Seek(GetSize());
        // The first byte answers for the permission (a printed line and false).
        if (!WriteByte(0)) return false;
        for (std::uint64_t left = static_cast<std::uint64_t>(n) - rem - 1; left > 0;)
        {
            std::uint64_t k = std::min(left, ZeroBlock);
            if (Write(zeros, k) != k) return false;
            left -= k;
        }
        return true;
    }

    std::shared_ptr<Object> Stream::GetPackage() { return package.lock(); }

    std::uint64_t Stream::GetPosition() { return position; }

    void Stream::Seek(std::uint64_t p)
    {
        if (p == position) return;
        if (p > GetSize()) Detail::Fail("Seek position outside of file bounds.");
        if (p > size) Detail::Fail("Stream position beyond file end.");
        if (file == nullptr)
        {
            position = p;
            return;
        }
        if (Platform::FileSeek(file, p))
        {
            position = p;
            // A seek ends the direction of the last transfer.
            lastoperation = 0;
        }
        else
        {
            std::int64_t t = Platform::FileTell(file);
            if (t >= 0) position = static_cast<std::uint64_t>(t);
        }
    }

    std::uint64_t Stream::GetSize() { return size; }

    bool Stream::Eof() { return GetPosition() >= GetSize(); }

    bool Stream::CloseFile()
    {
        Platform::ClearLastError();
        bool flushed = Platform::FileFlush(file);
        // The handle is gone whatever the close gives.
        int code = Platform::FileClose(file);
        file = nullptr;
        // Views already given keep the pages.
        mapping.reset();
        size = 0;
        position = 0;
        lastoperation = 0;
        if (flushed && code == 0) return true;
        failed = true;
        return false;
    }

    bool Stream::ClosedFor(const char* operation) const
    {
        if (!closed) return false;
        ReportClosed(operation, pathtext);
        return true;
    }

    void Stream::Close()
    {
        closed = true;
        if (file == nullptr) return;
        if (!CloseFile()) Detail::Fail("Error closing file.");
    }

    bool Stream::TryClose()
    {
        closed = true;
        if (file != nullptr) CloseFile();
        return !failed;
    }

    std::uint8_t Stream::ReadByte()
    {
        std::uint8_t b = 0;
        Read(&b, 1);
        return b;
    }

    std::int32_t Stream::ReadInt() { return ReadValue<std::int32_t>(*this, "ReadInt"); }
    std::uint16_t Stream::ReadShort() { return ReadValue<std::uint16_t>(*this, "ReadShort"); }
    float Stream::ReadFloat() { return ReadValue<float>(*this, "ReadFloat"); }
    double Stream::ReadDouble() { return ReadValue<double>(*this, "ReadDouble"); }

    String Stream::ReadString(int maxlength)
    {
        String text;
        if (ClosedFor("ReadString") || Eof()) return text;
        while (!Eof())
        {
            std::uint8_t b = ReadByte();
            if (b == 0) break;
            text.push_back(static_cast<char>(b));
            if (maxlength >= 1 && static_cast<int>(text.size()) >= maxlength) break;
        }
        return text;
    }

    WString Stream::ReadWString(int maxlength)
    {
        WString text;
        if (ClosedFor("ReadWString")) return text;
        if (GetPosition() >= GetSize() || GetSize() - GetPosition() < 2) return text;
        while (!Eof())
        {
            std::uint64_t before = GetPosition();
            std::uint16_t u = ReadShort();
            // A single byte left reads as 0 and ends the text.
            if (u == 0 || GetPosition() == before) break;
            text.push_back(static_cast<char16_t>(u));
            if (maxlength >= 1 && static_cast<int>(text.size()) >= maxlength) break;
        }
        return text;
    }

    String Stream::ReadLine()
    {
        String line;
        if (ClosedFor("ReadLine") || Eof()) return line;
        if (plainfile && file != nullptr && readable)
        {
            // The same bytes as below, read straight from the file's buffer.
            if (lastoperation == 2) Flush();
            lastoperation = 1;
            int ending = -1;
            std::uint64_t limit = position < size ? size - position : 0;
            std::uint64_t got = Platform::FileReadLine(file, line, limit, ending);
            position += got;
            if (ending < 0 && got < limit) Detail::Fail("Stream read error: " + Platform::LastErrorText());
            if (ending == 13 && position < size)
            {
                int next = Platform::FileGetByte(file);
                if (next == 10)
                    ++position;
                else if (next >= 0)
                    Platform::FileUngetByte(file, next);
            }
            return line;
        }
        while (!Eof())
        {
            std::uint8_t b = ReadByte();
            if (b == 0 || b == 10) break;
            if (b == 13)
            {
                if (!Eof())
                {
                    std::uint64_t mark = GetPosition();
                    if (ReadByte() != 10) Seek(mark);
                }
                break;
            }
            line.push_back(static_cast<char>(b));
        }
        return line;
    }

    WString Stream::ReadWLine()
    {
        WString line;
        if (ClosedFor("ReadWLine") || Eof()) return line;
        while (!Eof())
        {
            std::uint64_t before = GetPosition();
            std::uint16_t u = ReadShort();
            if (GetPosition() == before)
            {
                // A single byte left ends the line and is consumed, so that reading line
                // after line until Eof always finishes.
                ReadByte();
                break;
            }
            if (u == 0 || u == 10) break;
            if (u == 13)
            {
                if (!Eof())
                {
                    std::uint64_t mark = GetPosition();
                    std::uint16_t next = ReadShort();
                    if (next != 10 || GetPosition() == mark) Seek(mark);
                }
                break;
            }
            line.push_back(static_cast<char16_t>(u));
        }
        return line;
    }

    std::uint64_t Stream::ReadFromFile(void* destination, std::uint64_t n)
    {
        auto* out = static_cast<std::uint8_t*>(destination);
        for (std::uint64_t k = 0; k <= n / Piece; ++k)
        {
            std::uint64_t length = std::min(n - Piece * k, Piece);
            if (length == 0) break;
            if (Platform::FileRead(file, out + Piece * k, length) != length)
                Detail::Fail("Stream read error: " + Platform::LastErrorText());
        }
        return n;
    }

    bool Stream::WriteToFile(const void* source, std::uint64_t n)
    {
        const auto* in = static_cast<const std::uint8_t*>(source);
        for (std::uint64_t k = 0; k <= n / Piece; ++k)
        {
            std::uint64_t length = std::min(n - Piece * k, Piece);
            if (length == 0) break;
            if (Platform::FileWrite(file, in + Piece * k, length) != length) return false;
        }
        return true;
    }

    bool Stream::PutToFile(const void* source, std::uint64_t n)
    {
        Platform::ClearLastError();
        if (lastoperation == 1)
        {
            if (!Platform::FileFlush(file))
            {
                failed = true;
                return false;
            }
            lastoperation = 0;
        }
        if (!WriteToFile(source, n))
        {
            failed = true;
            return false;
        }
        lastoperation = 2;
        position += n;
        if (size < position) size = position;
        return true;
    }

    std::uint64_t Stream::Read(void* destination, std::uint64_t n)
    {
        if (n == 0) return 0;
        if (closed) Detail::Fail("End of file reached: the stream is closed");
        if (GetPosition() > GetSize() || GetSize() - GetPosition() < n) Detail::Fail("End of file reached");
        if (!readable) Detail::Fail("Stream has no read permission.");
        if (file == nullptr) Detail::Fail("End of file reached");
        if (lastoperation == 2) Flush();
        lastoperation = 1;
        Platform::ClearLastError();
        ReadFromFile(destination, n);
        position += n;
        return n;
    }

    std::uint64_t Stream::Read(std::shared_ptr<Buffer> buffer, std::uint64_t offset, std::uint64_t n)
    {
        if (!buffer || buffer->GetSize() < offset || buffer->GetSize() - offset < n) Detail::Fail("Illegal stream read size.");
        if (n == 0) return 0;
        std::uint8_t* memory = buffer->Data();
        if (memory == nullptr)
        {
            for (std::uint64_t i = 0; i < n; ++i) buffer->PokeByte(offset + i, ReadByte());
            return n;
        }
        return Read(memory + offset, n);
    }

    std::shared_ptr<Buffer> Stream::ReadBytes(std::uint64_t n)
    {
        if (n == 0) return CreateBuffer();
        if (plainfile && file != nullptr && readable && !writable && !closed && size >= MapMinimum)
        {
            if (!maptried)
            {
                maptried = true;
                // What the file held at the open, if it still does.
                if (auto* m = Platform::MapFile(file, size)) mapping = std::make_shared<FilePages>(m);
            }
            if (mapping && position <= size && size - position >= n)
            {
                auto view = CreateStaticBuffer(static_cast<FilePages&>(*mapping).Bytes() + position, n, mapping);
                Seek(position + n);
                return view;
            }
        }
        // Checked before the room is allocated, which is not cleared: the size grows only over
        // bytes the read filled.
        if (closed) Detail::Fail("End of file reached: the stream is closed");
        if (GetPosition() > GetSize() || GetSize() - GetPosition() < n) Detail::Fail("End of file reached");
        auto buffer = CreateBuffer();
        buffer->Reserve(n);
        if (Read(buffer->Room(), n) != n) Detail::Fail("End of file reached");
        buffer->Extend(n);
        return buffer;
    }

    std::uint64_t Stream::Write(std::shared_ptr<Buffer> buffer, std::uint64_t offset, std::uint64_t n)
    {
        if (!buffer || buffer->GetSize() < offset || buffer->GetSize() - offset < n) Detail::Fail("Illegal stream write size.");
        if (n == 0) return 0;
        if (dynamic_cast<StreamBuffer*>(buffer.get()) != nullptr || buffer->Data() == nullptr)
        {
            for (std::uint64_t i = 0; i < n; ++i) WriteByte(buffer->PeekByte(offset + i));
            return n;
        }
        return Write(buffer->Data() + offset, n);
    }

    std::uint64_t Stream::Write(const void* source, std::uint64_t n)
    {
        if (n == 0) return 0;
        if (!writable) Detail::Fail("Stream has no write permission.");
        if (file == nullptr) Detail::Fail("Stream write error: the file is closed");
        if (!PutToFile(source, n)) Detail::Fail("Stream write error: " + Platform::LastErrorText());
        return n;
    }

    bool Stream::TryWrite(const void* source, std::uint64_t n)
    {
        if (!plainfile) return Write(source, n) == n;
        if (n == 0) return true;
        if (!writable || file == nullptr)
        {
            failed = true;
            return false;
        }
        return PutToFile(source, n);
    }

    bool Stream::WriteByte(std::uint8_t value)
    {
        if (!writable)
        {
            Detail::Report("Error: Stream does not have write permission");
            return false;
        }
        return Write(&value, 1) == 1;
    }

    void Stream::WriteInt(std::int32_t value) { Write(&value, sizeof value); }
    void Stream::WriteFloat(float value) { Write(&value, sizeof value); }
    void Stream::WriteDouble(double value) { Write(&value, sizeof value); }
    void Stream::WriteShort(std::uint16_t value) { Write(&value, sizeof value); }

    void Stream::WriteString(const String& text, bool terminate)
    {
        Write(text.data(), text.size());
        if (terminate) WriteByte(0);
    }

    void Stream::WriteWString(const WString& text, bool terminate)
    {
        if (!text.empty()) Write(text.data(), text.size() * 2);
        if (terminate)
        {
            WriteByte(0);
            WriteByte(0);
        }
    }

    void Stream::WriteLine(const String& text)
    {
        Write(text.data(), text.size());
        WriteByte(13);
        WriteByte(10);
    }

    void Stream::WriteWLine(const WString& text)
    {
        // The units in one transfer: the same bytes as one WriteShort per unit.
        if (!text.empty()) Write(text.data(), text.size() * 2);
        WriteShort(10);
    }

    void Stream::Flush()
    {
        if (ClosedFor("Flush") || file == nullptr) return;
        Platform::ClearLastError();
        if (Platform::FileFlush(file))
        {
            lastoperation = 0;
            return;
        }
        // The run time drops the bytes it could not write: they are lost.
        failed = true;
        Detail::Fail("Stream flush error: " + Platform::LastErrorText());
    }

    std::shared_ptr<Stream> OpenFileStream(const WString& path, Platform::FileMode mode, const WString& pathtext)
    {
        Platform::FileFacts facts;
        Platform::File* f = Platform::FileOpen(ToNativePath(path), mode, &facts);
        if (f == nullptr) return nullptr;
        std::int64_t length = facts.size >= 0 ? facts.size : Platform::FileLength(f);
        if (length < 0)
        {
            Platform::FileClose(f);
            return nullptr;
        }
        auto s = std::make_shared<Stream>();
        s->file = f;
        s->readable = mode != Platform::FileMode::Write;
        s->writable = mode != Platform::FileMode::Read;
        s->size = static_cast<std::uint64_t>(length);
        s->pathtext = pathtext;
        s->plainfile = true;
        s->filetime = facts.modified;
        s->filepermissions = int(facts.permissions);
        return s;
    }
}
