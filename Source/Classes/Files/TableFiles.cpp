#include "Files/TableFiles.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Core/Buffer.h"
#include "Core/TableLua.h"
#include "Core/TextAlgorithms.h"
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

        // Whether the stream's first non-blank byte is "{" or "[": true with the stream back at
        // its starting position, false with it left just past that byte.
        bool StartsDocument(Stream& stream)
        {
            const std::uint64_t start = stream.GetPosition();
            while (!stream.Eof())
            {
                std::uint8_t b = stream.ReadByte();
                if (IsBlank(b)) continue;
                if (b != '{' && b != '[') return false;
                stream.Seek(start);
                return true;
            }
            return false;
        }

        // The JSON document text of a stream: false when the first non-blank byte is not "{"
        // or "[" (the stream is then left just past it). Otherwise the rest of the stream from
        // the starting position, read in blocks, less one 0 byte at its very end (the end of a
        // string written with its terminator). Any other 0 byte stays and fails the parse.
        bool DocumentText(Stream& stream, std::string& text)
        {
            if (!StartsDocument(stream)) return false;
            const std::uint64_t start = stream.GetPosition();
            text.clear();
            // Room for the whole rest and for the parser's reading past its end.
            if (const std::uint64_t size = stream.GetSize(); size > start && size - start < (std::uint64_t(1) << 32))
                text.reserve(static_cast<std::size_t>(size - start) + 64);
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
                if (got < n) break;
            }
            if (!text.empty() && text.back() == '\0') text.pop_back();
            return true;
        }

        // nlohmann json's parse of the whole text; null when it fails. A 0 byte, which the
        // parser would take for the end of the text, fails too.
        nlohmann::json ParseWhole(std::string_view text)
        {
            if (text.find('\0') != std::string_view::npos) return nullptr;
            try
            {
                return nlohmann::json::parse(text);
            }
            catch (const std::exception&)
            {
                return nullptr;
            }
        }

        // Writes the whole text without raising: false when the write failed. A memory
        // stream's raised error counts as a failed write.
        bool WriteText(Stream& stream, const std::string& text)
        {
            try
            {
                return stream.TryWrite(text.data(), text.size());
            }
            catch (const std::exception&)
            {
                return false;
            }
        }

        // Writes the text to a file stream of its own and closes it: false when a write, the
        // flush or the close failed.
        bool WriteAndClose(Stream& stream, const std::string& text)
        {
            const bool written = WriteText(stream, text);
            return stream.TryClose() && written;
        }

        bool IsDocument(std::string_view t)
        {
            return t.size() >= 2 && ((t.front() == '{' && t.back() == '}') || (t.front() == '[' && t.back() == ']'));
        }

        // ParseJson's rules, parsed straight into a table.
        lumetra::table ParseTableText(std::string_view text)
        {
            // String::Trim's blanks, without a copy of the text.
            const std::string_view trimmed =
                Detail::Trim<char>(text, [](char c) { return IsBlank(static_cast<std::uint8_t>(c)); });
            if (!IsDocument(trimmed)) return lumetra::table(nullptr);
            lumetra::table out(nullptr);
            lumetra::table::parse_json(trimmed, out);
            return out;
        }

        lumetra::table LoadTableOf(Stream& stream)
        {
            // A large disk file read only is parsed where ReadBytes maps its pages, without
            // the copy a read makes (the bytes are the same, so is the answer).
            const std::uint64_t start = stream.GetPosition();
            const std::uint64_t size = stream.GetSize();
            if (stream.GetFilePermissions() >= 0 && stream.IsReadable() && !stream.IsWritable() && !stream.IsClosed() &&
                start < size && size - start >= Stream::MapMinimum && size - start < (std::uint64_t(1) << 32))
            {
                if (!StartsDocument(stream)) return lumetra::table(nullptr);
                const std::shared_ptr<Buffer> bytes = stream.ReadBytes(stream.GetSize() - stream.GetPosition());
                std::string_view text;
                if (bytes && bytes->Data() != nullptr)
                    text = std::string_view(reinterpret_cast<const char*>(bytes->Data()), static_cast<std::size_t>(bytes->GetSize()));
                if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
                // parse_json copies the text only when it ends too near a page's end.
                lumetra::table out(nullptr);
                lumetra::table::parse_json(text, out);
                return out;
            }
            std::string text;
            if (!DocumentText(stream, text)) return lumetra::table(nullptr);
            lumetra::table out(nullptr);
            lumetra::table::parse_json_in_place(text, out);
            return out;
        }
    }

    bool JsonDepthWithin(const nlohmann::json& value, int limit)
    {
        std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, 0}};
        while (!pending.empty())
        {
            const auto [node, depth] = pending.back();
            pending.pop_back();
            if (!node->is_structured()) continue;
            if (depth >= limit) return false;
            for (const auto& member : *node) pending.emplace_back(&member, depth + 1);
        }
        return true;
    }

    std::string JsonExcerpt(const nlohmann::json& value, std::size_t limit)
    {
        using json = nlohmann::json;
        std::string out;
        auto quoted = [&out, limit](const std::string& s) {
            out += json(s.size() > limit ? s.substr(0, limit) : s).dump(-1, ' ', false, json::error_handler_t::replace);
        };
        struct Open
        {
            const json* node;
            json::const_iterator at;
        };
        std::vector<Open> open;
        auto write = [&](const json& v) {
            if (v.is_string())
                quoted(v.get_ref<const std::string&>());
            else if (!v.is_structured())
                out += v.dump(-1, ' ', false, json::error_handler_t::replace);
            else
            {
                out += v.is_object() ? '{' : '[';
                open.push_back({&v, v.cbegin()});
            }
        };
        write(value);
        while (!open.empty() && out.size() <= limit)
        {
            Open& top = open.back();
            if (top.at == top.node->cend())
            {
                out += top.node->is_object() ? '}' : ']';
                open.pop_back();
                continue;
            }
            if (top.at != top.node->cbegin()) out += ',';
            const auto member = top.at++;
            if (top.node->is_object())
            {
                quoted(member.key());
                out += ':';
            }
            write(*member);
        }
        return TextExcerpt(out, limit);
    }

    std::string TextExcerpt(std::string_view text, std::size_t limit)
    {
        if (text.size() <= limit) return std::string(text);
        // Cut at a character's start.
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        return std::string(text.substr(0, cut)) + "...";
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
        return ParseWhole(text);
    }

    nlohmann::json ParseJson(const String& text)
    {
        if (text.empty()) return nullptr;
        String trimmed = text.Trim();
        if (!IsDocument(trimmed)) return nullptr;
        return ParseWhole(trimmed);
    }

    bool SaveJson(const nlohmann::json& value, std::shared_ptr<Stream> stream)
    {
        if (!stream) return false;
        return WriteText(*stream, value.dump(1, '\t', false, nlohmann::json::error_handler_t::strict));
    }

    bool SaveJson(const nlohmann::json& value, const WString& path)
    {
        // Dump first: a value that cannot be written must not truncate the file.
        const std::string text = value.dump(1, '\t', false, nlohmann::json::error_handler_t::strict);
        std::shared_ptr<Stream> stream = OpenForWriting(path);
        if (!stream) return false;
        return WriteAndClose(*stream, text);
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
        const std::string text = value.to_json_string("", true);
        std::shared_ptr<Stream> stream = OpenForWriting(path);
        if (!stream) return false;
        return WriteAndClose(*stream, text);
    }

}
