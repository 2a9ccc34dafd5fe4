/*
 * Holds text as UTF-16 and converts it from and to bytes, wide characters, numbers and JSON. Byte
 * text enters through WidenText, which tries UTF-8 and falls back to one code per byte; wchar_t
 * text goes through AppendWide, and numbers are formatted by String and widened. NarrowText is the
 * way back to UTF-8. Searching, cutting and replacing pass views to the shared templates, while
 * Match has its own wildcard search. Positions and lengths count 16-bit codes, so a character
 * above U+FFFF counts as two.
 */
#include "Core/WString.h"

#include <cstring>
#include <cwchar>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "Core/TextAlgorithms.h"

namespace Korvelund
{
    namespace
    {
        // The top bit of each of eight bytes: a word that has none of them set is eight ASCII
        // characters.
        constexpr std::uint64_t kHighBits8 = 0x8080808080808080ull;
        // Bits 7 to 15 of each of four codes: a word that has none of them set holds four codes
        // below 0x80.
        constexpr std::uint64_t kHighBits16 = 0xFF80FF80FF80FF80ull;

        // The bytes are unsigned, so 0xE9 becomes U+00E9 and is not sign-extended.
        void WidenBytes(const unsigned char* p, std::size_t n, char16_t* d)
        {
            for (std::size_t i = 0; i < n; ++i)
                d[i] = p[i];
        }

        // Decodes UTF-8 into d (room for n codes); returns the end, or null when the text is not UTF-8.
        char16_t* DecodeUtf8(const unsigned char* p, std::size_t n, char16_t* d)
        {
            // Room for n codes is enough because no sequence gives more codes than it has bytes:
            // four bytes give at most two codes, three give one.
            const unsigned char* end = p + n;
            while (p < end)
            {
                // ASCII fast path, eight bytes at a time.
                while (end - p >= 8)
                {
                    std::uint64_t word;
                    // Copied rather than read through a pointer, as the text may start at any
                    // address.
                    std::memcpy(&word, p, 8);
                    // A mixed word is left to the code below, which takes one character and then
                    // lets the outer loop try the fast path again.
                    if (word & kHighBits8)
                        break;
                    for (int i = 0; i < 8; ++i)
                        d[i] = p[i];
                    p += 8;
                    d += 8;
                }
                if (p == end)
                    break;
                const unsigned c = *p;
                if (c < 0x80)
                {
                    *d++ = static_cast<char16_t>(c);
                    ++p;
                }
                else if ((c & 0xE0) == 0xC0)
                {
                    // The length is tested first, so a sequence cut off by the end of the text is
                    // rejected without reading past it. C3 A9 gives (3 << 6) | 0x29 = 0xE9.
                    if (end - p < 2 || (p[1] & 0xC0) != 0x80)
                        return nullptr;
                    *d++ = static_cast<char16_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
                    p += 2;
                }
                else if ((c & 0xF0) == 0xE0)
                {
                    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
                    if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                        return nullptr;
                    // Encoded surrogates are not UTF-8.
                    if (c == 0xED && (p[1] & 0xE0) == 0xA0)
                        return nullptr;
                    *d++ = static_cast<char16_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
                    p += 3;
                }
                else if ((c & 0xF8) == 0xF0)
                {
                    if (end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80)
                        return nullptr;
                    const std::uint32_t cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
                    // Above U+10FFFF, or a surrogate in a long form: not UTF-8 either.
                    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                        return nullptr;
                    if (cp >= 0x10000)
                    {
                        // Split into a surrogate pair, ten bits each: U+1F600 leaves 0xF600, whose
                        // upper part 0x3D gives D83D and lower part 0x200 gives DE00.
                        const std::uint32_t v = cp - 0x10000;
                        *d++ = static_cast<char16_t>(0xD800 + (v >> 10));
                        *d++ = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
                    }
                    else
                    {
                        *d++ = static_cast<char16_t>(cp);
                    }
                    p += 4;
                }
                else
                {
                    // A continuation byte without a lead, or a byte from F8 up. One such byte
                    // rejects the whole text, not just this character.
                    return nullptr;
                }
            }
            return d;
        }

        // Appends, keeping what out already holds, so that += can use it directly. Values up to
        // 0xFFFF pass unchanged, surrogates included; larger ones become a pair.
        void AppendWide(const wchar_t* s, std::size_t n, std::u16string& out)
        {
            out.reserve(out.size() + n);
            for (std::size_t i = 0; i < n; ++i)
            {
                // Unsigned, so that a negative 32-bit wchar_t counts as too large and becomes
                // U+FFFD instead of passing the first test.
                const auto cp = static_cast<std::uint32_t>(s[i]);
                if (cp <= 0xFFFF)
                {
                    out.push_back(static_cast<char16_t>(cp));
                }
                else if (cp <= 0x10FFFF)
                {
                    const std::uint32_t v = cp - 0x10000;
                    out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
                    out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
                }
                else
                {
                    out.push_back(u'\uFFFD');
                }
            }
        }

        std::u16string FromWide(const wchar_t* s, std::size_t n)
        {
            std::u16string out;
            AppendWide(s, n, out);
            return out;
        }

        // Widens without decoding, so it suits ASCII only: where char is signed, a byte from 0x80
        // up would be sign-extended. The number constructors use it.
        std::u16string FromAscii(const std::string& s)
        {
            return std::u16string(s.begin(), s.end());
        }

        bool IsWhiteSpace(char16_t c)
        {
            // Tab to carriage return, and the space; the other control codes do not count.
            if (c <= 0x20)
                return c == 0x20 || (c >= 0x09 && c <= 0x0D);
            // Settles the rest of ASCII before the switch is reached.
            if (c < 0x85)
                return false;
            switch (c)
            {
            case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029:
            case 0x202F: case 0x205F: case 0x3000:
                return true;
            default:
                return c >= 0x2000 && c <= 0x200A;
            }
        }

        // The wildcard rules, as a search over the states where a "*" of the pattern must choose
        // between ending here and taking one more text code; each state is tried once.
        bool MatchPattern(std::u16string_view pattern, std::u16string_view text)
        {
            const std::size_t pn = pattern.size();
            const std::size_t tn = text.size();
            enum Outcome { Fail, Success, Choice };
            // Walks the pattern and the text together from p and t, moving both in place, until
            // the match is decided or a "*" leaves two ways to go on. On Choice, p stands on that
            // "*" and t on the first code it could take.
            auto run = [&](std::size_t& p, std::size_t& t) -> Outcome {
                for (;;)
                {
                    if (p == pn)
                        return t == tn ? Success : Fail;
                    const char16_t c = pattern[p];
                    if (c == u'*')
                    {
                        // At the end of the text only a "*" that closes the pattern can still
                        // match: "a*" matches "a", while "a*b" fails here without a search.
                        if (p + 1 < pn && t == tn)
                            return Fail;
                        // A "*" in the text is taken by the pattern's "*" as that one code, and no
                        // alternative is kept for it.
                        if (t < tn && text[t] == u'*')
                        {
                            ++p;
                            ++t;
                            continue;
                        }
                        return Choice;
                    }
                    // A "?" takes exactly one 16-bit code, so a surrogate pair needs two of them.
                    if (t == tn || (c != u'?' && c != text[t]))
                        return Fail;
                    ++p;
                    ++t;
                }
            };

            std::size_t p = 0;
            std::size_t t = 0;
            // A match decided before any choice, such as a pattern without "*", returns before
            // anything is allocated.
            const Outcome first = run(p, t);
            if (first != Choice)
                return first == Success;

            // Visited states: a bitmap over (star, text position) when small, else a hash set.
            std::vector<std::uint32_t> starIndex(pn, 0);
            // Numbers the stars 0, 1, 2 and so on, so that the visited table needs a row per star
            // and not per pattern code. Entries at other positions stay 0 and are not read.
            std::size_t stars = 0;
            for (std::size_t i = 0; i < pn; ++i)
                if (pattern[i] == u'*')
                    starIndex[i] = static_cast<std::uint32_t>(stars++);
            // A text position can also be the end, hence one more than the length.
            const std::size_t columns = tn + 1;
            // Divided rather than multiplied, so the test cannot overflow. The limit of 2^26
            // states keeps the bitmap within 8 MiB.
            const bool dense = stars <= (std::size_t(1) << 26) / columns;
            std::vector<std::uint64_t> bitmap;
            std::unordered_set<std::uint64_t> visitedSet;
            if (dense)
                bitmap.resize((stars * columns + 63) / 64);
            // True the first time a state is seen, and marks it. With a text of 4 codes there are
            // 5 columns, so star 1 at position 3 has key 8: bit 8 of word 0.
            auto visit = [&](std::size_t sp, std::size_t st) -> bool {
                const std::uint64_t key = std::uint64_t(starIndex[sp]) * columns + st;
                if (dense)
                {
                    std::uint64_t& word = bitmap[key / 64];
                    const std::uint64_t bit = std::uint64_t(1) << (key % 64);
                    if (word & bit)
                        return false;
                    word |= bit;
                    return true;
                }
                return visitedSet.insert(key).second;
            };

            // An explicit stack in place of recursion, so a long text cannot exhaust the call
            // stack.
            std::vector<std::pair<std::size_t, std::size_t>> pending;
            pending.emplace_back(p, t);
            while (!pending.empty())
            {
                const auto [sp, st] = pending.back();
                pending.pop_back();
                // Different paths can lead to the same star and position; without this test,
                // patterns with several stars would repeat whole searches.
                if (!visit(sp, st))
                    continue;
                // The rest of the pattern from here, then the whole "*" from the next code.
                std::size_t q = sp + 1;
                // First try: the "*" ends here. For "a*c" and "abc" the state is (1, 1), and this
                // run fails on "c" against "b".
                std::size_t u = st;
                Outcome o = run(q, u);
                if (o == Success)
                    return true;
                if (st < tn)
                {
                    // Saved now, because q, u and o are used again for the second try.
                    if (o == Choice)
                        pending.emplace_back(q, u);
                    // Second try: the "*" takes one code and stays in force. In the example this
                    // gives state (1, 2), from which the first try matches "c" and succeeds.
                    q = sp;
                    u = st + 1;
                    o = run(q, u);
                    if (o == Success)
                        return true;
                }
                if (o == Choice)
                    pending.emplace_back(q, u);
            }
            // No state is left to try, so no way of dividing the text among the stars fits.
            return false;
        }
    }

    // Replaces what out held. The choice between UTF-8 and ISO 8859-1 is made for the text as a
    // whole: C3 A9 alone becomes U+00E9, but with a stray E9 after it the three bytes become three
    // codes.
    void WidenText(std::string_view text, std::u16string& out)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t n = text.size();
        // The most codes either reading can need. It is cut down after a successful decoding and
        // is already exact for the fallback, which overwrites whatever a failed decoding left.
        out.resize(n);
        char16_t* end = DecodeUtf8(bytes, n, out.data());
        if (end)
        {
            out.resize(static_cast<std::size_t>(end - out.data()));
        }
        else
        {
            // Not UTF-8: one code per byte (ISO 8859-1).
            WidenBytes(bytes, n, out.data());
        }
    }

    std::u16string WidenText(std::string_view text)
    {
        std::u16string out;
        WidenText(text, out);
        return out;
    }

    void NarrowText(std::u16string_view text, std::string& out)
    {
        // Output size and write position are kept apart: out is sized ahead, d writes into it, and
        // the end of the function cuts off the surplus.
        const std::size_t n = text.size();
        const char16_t* s = text.data();
        // Room for ASCII first; the first other code makes room for three bytes per code left.
        out.resize(n);
        char* d = out.data();
        bool grown = false;
        std::size_t i = 0;
        while (i < n)
        {
            // ASCII fast path, four codes at a time.
            while (n - i >= 4)
            {
                std::uint64_t word;
                // Eight bytes are four codes; the loop condition guarantees that many are left.
                std::memcpy(&word, s + i, 8);
                if (word & kHighBits16)
                    break;
                d[0] = static_cast<char>(s[i]);
                d[1] = static_cast<char>(s[i + 1]);
                d[2] = static_cast<char>(s[i + 2]);
                d[3] = static_cast<char>(s[i + 3]);
                d += 4;
                i += 4;
            }
            if (i == n)
                break;
            // Reached with a code from 0x80 up close by, or with fewer than four codes left. One
            // character is written, then the fast path is tried again.
            const std::uint32_t c = s[i++];
            if (c < 0x80)
            {
                *d++ = static_cast<char>(c);
                continue;
            }
            if (!grown)
            {
                // Resizing may move the buffer, so the position is kept as an offset and d is set
                // again from it.
                const std::size_t written = static_cast<std::size_t>(d - out.data());
                // The current code is already counted in i, hence the + 1. Three bytes per code
                // also cover a pair, which needs four bytes for two codes. For "a" and U+00E9 this
                // makes room for 1 + 3 = 4 bytes, of which 3 are used.
                out.resize(written + 3 * (n - i + 1));
                d = out.data() + written;
                grown = true;
            }
            if (c < 0x800)
            {
                *d++ = static_cast<char>(0xC0 | (c >> 6));
                *d++ = static_cast<char>(0x80 | (c & 0x3F));
            }
            else if (c >= 0xD800 && c <= 0xDBFF && i < n && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
            {
                // Joins the pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400
                // + 0x200 = 0x1F600. A surrogate without a partner takes the three-byte branch
                // instead.
                const std::uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00u);
                *d++ = static_cast<char>(0xF0 | (cp >> 18));
                *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *d++ = static_cast<char>(0x80 | (cp & 0x3F));
            }
            else
            {
                *d++ = static_cast<char>(0xE0 | (c >> 12));
                *d++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *d++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        out.resize(static_cast<std::size_t>(d - out.data()));
        // Give back a large unused tail.
        if (grown && out.capacity() > 2 * out.size() + 4096)
            out.shrink_to_fit();
    }

    std::string NarrowText(std::u16string_view text)
    {
        std::string out;
        NarrowText(text, out);
        return out;
    }

    WString::WString(const std::u16string& s) : std::u16string(s) {}
    WString::WString(std::u16string&& s) noexcept : std::u16string(std::move(s)) {}
    WString::WString(std::u16string_view s) : std::u16string(s) {}
    // Null gives an empty text; the base class may not be given a null pointer.
    WString::WString(const char16_t* s) : std::u16string(s ? std::u16string(s) : std::u16string()) {}
    WString::WString(const char16_t* s, std::size_t count) : std::u16string(s ? std::u16string(s, count) : std::u16string()) {}
    WString::WString(char16_t c) : std::u16string(1, c) {}

    WString::WString(const wchar_t* s) : std::u16string(s ? FromWide(s, std::wcslen(s)) : std::u16string()) {}
    WString::WString(const std::wstring& s) : std::u16string(FromWide(s.data(), s.size())) {}
    // May give two codes, when the character lies above U+FFFF.
    WString::WString(wchar_t c) : std::u16string(FromWide(&c, 1)) {}

    WString::WString(const std::string& s) { WidenText(s, *this); }
    WString::WString(std::string_view s) { WidenText(s, *this); }
    WString::WString(const char* s)
    {
        if (s)
            WidenText(s, *this);
    }

    // Through unsigned char, so that the byte E9 becomes U+00E9 also where char is signed.
    WString::WString(char c) : std::u16string(1, static_cast<char16_t>(static_cast<unsigned char>(c))) {}
    // Taken as a number, not as a character: 65 gives "65".
    WString::WString(unsigned char value) : std::u16string(FromAscii(String(static_cast<unsigned int>(value)))) {}
    WString::WString(short value) : std::u16string(FromAscii(String(value))) {}
    WString::WString(unsigned short value) : std::u16string(FromAscii(String(value))) {}
    WString::WString(int value) : std::u16string(FromAscii(String(value))) {}
    WString::WString(unsigned int value) : std::u16string(FromAscii(String(value))) {}
    WString::WString(long value) : std::u16string(FromAscii(String(value))) {}
    WString::WString(unsigned long value) : std::u16string(FromAscii(String(value))) {}
    WString::WString(long long value) : std::u16string(FromAscii(String(value))) {}
    WString::WString(unsigned long long value) : std::u16string(FromAscii(String(value))) {}
    WString::WString(float value) : std::u16string(FromAscii(String(value))) {}
    WString::WString(double value) : std::u16string(FromAscii(String(value))) {}
    WString::WString(bool value) : std::u16string(value ? u"True" : u"False") {}

    // An array is read as a list of character codes; any other value takes the text String makes
    // of it, decoded like other byte text.
    WString::WString(const nlohmann::json& value)
    {
        if (!value.is_array())
        {
            const String text(value);
            if (!text.empty())
                WidenText(text, *this);
            return;
        }
        reserve(value.size());
        for (const auto& element : value)
        {
            std::uint64_t code;
            if (element.is_number_unsigned())
                code = element.get<std::uint64_t>();
            else if (element.is_number_integer() && element.get<std::int64_t>() >= 0)
                code = static_cast<std::uint64_t>(element.get<std::int64_t>());
            else
            {
                // One element that is not a whole number of 0 or more empties the result,
                // including the codes already added.
                clear();
                return;
            }
            // Only the low 16 bits are kept: 65601 (0x10041) gives "A". Characters above U+FFFF
            // therefore have to come as two elements.
            push_back(static_cast<char16_t>(code & 0xFFFF));
        }
    }

    WString& WString::operator=(const std::u16string& s)
    {
        std::u16string::operator=(s);
        return *this;
    }

    WString& WString::operator=(std::u16string&& s) noexcept
    {
        std::u16string::operator=(std::move(s));
        return *this;
    }

    // Null empties the text, as it does for the other pointer assignments.
    WString& WString::operator=(const char16_t* s)
    {
        if (s)
            std::u16string::operator=(s);
        else
            clear();
        return *this;
    }

    WString& WString::operator=(const wchar_t* s)
    {
        // Needed because AppendWide adds to what is there.
        clear();
        if (s)
            AppendWide(s, std::wcslen(s), *this);
        return *this;
    }

    WString& WString::operator=(const std::string& s)
    {
        WidenText(s, *this);
        return *this;
    }

    WString& WString::operator=(const char* s)
    {
        if (s)
            WidenText(s, *this);
        else
            clear();
        return *this;
    }

    // Compared as views: == between the two WStrings would call this operator again without end.
    bool WString::operator==(const WString& other) const { return std::u16string_view(*this) == std::u16string_view(other); }
    bool WString::operator==(const std::u16string& other) const { return std::u16string_view(*this) == std::u16string_view(other); }
    // Null equals the empty text.
    bool WString::operator==(const char16_t* other) const
    {
        return std::u16string_view(*this) == (other ? std::u16string_view(other) : std::u16string_view());
    }
    bool WString::operator==(const std::wstring& other) const { return *this == WString(other); }
    bool WString::operator==(const wchar_t* other) const { return *this == WString(other); }
    // The bytes are widened first, so the UTF-8 and the ISO 8859-1 form of a text can both equal
    // it.
    bool WString::operator==(const std::string& other) const { return *this == WString(other); }
    bool WString::operator==(const char* other) const { return *this == WString(other); }

    // The cast selects the overload below; without it this operator would call itself.
    WString WString::operator+(const WString& other) const { return *this + static_cast<const std::u16string&>(other); }

    WString WString::operator+(const std::u16string& other) const
    {
        return Detail::Concat<WString, char16_t>(*this, other);
    }

    WString WString::operator+(std::u16string&& other) const
    {
        // Builds the result in the temporary's own buffer, which is then moved out, so a buffer
        // with enough room saves an allocation.
        other.insert(0, *this);
        return WString(std::move(other));
    }

    WString WString::operator+(const char16_t* other) const
    {
        WString result(*this);
        if (other)
            result.append(other);
        return result;
    }

    WString WString::operator+(char16_t c) const
    {
        WString result(*this);
        result.push_back(c);
        return result;
    }

    WString WString::operator+(const wchar_t* other) const { return *this + WString(other); }
    WString WString::operator+(const std::string& other) const { return *this + WString(other); }
    WString WString::operator+(const char* other) const { return *this + WString(other); }

    WString& WString::operator+=(const std::u16string& other)
    {
        append(other);
        return *this;
    }

    WString& WString::operator+=(const char16_t* other)
    {
        // Null adds nothing.
        if (other)
            append(other);
        return *this;
    }

    WString& WString::operator+=(char16_t c)
    {
        push_back(c);
        return *this;
    }

    WString& WString::operator+=(const wchar_t* other)
    {
        if (other)
            AppendWide(other, std::wcslen(other), *this);
        return *this;
    }

    // The added bytes are decoded on their own. A UTF-8 sequence split over two calls is not
    // joined: C3 and then A9 give U+00C3 and U+00A9, not U+00E9.
    WString& WString::operator+=(const std::string& other) { return *this += static_cast<const std::u16string&>(WString(other)); }

    WString& WString::operator+=(const char* other) { return *this += static_cast<const std::u16string&>(WString(other)); }

    WString operator+(const std::u16string& a, const WString& b)
    {
        return Detail::Concat<WString, char16_t>(a, b);
    }

    WString operator+(std::u16string&& a, const WString& b)
    {
        a.append(b);
        return WString(std::move(a));
    }

    WString operator+(const char16_t* a, const WString& b) { return WString(a) + b; }
    WString operator+(const std::wstring& a, const WString& b) { return WString(a) + b; }
    WString operator+(const wchar_t* a, const WString& b) { return WString(a) + b; }
    WString operator+(const std::string& a, const WString& b) { return WString(a) + b; }
    WString operator+(const char* a, const WString& b) { return WString(a) + b; }

    String WString::ToUtf8String() const
    {
        String result;
        NarrowText(*this, result);
        return result;
    }

    // Gives one byte per code, so positions stay the same; codes from 256 up become "?", and a
    // surrogate pair becomes two of them.
    String WString::ToLatin1String() const
    {
        String result;
        result.resize(size());
        for (std::size_t i = 0; i < size(); ++i)
        {
            const char16_t c = (*this)[i];
            result[i] = c < 256 ? static_cast<char>(c) : '?';
        }
        return result;
    }

    // Parsing is left to String. Digits outside ISO 8859-1, such as U+0661, reach it as "?".
    int WString::ToInt() const { return ToLatin1String().ToInt(); }

    double WString::ToFloat() const { return ToLatin1String().ToFloat(); }

    int WString::Find(const WString& text, int start) const
    {
        // The character type is named because it cannot be deduced from a WString where a view is
        // expected.
        return Detail::Find<char16_t>(*this, text, start);
    }

    WString WString::Left(int count) const
    {
        return WString(Detail::Left<char16_t>(*this, count));
    }

    WString WString::Right(int count) const
    {
        return WString(Detail::Right<char16_t>(*this, count));
    }

    WString WString::Mid(int start, int count) const
    {
        // Mid(-2, 5) becomes start 0 and count 7, so "abcdefgh" gives "abcdefg".
        return WString(Detail::Mid<char16_t>(*this, start, count));
    }

    WString WString::Lower() const
    {
        WString result(*this);
        // Accented and other non-ASCII letters stay as they are, and the length does not change.
        Detail::LowerAscii(result);
        return result;
    }

    WString WString::Upper() const
    {
        WString result(*this);
        Detail::UpperAscii(result);
        return result;
    }

    WString WString::Trim() const
    {
        // Uses the Unicode list above, so no-break spaces and U+3000 are trimmed too.
        return WString(Detail::Trim<char16_t>(*this, [](char16_t c) { return IsWhiteSpace(c); }));
    }

    WString WString::Replace(const WString& search, const WString& replacement) const
    {
        WString result;
        // Written to a separate text, since the views passed in point into this one and the
        // arguments.
        Detail::Replace<char16_t>(*this, search, replacement, result);
        return result;
    }

    std::vector<WString> WString::Split(const WString& separator) const
    {
        // "a,,b" at "," gives "a", "" and "b"; an empty text gives one empty piece. With an empty
        // separator a leading space still counts: " a  b" gives "", "a" and "b".
        return Detail::Split<WString, char16_t>(*this, separator);
    }

    bool WString::StartsWith(const WString& prefix) const
    {
        return std::u16string_view(*this).starts_with(std::u16string_view(prefix));
    }

    // Applying the same key again restores the text. The result may contain 0 codes (a code equal
    // to its key code gives 0), so its length must come from size() and not from a terminator.
    WString WString::Xor(const WString& key) const
    {
        WString result(*this);
        Detail::Xor<char16_t>(result.data(), result.size(), key, result.data());
        return result;
    }

    void WString::Wipe()
    {
        // Covers this object's present buffer up to its capacity; copies of the text have buffers
        // of their own.
        Detail::Wipe(*this);
    }

    // Either side can be the pattern: the argument when it contains a "*", otherwise this text. A
    // "?" in the argument is thus a wildcard only beside a "*": "a?c" matches the argument "abc",
    // but "abc" does not match the argument "a?c".
    bool WString::Match(const WString& other) const
    {
        if (other.find(u'*') != npos)
            return MatchPattern(other, *this);
        return MatchPattern(*this, other);
    }
}
