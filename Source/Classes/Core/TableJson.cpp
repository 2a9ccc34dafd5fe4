// Tables to and from JSON: nlohmann json values, the engine's own writer and a direct parser.
#include <charconv>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "Core/Table.h"

namespace lumetra
{
    namespace detail
    {
        void append_text(std::string& out, const table& v);
    }

    namespace
    {
        table FromJson(const nlohmann::json& j, int depth)
        {
            using V = nlohmann::json::value_t;
            switch (j.type())
            {
            case V::array:
            {
                table t;
                if (depth >= max_table_depth) return table(nullptr);
                auto& m = *t.map;
                std::int64_t k = 0;
                for (const auto& e : j) m.emplace_hint(m.end(), tablekey(k++), FromJson(e, depth + 1));
                return t;
            }
            case V::object:
            {
                table t;
                if (depth >= max_table_depth) return table(nullptr);
                auto& m = *t.map;
                for (auto it = j.begin(); it != j.end(); ++it)
                    m.insert_or_assign(tablekey(it.key()), FromJson(it.value(), depth + 1));
                return t;
            }
            case V::string: return table(j.get_ref<const std::string&>());
            case V::boolean: return table(j.get<bool>());
            case V::number_float: return table(j.get<double>());
            case V::number_integer: return table(static_cast<long long>(j.get<std::int64_t>()));
            case V::number_unsigned: return table(static_cast<unsigned long long>(j.get<std::uint64_t>()));
            default: return table(nullptr);
            }
        }

        template <std::size_t N> void Put(std::string& out, const char (&s)[N]) { out.append(s, N - 1); }

        void AppendEscaped(std::string& out, const std::string& s)
        {
            static const char hex[] = "0123456789abcdef";
            std::size_t run = 0;
            for (std::size_t i = 0; i < s.size(); ++i)
            {
                const auto c = static_cast<unsigned char>(s[i]);
                if (c >= 0x20 && c != '"' && c != '\\') continue;
                out.append(s, run, i - run);
                run = i + 1;
                switch (c)
                {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                default:
                    // Other control bytes are not allowed raw inside JSON strings.
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
            }
            out.append(s, run, std::string::npos);
        }
    }

    table::table(const nlohmann::json& value) : table(FromJson(value, 0)) {}

    // The indent of a value is the caller's indent followed by tabs tab characters.
    void table::to_json_string(std::string& out, const std::string& indent, int tabs, bool skip_null, int depth) const
    {
        auto put_indent = [&out, &indent](int n) {
            out += indent;
            out.append(static_cast<std::size_t>(n), '\t');
        };
        switch (type)
        {
        case TYPE_STRING:
            put_indent(tabs);
            out += '"';
            AppendEscaped(out, text);
            out += '"';
            return;
        case TYPE_FLOAT:
            put_indent(tabs);
            // JSON has no spelling for these; null keeps the document readable.
            if (!std::isfinite(number))
                Put(out, "null");
            else
                detail::append_text(out, *this);
            return;
        case TYPE_INTEGER:
        case TYPE_BOOLEAN:
            put_indent(tabs);
            detail::append_text(out, *this);
            return;
        case TYPE_OBJECT: break;
        default:
            put_indent(tabs);
            Put(out, "null");
            return;
        }
        if (depth >= max_table_depth)
        {
            put_indent(tabs);
            Put(out, "null");
            return;
        }
        static const std::string none;
        if (is_array())
        {
            put_indent(tabs);
            Put(out, "[\n");
            bool first = true;
            auto it = map->find(tablekey(0));
            for (std::int64_t k = 0; it != map->end() && it->first.type == 0 && it->first.integer == k; ++it, ++k)
            {
                const table& e = it->second;
                if (e.type == TYPE_OBJECT && e.empty()) continue;
                if (!first) Put(out, ",\n");
                first = false;
                e.to_json_string(out, indent, tabs + 1, skip_null, depth + 1);
            }
            if (!first) out += '\n';
            put_indent(tabs);
            out += ']';
            return;
        }
        bool first = true;
        if (map)
            for (const auto& [key, value] : *map)
            {
                if (skip_null && value.type == TYPE_NULL) continue;
                if (first)
                {
                    put_indent(tabs);
                    Put(out, "{\n");
                }
                else
                    Put(out, ",\n");
                first = false;
                put_indent(tabs + 1);
                out += '"';
                if (key.type == 0)
                {
                    char buf[24];
                    auto r = std::to_chars(buf, buf + sizeof(buf), key.integer);
                    out.append(buf, r.ptr);
                }
                else
                    AppendEscaped(out, key.text);
                Put(out, "\":");
                if (value.type == TYPE_OBJECT)
                {
                    out += '\n';
                    value.to_json_string(out, indent, tabs + 1, skip_null, depth + 1);
                }
                else
                {
                    out += ' ';
                    value.to_json_string(out, none, 0, skip_null, depth + 1);
                }
            }
        if (first)
        {
            put_indent(tabs);
            Put(out, "{}\n");
            return;
        }
        out += '\n';
        put_indent(tabs);
        out += '}';
    }

    std::string table::to_json_string(std::string indent, bool skip_null) const
    {
        std::string out;
        to_json_string(out, indent, 0, skip_null, 0);
        return out;
    }

    nlohmann::json table::to_json() const { return nlohmann::json::parse(to_json_string("", true)); }

    namespace
    {
        // Builds a table from parser events, without an intermediate JSON value.
        struct TableBuilder
        {
            using json = nlohmann::json;
            struct Level
            {
                table::map_type* map;
                std::int64_t next; // next array index; -1 inside an object
            };

            table root{nullptr};
            std::vector<Level> levels;
            std::string pendingKey;

            bool Put(table&& v)
            {
                if (levels.empty())
                {
                    root = std::move(v);
                    return true;
                }
                Level& l = levels.back();
                if (l.next >= 0)
                    l.map->emplace_hint(l.map->end(), tablekey(l.next++), std::move(v));
                else
                    l.map->insert_or_assign(tablekey(std::move(pendingKey)), std::move(v));
                return true;
            }
            table* PutObject()
            {
                if (levels.empty())
                {
                    root = table();
                    return &root;
                }
                Level& l = levels.back();
                if (l.next >= 0) return &l.map->emplace_hint(l.map->end(), tablekey(l.next++), table())->second;
                table& slot = (*l.map)[tablekey(std::move(pendingKey))];
                slot = table();
                return &slot;
            }
            bool Open(bool array)
            {
                if (levels.size() >= static_cast<std::size_t>(max_table_depth)) return false;
                table* t = PutObject();
                levels.push_back(Level{t->map.get(), array ? 0 : -1});
                return true;
            }

            bool null() { return Put(table(nullptr)); }
            bool boolean(bool v) { return Put(table(v)); }
            bool number_integer(json::number_integer_t v) { return Put(table(static_cast<long long>(v))); }
            bool number_unsigned(json::number_unsigned_t v) { return Put(table(static_cast<unsigned long long>(v))); }
            bool number_float(json::number_float_t v, const json::string_t&) { return Put(table(v)); }
            bool string(json::string_t& v) { return Put(table(std::move(v))); }
            bool binary(json::binary_t&) { return Put(table(nullptr)); }
            bool start_object(std::size_t) { return Open(false); }
            bool key(json::string_t& k)
            {
                pendingKey = std::move(k);
                return true;
            }
            bool end_object()
            {
                levels.pop_back();
                return true;
            }
            bool start_array(std::size_t) { return Open(true); }
            bool end_array()
            {
                levels.pop_back();
                return true;
            }
            bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
        };
    }

    bool table::parse_json(std::string_view text, table& out)
    {
        TableBuilder builder;
        bool ok = false;
        try
        {
            ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
        }
        catch (const std::exception&)
        {
            ok = false;
        }
        if (!ok)
        {
            out = table(nullptr);
            return false;
        }
        out = std::move(builder.root);
        return true;
    }
}
