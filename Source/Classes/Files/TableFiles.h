// JSON values and table values from and to files, streams and text. Loading is forgiving:
// a missing file, a text that is no JSON document or a parse error give an empty result.
#pragma once
#include <memory>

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
    // when the rest of the stream (up to a 0 byte) does not parse.
    nlohmann::json LoadJson(std::shared_ptr<Stream> stream);
    // Null for an empty text, a trimmed text that is not "{...}" or "[...]", or a parse error.
    nlohmann::json ParseJson(const String& text);
    // Tab-indented dump; invalid UTF-8 raises nlohmann json's exception before the file is touched.
    bool SaveJson(const nlohmann::json& value, const WString& path);
    bool SaveJson(const nlohmann::json& value, std::shared_ptr<Stream> stream);

    // A trimmed argument of the form "{...}" or "[...]" is parsed as JSON text; anything else
    // is a path. Null when nothing loads.
    lumetra::table LoadTable(const WString& path);
    lumetra::table LoadTable(std::shared_ptr<Stream> stream);
    lumetra::table ParseTable(const String& text);
    // Writes to_json_string of the value; false when the file cannot be created.
    bool SaveTable(const lumetra::table& value, const WString& path);

    // The Lua globals "LoadTable", "ParseTable" and "SaveTable".
    void BindTableFiles(lua_State* L);
}
