// The text globals of the script API: engine text operations on Lua strings.
#include "Core/String.h"
#include "Core/WString.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/Bindings/TextFunctions.h"

namespace Korvelund
{
    namespace
    {
        // Each row holds a global's name, its arguments (optional ones in brackets) and its
        // description. The name must match the one passed to SetGlobal below; a global without a
        // text is among the keys LuaApiReference puts in missing.
        const Lua::ApiDoc docs[] = {
            {"Left", "text, n",
             "The first n characters (16-bit units) of the text; the whole text when it is shorter."},
            {"Right", "text, n",
             "The last n characters (16-bit units) of the text; the whole text when it is shorter."},
            {"Mid", "text, start, n",
             "n characters (16-bit units) from position start, counted from 0."},
            {"Lower", "text",
             "The text with A to Z in lower case (other letters stay)."},
            {"Upper", "text",
             "The text with a to z in upper case (other letters stay)."},
            {"Trim", "text",
             "The text without leading and trailing white space."},
            {"Xor", "text, key",
             "Each character (16-bit unit) XOR the key's character at the same position modulo the key's length; an empty key leaves the text as it is."},
            {"Find", "text, search",
             "The position (from 0, in 16-bit units) of the first occurrence of search; -1 when there is none."},
            {"Len", "text",
             "The length in 16-bit units (a character above U+FFFF counts 2)."},
            {"StartsWith", "text, prefix",
             "Whether the text begins with the prefix (letter case counts)."},
            {"Match", "text, pattern",
             "Wildcard match of the whole text (letter case counts): \"*\" any run, \"?\" one character; either argument may be the pattern."},
            {"Split", "text, separator",
             "The pieces between separators as a sequence table (empty pieces kept); an empty separator splits at runs of white space."},
            {"Replace", "text, search, replacement",
             "The text with every occurrence of search replaced."},
            {"Dec", "text",
             "A hexadecimal text (with or without \"0x\") as its value (64 bits); 0 when it is not one."},
            {"Hex", "value",
             "The value as lower-case hexadecimal text with \"0x\" (integers as their 64 bits; fractions truncate toward zero)."},
        };
        // Must stay below docs: namespace-scope objects of one source file are initialized in the
        // order of their definitions, and this one reads the table.
        const Lua::ApiDocs registered{docs};
    }
    void BindTextFunctions(lua_State* L)
    {
        Lua::SetGlobal(L, "Left", [](const WString& s, int n) { return s.Left(n); });
        Lua::SetGlobal(L, "Right", [](const WString& s, int n) { return s.Right(n); });
        // start counts from 0 and n is a length, unlike the two 1-based positions of string.sub:
        // Mid("abcdef", 2, 3) gives "cde", as string.sub("abcdef", 3, 5) does.
        Lua::SetGlobal(L, "Mid", [](const WString& s, int start, int n) { return s.Mid(start, n); });
        Lua::SetGlobal(L, "Lower", [](const WString& s) { return s.Lower(); });
        Lua::SetGlobal(L, "Upper", [](const WString& s) { return s.Upper(); });
        Lua::SetGlobal(L, "Trim", [](const WString& s) { return s.Trim(); });
        Lua::SetGlobal(L, "Xor", [](const WString& s, const WString& key) { return s.Xor(key); });
        // A missing text gives -1, where string.find gives nil. The 0 starts the search at the
        // beginning, and positions count from 0, so Find("abc", "c") gives 2, which Mid takes
        // unchanged.
        Lua::SetGlobal(L, "Find", [](const WString& s, const WString& search) -> lua_Integer { return s.Find(search, 0); });
        // Differs from Lua's # operator, which counts bytes: a precomposed "é" in UTF-8 is 1 here
        // and 2 there.
        Lua::SetGlobal(L, "Len", [](const WString& s) -> lua_Integer { return s.Length(); });
        Lua::SetGlobal(L, "StartsWith", [](const WString& s, const WString& prefix) { return s.StartsWith(prefix); });
        Lua::SetGlobal(L, "Match", [](const WString& s, const WString& other) { return s.Match(other); });
        Lua::SetGlobal(L, "Split", [](const WString& s, const WString& separator) {
            std::vector<std::string> pieces;
            // Pieces go back to UTF-8 for Lua. Splitting "a,,b" at "," gives three entries, the
            // second one empty.
            for (const WString& piece : s.Split(separator)) pieces.push_back(piece.ToUtf8String());
            return Lua::AsContainer(std::move(pieces));
        });
        Lua::SetGlobal(L, "Replace", [](const WString& s, const WString& search, const WString& replacement) {
            return s.Replace(search, replacement);
        });
        // The 64 bits of the value, as a Lua integer.
        Lua::SetGlobal(L, "Dec", [](const String& s) { return static_cast<lua_Integer>(s.Dec()); });
        // Fractions truncate toward zero; values from 2^63 on count as unsigned, negative ones wrap.
        auto hex = [](double value) -> String {
            // Converting a double that does not fit the integer type is undefined in C++, so each
            // range has its own branch. 255.9 gives 0xff, -1.5 truncates to -1 and gives sixteen f
            // digits, and 2^63 goes through the unsigned conversion.
            std::uint64_t u;
            // 2^64 and above, infinity included, become 0, and so does NaN, the one value unequal
            // to itself; it would fail the range tests below and reach the last cast. This test
            // must precede the 2^63 one, which would also accept values too large for 64 bits. At
            // the other end, -2^63 and below all give the bits of -2^63.
            if (value >= 18446744073709551616.0 || value != value)
                u = 0;
            else if (value >= 9223372036854775808.0)
                u = static_cast<std::uint64_t>(value);
            else if (value <= -9223372036854775808.0)
                u = 0x8000000000000000ull;
            else
                u = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
            return Hex(u);
        };
        // The integer form stands ahead of the double one so that integers keep all their bits:
        // 2^53 + 1 would be rounded to 2^53 as a double. Hex(-1) gives the two's complement
        // pattern, sixteen f digits.
        Lua::SetGlobal(L, "Hex", Lua::Overload([](Lua::Integer v) { return Hex(static_cast<std::uint64_t>(v.value)); }, hex));
    }
}
