// JSON and table text: the JSON event reader against nlohmann json's SAX parser (one verdict,
// the same events), the direct table parser against nlohmann json and against its own writer,
// the forgiving file loaders over a stream, and the conversion of the result to a Lua table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "Core/Buffer.h"
#include "Core/JsonEvents.h"
#include "Core/Table.h"
#include "Files/BufferStream.h"
#include "Files/TableFiles.h"
#include "../JsonEventLog.h"
#include "../TableTestSupport.h"
#include "FuzzSupport.h"
#include "Scripting/Binding/Binding.h"

using namespace Korvelund;

namespace
{
    std::shared_ptr<Stream> StreamOf(std::string_view bytes)
    {
        auto buffer = CreateBuffer(bytes.size());
        if (!bytes.empty()) std::memcpy(buffer->Data(), bytes.data(), bytes.size());
        return CreateBufferStream(buffer);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Lua::State L;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    KorvelundFuzz::Guard([&] {
        Testing::JsonEventLog ours, theirs;
        const bool read = Core::ReadJsonEvents(text, ours);
        FUZZ_CHECK(read == Testing::LibraryReads(text, theirs));
        if (read) FUZZ_CHECK(ours.log == theirs.log);
    });

    KorvelundFuzz::Guard([&] {
        lumetra::table parsed;
        if (lumetra::table::parse_json(text, parsed))
        {
            // A text the table parser takes is a JSON document that gives the same table.
            nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
            FUZZ_CHECK(!json.is_discarded());
            FUZZ_CHECK(Testing::SameTable(lumetra::table(json), parsed));
            Lua::Table lua = parsed.to_lua_table(L);
            parsed.push_lua_table(L);
            // Written and parsed again it gives the same values (null members are left out).
            lumetra::table back;
            FUZZ_CHECK(lumetra::table::parse_json(parsed.to_json_string(), back));
            FUZZ_CHECK(Testing::SameTable(parsed, back, true));
        }
        else
            FUZZ_CHECK(parsed.is_null());
        lua_settop(L, 0);
    });

    KorvelundFuzz::Guard([&] {
        lumetra::table t = ParseTable(String(std::string(text)));
        if (t.is_object()) (void)t.to_lua_table(L);
        lumetra::table s = LoadTable(StreamOf(text));
        if (s.is_object()) (void)s.to_lua_table(L);
        nlohmann::json a = ParseJson(String(std::string(text)));
        nlohmann::json b = LoadJson(StreamOf(text));
        (void)a;
        (void)b;
    });
    // Lua tables go at once, so that every run frees what it allocates.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
