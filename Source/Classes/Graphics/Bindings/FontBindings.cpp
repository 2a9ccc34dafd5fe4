// "FontClass" and LoadFont. Texts arrive as UTF-8; a glyph is asked for by a one-character
// string or by its code point.
#include "Files/FileSystem.h"
#include "Graphics/Font.h"
#include "Graphics/Pixmap.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // The first code point of the text (0 for an empty one).
        char32_t FirstCodePoint(const WString& text)
        {
            if (text.empty()) return 0;
            char32_t c = text[0];
            if (c >= 0xD800 && c <= 0xDBFF && text.size() > 1 && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
                return 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[1]) - 0xDC00);
            return c;
        }
    }

    void Font::BindClass(lua_State* L)
    {
        using T = Font;
        auto t = Lua::Class<Font>(L, "FontClass", Lua::Bases<Asset, Object>());
        t.Constructor<>();
        t.Method("GetHeight", [](T& x, int size) { return x.GetHeight(size); });
        t.Method("GetTextWidth", [](T& x, const WString& text, int size) { return x.GetTextWidth(text, size); });
        t.Method("GetGlyph", Lua::Overload([](T& x, Lua::Integer code, int size) -> std::shared_ptr<Pixmap> {
                                               if (code < 0 || code > 0x10FFFF) return nullptr;
                                               return x.GetGlyph(char32_t(code), size);
                                           },
                                           [](T& x, const WString& character, int size) {
                                               return x.GetGlyph(FirstCodePoint(character), size);
                                           }));
        // Restricted packages stay hidden from scripts' loads.
        Lua::SetGlobal(L, "LoadFont", Lua::Overload(
                                          [](const WString& path) {
                                              ScriptFileAccessScope access;
                                              return LoadFont(path, LOAD_DEFAULT);
                                          },
                                          [](const WString& path, int flags) {
                                              ScriptFileAccessScope access;
                                              return LoadFont(path, flags);
                                          }));
    }
}
