// The desktop's clipboard text. On X11 it is the CLIPBOARD selection: text set here is
// served to other clients by a hidden window of the engine while the event thread pumps;
// reading while the engine owns the selection answers in process, reading another owner's
// text waits a bounded time for its answer. Event thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Korvelund::Platform
{
    struct ClipboardText
    {
        std::string bytes;
        // The bytes are ISO 8859-1; otherwise they are meant as UTF-8 (and may not be).
        bool latin1 = false;
    };

    class ClipboardProvider
    {
    public:
        virtual ~ClipboardProvider() = default;
        // Places the text, given as UTF-8 and as ISO 8859-1 for clients that ask for that;
        // false when there is no clipboard (no display).
        virtual bool SetText(const std::string& utf8, const std::string& latin1) = 0;
        // The clipboard's text; nullopt when it holds none, its owner gave no usable answer
        // in time, or there is no display.
        virtual std::optional<ClipboardText> GetText() = 0;
    };

    // The provider in use: the display server's unless one was set.
    std::shared_ptr<ClipboardProvider> GetClipboardProvider();
    // Replaces the provider (tests); null restores the display server's.
    void SetClipboardProvider(std::shared_ptr<ClipboardProvider> provider);

    // One property of another client's answer as the server hands it over.
    enum class SelectionType
    {
        Utf8,   // UTF8_STRING
        Latin1, // STRING
        Incr,   // INCR: the text follows in chunks
        Other,
    };

    struct SelectionProperty
    {
        SelectionType type = SelectionType::Other;
        int format = 0;             // 8, 16 or 32 as the owner claims
        std::uint64_t items = 0;    // as the owner claims
        const unsigned char* data = nullptr;
        std::size_t size = 0;       // the bytes at data (32-bit items take a long each)
        bool truncated = false;     // more followed than was read
    };

    // Assembles the text of an answer, plain or incremental, checking every type, format and
    // length against what arrived and against a limit; anything malformed fails the read.
    class SelectionReader
    {
    public:
        // Named apart from Xlib's Status macro.
        enum class Step
        {
            Done,   // Text() is the text
            More,   // an incremental transfer: feed its chunks to Next
            Failed, // malformed, of another type, or longer than the limit
        };

        explicit SelectionReader(std::size_t limit = DefaultLimit) : limit(limit) {}
        // The property the answer named.
        Step Begin(const SelectionProperty& p);
        // One chunk of an incremental transfer; an empty one ends it.
        Step Next(const SelectionProperty& p);
        const ClipboardText& Text() const { return text; }

        static constexpr std::size_t DefaultLimit = 64u << 20;

    private:
        std::size_t limit;
        ClipboardText text;
        SelectionType incrtype = SelectionType::Other;
        bool incremental = false;
        bool finished = false;
    };
}
