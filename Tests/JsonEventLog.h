// A JSON event handler (nlohmann json's SAX interface) that writes every event as a line of
// text, for comparing two readers of one text.
#pragma once
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Korvelund::Testing
{
    // Every event as a line of text; an unsigned number is not a signed one, a float is its bits.
    struct JsonEventLog
    {
        std::string log;
        // Answers false at this event (counted from 1), to check that reading stops there.
        int stopat = 0;
        int events = 0;

        bool Put(const std::string& line)
        {
            log += line;
            log += '\n';
            return ++events != stopat;
        }
        bool null() { return Put("null"); }
        bool boolean(bool b) { return Put(b ? "true" : "false"); }
        bool number_integer(nlohmann::json::number_integer_t v) { return Put("int " + std::to_string(v)); }
        bool number_unsigned(nlohmann::json::number_unsigned_t v) { return Put("unsigned " + std::to_string(v)); }
        bool number_float(nlohmann::json::number_float_t v, const std::string& token)
        {
            char bits[32];
            std::snprintf(bits, sizeof bits, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
            return Put("float " + std::string(bits) + " " + token);
        }
        bool string(std::string& s)
        {
            const bool go = Put("string " + nlohmann::json(s).dump(-1, ' ', true));
            s = "moved away"; // a handler may take the text
            return go;
        }
        bool binary(nlohmann::json::binary_t&) { return Put("binary"); }
        bool start_object(std::size_t n) { return Put("object " + std::to_string(n)); }
        bool key(std::string& k)
        {
            const bool go = Put("key " + nlohmann::json(k).dump(-1, ' ', true));
            k.clear();
            return go;
        }
        bool end_object() { return Put("end object"); }
        bool start_array(std::size_t n) { return Put("array " + std::to_string(n)); }
        bool end_array() { return Put("end array"); }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
    };

    // nlohmann json's strict SAX reading of the text into the log; false when it refuses the text.
    inline bool LibraryReads(std::string_view text, JsonEventLog& log)
    {
        try
        {
            return nlohmann::json::sax_parse(text.begin(), text.end(), &log, nlohmann::json::input_format_t::json, true, false);
        }
        catch (const nlohmann::json::exception&)
        {
            return false;
        }
    }
}
