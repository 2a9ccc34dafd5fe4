// The checked readers of drag-and-drop data from other clients.
#include "Platform/DragDrop.h"

#include <limits>

namespace Korvelund::Platform::Dnd
{
    namespace
    {
        // X carries 32-bit values; Xlib widens them to longs (sign-extended for some servers).
        std::uint64_t Value32(long v) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)); }

        // Returns -1 for anything but a hex digit, which FilePath takes as a malformed escape.
        int HexDigit(char c)
        {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        }

        // Folds ASCII letters alone, so the locale has no say in whether a scheme or host name
        // matches.
        bool EqualNoCase(std::string_view a, std::string_view b)
        {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
            {
                char x = a[i], y = b[i];
                if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
                if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
                if (x != y) return false;
            }
            return true;
        }

        // A decoded "file:" URI's path; nullopt when it is not one of a local file.
        std::optional<std::string> FilePath(std::string_view uri, std::string_view hostname)
        {
            if (uri.size() < 5 || !EqualNoCase(uri.substr(0, 5), "file:")) return std::nullopt;
            std::string_view rest = uri.substr(5);
            if (rest.substr(0, 2) == "//")
            {
                rest.remove_prefix(2);
                const std::size_t slash = rest.find('/');
                if (slash == std::string_view::npos) return std::nullopt;
                const std::string_view host = rest.substr(0, slash);
                if (!host.empty() && !EqualNoCase(host, "localhost") && (hostname.empty() || !EqualNoCase(host, hostname)))
                    return std::nullopt;
                rest.remove_prefix(slash);
            }
            if (rest.empty() || rest[0] != '/') return std::nullopt;
            // A query or fragment is not part of a file's name.
            if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
            std::string path;
            path.reserve(rest.size());
            for (std::size_t i = 0; i < rest.size(); ++i)
            {
                char c = rest[i];
                if (c == '%')
                {
                    // An escape needs two more characters: in "/a%4" the % is at index 2, and 2 +
                    // 2 >= 4 refuses it.
                    if (i + 2 >= rest.size()) return std::nullopt;
                    const int hi = HexDigit(rest[i + 1]), lo = HexDigit(rest[i + 2]);
                    if (hi < 0 || lo < 0) return std::nullopt;
                    // "%20" gives 2 * 16 + 0 = 32, a space. The two digits are skipped here, the %
                    // by the loop's own step.
                    c = static_cast<char>(hi * 16 + lo);
                    i += 2;
                }
                // Tested after decoding, so "%00" is refused just as a raw NUL is; a C call would
                // take the path to end there.
                if (c == '\0') return std::nullopt;
                path += c;
            }
            return path;
        }
    }

    std::optional<std::vector<std::uint64_t>> ReadAtomList(const RawProperty& p, std::uint64_t type, std::size_t max)
    {
        // A nonzero after means that the property holds more than was fetched: a partial list is
        // refused, not cut.
        if (p.type != type || p.format != 32 || p.after != 0 || p.items > max) return std::nullopt;
        // Dividing, rather than multiplying items by the size, keeps a huge count from
        // overflowing. Xlib delivers format 32 items as longs, 8 bytes each on 64-bit Linux.
        if (p.items > 0 && (!p.data || p.databytes / sizeof(long) < p.items)) return std::nullopt;
        std::vector<std::uint64_t> list;
        list.reserve(p.items);
        for (unsigned long i = 0; i < p.items; ++i)
        {
            long v;
            __builtin_memcpy(&v, p.data + i * sizeof(long), sizeof(long));
            list.push_back(Value32(v));
        }
        return list;
    }

    std::optional<std::string> ReadText(const RawProperty& p, std::uint64_t type, std::size_t max)
    {
        if (p.type != type || p.format != 8 || p.after != 0 || p.items > max) return std::nullopt;
        if (p.items > 0 && (!p.data || p.databytes < p.items)) return std::nullopt;
        // An empty property is a valid empty text, not a failure, and its data may be null.
        if (p.items == 0) return std::string();
        return std::string(reinterpret_cast<const char*>(p.data), p.items);
    }

    std::vector<std::string> ParseUriList(std::string_view text, std::string_view hostname)
    {
        std::vector<std::string> paths;
        std::size_t start = 0;
        while (start < text.size())
        {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty() || line[0] == '#') continue;
            // A line that names no local file is dropped and the others still count. Order and
            // duplicates stay as sent.
            if (auto path = FilePath(line, hostname)) paths.push_back(std::move(*path));
        }
        return paths;
    }

    std::optional<Enter> ParseEnter(const long data[5])
    {
        Enter e;
        e.source = Value32(data[0]);
        const std::uint64_t flags = Value32(data[1]);
        // The top byte is the version and bit 0 tells of more types: 0x05000001 gives version 5
        // and moretypes true.
        e.version = static_cast<int>(flags >> 24);
        e.moretypes = (flags & 1) != 0;
        if (!e.source || e.version < OldestVersion) return std::nullopt;
        // Unused slots hold 0 and are skipped, so types gets at most three entries, in the order
        // sent.
        for (int i = 2; i < 5; ++i)
            if (const std::uint64_t t = Value32(data[i])) e.types.push_back(t);
        return e;
    }

    std::optional<Position> ParsePosition(const long data[5])
    {
        Position p;
        p.source = Value32(data[0]);
        if (!p.source) return std::nullopt;
        const std::uint64_t xy = Value32(data[2]);
        // Both halves are signed, as a root position can be negative: 0xFFF60014 gives x = -10 and
        // y = 20.
        p.x = static_cast<std::int16_t>(static_cast<std::uint16_t>(xy >> 16));
        p.y = static_cast<std::int16_t>(static_cast<std::uint16_t>(xy & 0xFFFF));
        p.time = Value32(data[3]);
        p.action = Value32(data[4]);
        return p;
    }

    std::optional<Drop> ParseDrop(const long data[5])
    {
        Drop d;
        d.source = Value32(data[0]);
        if (!d.source) return std::nullopt;
        d.time = Value32(data[2]);
        return d;
    }

    std::uint64_t ParseLeave(const long data[5]) { return Value32(data[0]); }
}
