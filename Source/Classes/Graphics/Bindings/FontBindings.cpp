// "FontClass" and LoadFont. Texts arrive as UTF-8; a glyph is asked for by a one-character
// string or by its code point.
#include "Files/FileSystem.h"
#include "Graphics/Font.h"
#include "Graphics/Pixmap.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Entries hold a name, the arguments, a description and, where it applies, a constant
        // prefix such as LOAD_. Nothing ties these names to the bindings below at compile time, so
        // a renamed method or a new overload needs its entry changed by hand.
        const Lua::ApiDoc docs[] = {
            {"FontClass.new", "",
             "An empty font without a face (use `LoadFont`)."},
            {"FontClass.GetHeight", "size",
             "The line height in pixels at that size (pixels)."},
            {"FontClass.GetTextWidth", "text, size",
             "The width in pixels of the widest line of the text at that size (lines split at \"\\n\"; characters without a glyph count 0)."},
            {"FontClass.GetGlyph", "code, size | character, size",
             "A pixmap of the glyph at that size: white, with its coverage in alpha; nil when the font has no such glyph."},
            {"LoadFont", "path [, flags]",
             "Loads a TrueType or OpenType font through the cache unless `LOAD_UNMANAGED`; a missing font that Windows ships (Arial, Tahoma, Segoe UI ...) loads DejaVu Sans in its place. Nil with \"Error: Failed to load font\" when it cannot.", "LOAD_"},
        };
        const Lua::ApiDocs registered{docs};
    }
    void Font::BindClass(lua_State* L)
    {
        using T = Font;
        auto t = Lua::Class<Font>(L, "FontClass", Lua::Bases<Asset, Object>());
        t.Constructor<>();
        t.Method("GetHeight", [](T& x, int size) { return x.GetHeight(size); });
        t.Method("GetTextWidth", [](T& x, const WString& text, int size) { return x.GetTextWidth(text, size); });
        // The written return type lets this lambda return both nullptr and the pointer from
        // GetGlyph; without it the two return statements would deduce different types.
        t.Method("GetGlyph", Lua::Overload([](T& x, Lua::Integer code, int size) -> std::shared_ptr<Pixmap> {
                                               // Tested before the narrowing cast, because
                                               // char32_t(-1) would become 0xFFFFFFFF. The upper
                                               // limit 0x10FFFF is the last Unicode code point and
                                               // still passes.
                                               if (code < 0 || code > 0x10FFFF) return nullptr;
                                               return x.GetGlyph(char32_t(code), size);
                                           },
                                           [](T& x, const WString& character, int size) {
                                               std::size_t at = 0;
                                               // An empty string has nothing to decode, so it gives
                                               // nil without asking the font. A longer string
                                               // counts by its first code point: "AB" gives the
                                               // glyph of A.
                                               return character.empty() ? nullptr : x.GetGlyph(NextCodePoint(character, at), size);
                                           }));
        // Restricted packages stay hidden from scripts' loads.
        Lua::SetGlobal(L, "LoadFont", Lua::Overload(
                                          [](const WString& path) {
                                              // Has to be a named local: it lives until the lambda
                                              // returns, so the load runs inside the scope,
                                              // whereas an unnamed temporary would end at its own
                                              // semicolon.
                                              ScriptFileAccessScope access;
                                              return LoadFont(path, LOAD_DEFAULT);
                                          },
                                          [](const WString& path, int flags) {
                                              ScriptFileAccessScope access;
                                              return LoadFont(path, flags);
                                          }));
    }
}
