// JSON values and table values from and to files, streams and text. Loading is forgiving:
// a missing file, a text that is no JSON document or a parse error give an empty result.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Core/String.h"
#include "Core/Table.h"
#include "Core/WString.h"

struct lua_State;

namespace Korvelund
{
    class Stream;

    // Null when the file cannot be opened; otherwise LoadJson of its stream.
    nlohmann::json LoadJson(const WString& path);
    // False (a JSON boolean) when the stream's first non-blank byte is not "{" or "[", null
    // when the rest of the stream does not parse as a whole (one 0 byte at the very end, a
    // string's terminator, is allowed; any other 0 byte or trailing text fails).
    nlohmann::json LoadJson(std::shared_ptr<Stream> stream);
    // Null for an empty text, a trimmed text that is not "{...}" or "[...]", or a parse error
    // of the whole trimmed text (a 0 byte in it fails).
    nlohmann::json ParseJson(const String& text);
    // Tab-indented dump; invalid UTF-8 raises nlohmann json's exception before the file is
    // touched. False when the file cannot be created or a write, the flush or the close fails.
    bool SaveJson(const nlohmann::json& value, const WString& path);
    // False when the stream's write fails; the stream stays open.
    bool SaveJson(const nlohmann::json& value, std::shared_ptr<Stream> stream);

    // Whether the value nests no deeper than `limit` (a scalar is depth 0, an array or object
    // one more than its deepest member). Walked without recursion, so a file's document
    // can be checked before anything recursive touches it.
    bool JsonDepthWithin(const nlohmann::json& value, int limit);
    // The value's compact text, cut after `limit` bytes (with "..." where it was cut), for error
    // lines: written without recursion, and no more of a long string or a deep value than shown.
    std::string JsonExcerpt(const nlohmann::json& value, std::size_t limit = 200);
    // The text cut after `limit` bytes at a character's start, with "..." where it was cut.
    std::string TextExcerpt(std::string_view text, std::size_t limit = 200);

    // A trimmed argument of the form "{...}" or "[...]" is parsed as JSON text; anything else
    // is a path. Null when nothing loads.
    lumetra::table LoadTable(const WString& path);
    lumetra::table LoadTable(std::shared_ptr<Stream> stream);
    lumetra::table ParseTable(const String& text);
    // Writes to_json_string of the value and closes the file; false when the file cannot be
    // created or a write, the flush or the close fails.
    bool SaveTable(const lumetra::table& value, const WString& path);

    // The Lua globals "LoadTable", "ParseTable" and "SaveTable".
    void BindTableFiles(lua_State* L);
}
