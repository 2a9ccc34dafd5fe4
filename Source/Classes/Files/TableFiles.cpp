#include "Files/TableFiles.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Core/TableLua.h"
#include "Files/FileSystem.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        std::shared_ptr<Stream> OpenForReading(const WString& path) { return ReadFile(path, true); }
        std::shared_ptr<Stream> OpenForWriting(const WString& path) { return WriteFile(path); }

        bool IsBlank(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r'; }

        // The JSON document text of a stream: false when the first non-blank byte is not "{"
        // or "[" (the stream is then left just past it). Otherwise the text from the starting
        // position up to a 0 byte (consumed) or the end, read in blocks.
        bool DocumentText(Stream& stream, std::string& text)
        {
            const std::uint64_t start = stream.GetPosition();
            bool found = false;
            while (!stream.Eof())
            {
                std::uint8_t b = stream.ReadByte();
                if (IsBlank(b)) continue;
                if (b != '{' && b != '[') return false;
                found = true;
                break;
            }
            if (!found) return false;
            stream.Seek(start);
            text.clear();
            constexpr std::uint64_t Block = 1 << 20;
            while (!stream.Eof())
            {
                const std::uint64_t pos = stream.GetPosition();
                const std::uint64_t size = stream.GetSize();
                if (pos >= size) break;
                const std::uint64_t n = std::min(size - pos, Block);
                const std::size_t old = text.size();
                text.resize(old + n);
                const std::uint64_t got = stream.Read(text.data() + old, n);
                text.resize(old + got);
                if (const void* zero = std::memchr(text.data() + old, 0, got))
                {
                    const std::size_t at = static_cast<const char*>(zero) - text.data();
                    stream.Seek(pos + (at - old) + 1);
                    text.resize(at);
                    break;
                }
                if (got < n) break;
            }
            return true;
        }

        bool IsDocument(std::string_view t)
        {
            return t.size() >= 2 && ((t.front() == '{' && t.back() == '}') || (t.front() == '[' && t.back() == ']'));
        }

        // ParseJson's rules, parsed straight into a table.
        lumetra::table ParseTableText(const std::string& text)
        {
            if (text.empty()) return lumetra::table(nullptr);
            String trimmed = String(text).Trim();
            if (!IsDocument(trimmed)) return lumetra::table(nullptr);
            std::string_view body(trimmed);
            body = body.substr(0, std::min(body.size(), std::strlen(trimmed.c_str())));
            lumetra::table out(nullptr);
            lumetra::table::parse_json(body, out);
            return out;
        }

        lumetra::table LoadTableOf(Stream& stream)
        {
            std::string text;
            if (!DocumentText(stream, text)) return lumetra::table(nullptr);
            lumetra::table out(nullptr);
            lumetra::table::parse_json(text, out);
            return out;
        }
    }

    nlohmann::json LoadJson(const WString& path)
    {
        std::shared_ptr<Stream> stream = OpenForReading(path);
        if (!stream) return nullptr;
        return LoadJson(stream);
    }

    nlohmann::json LoadJson(std::shared_ptr<Stream> stream)
    {
        if (!stream) return nullptr;
        std::string text;
        if (!DocumentText(*stream, text)) return false;
        try
        {
            return nlohmann::json::parse(text);
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
    }

    nlohmann::json ParseJson(const String& text)
    {
        if (text.empty()) return nullptr;
        String trimmed = text.Trim();
        if (!IsDocument(trimmed)) return nullptr;
        try
        {
            return nlohmann::json::parse(trimmed.c_str());
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
    }

    bool SaveJson(const nlohmann::json& value, std::shared_ptr<Stream> stream)
    {
        if (!stream) return false;
        stream->WriteString(String(value.dump(1, '\t', false, nlohmann::json::error_handler_t::strict)), false);
        return true;
    }

    bool SaveJson(const nlohmann::json& value, const WString& path)
    {
        // Dump first: a value that cannot be written must not truncate the file.
        String text(value.dump(1, '\t', false, nlohmann::json::error_handler_t::strict));
        std::shared_ptr<Stream> stream = OpenForWriting(path);
        if (!stream) return false;
        stream->WriteString(text, false);
        return true; // closed with its last reference; a failed close prints its own line
    }

    lumetra::table LoadTable(const WString& path)
    {
        WString trimmed = path.Trim();
        if (!trimmed.empty() &&
            ((trimmed.front() == u'{' && trimmed.back() == u'}') || (trimmed.front() == u'[' && trimmed.back() == u']')))
            return ParseTableText(trimmed.ToUtf8String());
        std::shared_ptr<Stream> stream = OpenForReading(path);
        if (!stream) return lumetra::table(nullptr);
        return LoadTableOf(*stream);
    }

    lumetra::table LoadTable(std::shared_ptr<Stream> stream)
    {
        if (!stream) return lumetra::table(nullptr);
        return LoadTableOf(*stream);
    }

    lumetra::table ParseTable(const String& text) { return ParseTableText(text); }

    bool SaveTable(const lumetra::table& value, const WString& path)
    {
        String text(value.to_json_string("", true));
        std::shared_ptr<Stream> stream = OpenForWriting(path);
        if (!stream) return false;
        stream->WriteString(text, false);
        return true;
    }

}
