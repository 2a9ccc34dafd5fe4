// "FontClass" and LoadFont. Texts arrive as UTF-8; a glyph is asked for by a one-character
// string or by its code point.
#include "Files/FileSystem.h"
#include "Graphics/Font.h"
#include "Graphics/Pixmap.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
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
                                               std::size_t at = 0;
                                               return character.empty() ? nullptr : x.GetGlyph(NextCodePoint(character, at), size);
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
