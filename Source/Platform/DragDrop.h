// The readers of what a drag-and-drop source (another X client) sends: its client
// messages, its list of offered types and the dropped data. Pure functions over the raw
// values, so that nothing a source sends is used before it has been checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Korvelund::Platform::Dnd
{
    // The protocol version this target speaks, and the oldest it accepts.
    constexpr int Version = 5;
    constexpr int OldestVersion = 3;

    // A property or selection as the server returned it: its type, format (8, 16 or 32),
    // number of items, bytes left unread, and the data (items of that format; 32-bit items
    // are held in longs, as Xlib gives them).
    struct RawProperty
    {
        std::uint64_t type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        const unsigned char* data = nullptr;
        std::size_t databytes = 0; // the size of the block data points to
    };

    // The atoms of a format-32 list of the given type, at most max; nullopt when the
    // property is of another type or format, is longer, or its size does not add up.
    std::optional<std::vector<std::uint64_t>> ReadAtomList(const RawProperty& property, std::uint64_t type,
                                                           std::size_t max);

    // The bytes of a format-8 property of the given type, at most max; nullopt otherwise.
    std::optional<std::string> ReadText(const RawProperty& property, std::uint64_t type, std::size_t max);

    // The paths of the local files of a text/uri-list: one URI a line (CR LF or LF), lines
    // starting with '#' skipped, "file:" URIs with an empty host, "localhost" or the given
    // host name, percent escapes decoded. Anything else (other schemes, bad escapes, a 0
    // byte, relative paths) is left out.
    std::vector<std::string> ParseUriList(std::string_view text, std::string_view hostname = {});

    // A client message of the protocol, its five 32-bit fields as Xlib holds them.
    struct Enter
    {
        std::uint64_t source = 0;
        int version = 0;
        bool moretypes = false;         // the types are in the source's XdndTypeList
        std::vector<std::uint64_t> types; // the up to three types in the message (0s left out)
    };
    // nullopt when the version is outside what this target accepts or the source is 0.
    std::optional<Enter> ParseEnter(const long data[5]);

    struct Position
    {
        std::uint64_t source = 0;
        int x = 0, y = 0; // on the desktop
        std::uint64_t time = 0;
        std::uint64_t action = 0;
    };
    std::optional<Position> ParsePosition(const long data[5]);

    struct Drop
    {
        std::uint64_t source = 0;
        std::uint64_t time = 0;
    };
    std::optional<Drop> ParseDrop(const long data[5]);

    // The source a leave message names; 0 when none.
    std::uint64_t ParseLeave(const long data[5]);
}
