// Tables to and from JSON: nlohmann json values, the engine's own writer, and a parser that reads
// through simdjson (the event reader answering what it refuses) into one storage per document.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "Core/JsonEvents.h"
#include "Core/Table.h"
#include "Core/TableJsonWriter.h"
#include "Core/TableStorage.h"

namespace lumetra
{
    namespace detail
    {
        void append_text(std::string& out, const table& v);
    }

    namespace
    {
        // A JSON integer above the signed maximum has no integer table value: it is a float.
        table Unsigned(std::uint64_t v)
        {
            if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return table(static_cast<double>(v));
            return table(static_cast<long long>(v));
        }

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
            case V::number_unsigned: return Unsigned(j.get<std::uint64_t>());
            default: return table(nullptr);
            }
        }

        // The bytes a JSON string cannot hold as they are.
        constexpr auto Escaped = [] {
            std::array<bool, 256> e{};
            for (int c = 0; c < 0x20; ++c) e[c] = true;
            e['"'] = e['\\'] = true;
            return e;
        }();
    }

    table::table(const nlohmann::json& value) : table(FromJson(value, 0)) {}

    namespace
    {
        // An object whose number keys are not too sparse is written as a JSON array: keys 0 ..
        // n-1 where n is its highest key plus one, a missing key as null. Not too sparse: n is
        // at most SparseArrayFree, or at most SparseArrayRatio times the count of its keys.
        constexpr std::uint64_t SparseArrayFree = 10;
        constexpr std::uint64_t SparseArrayRatio = 2;

        // The length of the JSON array an object is written as; 0 when it is written as an
        // object (no number keys, a negative one, a string key that is written, or too sparse).
        std::uint64_t ArrayLength(const table::map_type& m, bool skip_null)
        {
            // Number keys sort first, in order, and string keys after them: only an object with
            // both kinds needs its keys read one by one.
            if (m.empty() || m.begin()->first.type != 0) return 0;
            if (m.rbegin()->first.type == 0)
            {
                if (m.begin()->first.integer < 0) return 0;
                const std::uint64_t count = m.size();
                const std::uint64_t n = static_cast<std::uint64_t>(m.rbegin()->first.integer) + 1;
                return n <= SparseArrayFree || (n + SparseArrayRatio - 1) / SparseArrayRatio <= count ? n : 0;
            }
            std::uint64_t count = 0;
            std::int64_t highest = -1;
            for (const auto& [key, value] : m)
            {
                if (key.type != 0)
                {
                    if (skip_null && value.type == table::TYPE_NULL) continue;
                    return 0;
                }
                if (key.integer < 0) return 0;
                ++count;
                highest = key.integer;
            }
            if (count == 0) return 0;
            const std::uint64_t n = static_cast<std::uint64_t>(highest) + 1;
            return n <= SparseArrayFree || (n + SparseArrayRatio - 1) / SparseArrayRatio <= count ? n : 0;
        }

        // A text being written: its bytes from data up to p, room up to end.
        struct TextBuffer
        {
            std::unique_ptr<char[]> data;
            std::size_t capacity = 0;
        };

        // The engine's layout, written straight into one buffer.
        struct Writer
        {
            TextBuffer& buffer;
            char* p;
            char* end;
            const std::size_t indentSize;
            const bool skipNull;
            // The indent followed by tabs: the first indentSize + n bytes start a line n deep.
            std::string lead;

            Writer(TextBuffer& b, const std::string& indent, bool skip)
                : buffer(b), p(b.data.get()), end(b.data.get() + b.capacity), indentSize(indent.size()), skipNull(skip), lead(indent)
            {
                lead.append(32, '\t');
            }

            std::size_t Size() const { return static_cast<std::size_t>(p - buffer.data.get()); }

            // Room for n more bytes.
            void Ensure(std::size_t n)
            {
                if (static_cast<std::size_t>(end - p) >= n) return;
                const std::size_t used = Size();
                const std::size_t capacity = std::max({buffer.capacity * 2, used + n, std::size_t(4096)});
                std::unique_ptr<char[]> grown(new char[capacity]);
                if (used) std::memcpy(grown.get(), buffer.data.get(), used);
                buffer.data = std::move(grown);
                buffer.capacity = capacity;
                p = buffer.data.get() + used;
                end = buffer.data.get() + capacity;
            }
            void Raw(const char* s, std::size_t n)
            {
                if (n == 0) return;
                Ensure(n);
                std::memcpy(p, s, n);
                p += n;
            }
            template <std::size_t N> void Put(const char (&s)[N]) { Raw(s, N - 1); }
            void Char(char c)
            {
                Ensure(1);
                *p++ = c;
            }

            // The line's lead copied 32 bytes at a time (a short line costs no call): the bytes
            // past it are overwritten next.
            void Indent(int tabs)
            {
                const std::size_t n = indentSize + static_cast<std::size_t>(tabs);
                if (n + 32 > lead.size()) lead.append(n + 64 - lead.size(), '\t');
                Ensure(n + 32);
                for (std::size_t k = 0; k < n; k += 32) std::memcpy(p + k, lead.data() + k, 32);
                p += n;
            }

            // Whether any of the 8 bytes needs an escape (a control byte, '"' or '\\'); it
            // may answer yes for a word whose bytes need none.
            static bool MayNeedEscape(std::uint64_t w)
            {
                constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
                const std::uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
                // A byte below 0x20, or a zero byte in either of the two.
                return ((((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash)) & highs) != 0;
            }

            // Between quotes, escaped.
            void Quoted(std::string_view s)
            {
                static const char hex[] = "0123456789abcdef";
                Char('"');
                // A long string a piece at a time: room for six bytes for each of its bytes.
                constexpr std::size_t Piece = 4096;
                for (std::size_t i = 0; i < s.size(); ++i)
                {
                    if (i % Piece == 0) Ensure(std::min(Piece, s.size() - i) * 6 + 1);
                    // Eight plain bytes at once (not across a piece's end).
                    while (i % Piece <= Piece - 8 && s.size() - i >= 8)
                    {
                        std::uint64_t w;
                        std::memcpy(&w, s.data() + i, 8);
                        if (MayNeedEscape(w)) break;
                        std::memcpy(p, &w, 8);
                        p += 8;
                        i += 8;
                        if (i % Piece == 0) Ensure(std::min(Piece, s.size() - i) * 6 + 1);
                    }
                    if (i == s.size()) break;
                    const char ch = s[i];
                    const auto c = static_cast<unsigned char>(ch);
                    if (!Escaped[c])
                    {
                        *p++ = ch;
                        continue;
                    }
                    *p++ = '\\';
                    switch (c)
                    {
                    case '"': *p++ = '"'; break;
                    case '\\': *p++ = '\\'; break;
                    case '\n': *p++ = 'n'; break;
                    case '\t': *p++ = 't'; break;
                    case '\r': *p++ = 'r'; break;
                    default:
                        // Other control bytes are not allowed raw inside JSON strings.
                        *p++ = 'u';
                        *p++ = '0';
                        *p++ = '0';
                        *p++ = hex[c >> 4];
                        *p++ = hex[c & 15];
                    }
                }
                Char('"');
            }

            void Integer(std::int64_t v)
            {
                Ensure(24);
                p = std::to_chars(p, p + 24, v).ptr;
            }

            void Float(double v)
            {
                // JSON has no spelling for these; null keeps the document readable.
                if (!std::isfinite(v))
                {
                    Put("null");
                    return;
                }
                if (v == 0 && std::signbit(v))
                {
                    Put("-0.0");
                    return;
                }
                Ensure(64);
                char* const start = p;
                if (v >= -9223372036854775808.0 && v < 9223372036854775808.0 && static_cast<double>(static_cast<std::int64_t>(v)) == v)
                    p = std::to_chars(p, p + 62, static_cast<std::int64_t>(v)).ptr;
                else
                    p = std::to_chars(p, p + 62, v).ptr; // the shortest text that reads back
                // Whole values keep a fraction, so that they read back as floats.
                if (std::find_if(start, p, [](char c) { return c == '.' || c == 'e'; }) == p)
                {
                    *p++ = '.';
                    *p++ = '0';
                }
            }

            // The object's entries (and their entries) are read from memory ahead of their
            // turn: a saved document's objects lie apart.
            static void Prefetch(const table::map_type& m, std::size_t i)
            {
                if (i >= m.size()) return;
                const table& ahead = (m.begin() + static_cast<std::ptrdiff_t>(i))->second;
                if (ahead.type == table::TYPE_OBJECT && ahead.map) __builtin_prefetch(ahead.map.get());
            }
            static void PrefetchEntries(const table::map_type& m, std::size_t i)
            {
                if (i >= m.size()) return;
                const table& ahead = (m.begin() + static_cast<std::ptrdiff_t>(i))->second;
                if (ahead.type == table::TYPE_OBJECT && ahead.map) __builtin_prefetch(ahead.map->entries_data());
            }

            void Scalar(const table& v)
            {
                switch (v.type)
                {
                case table::TYPE_STRING: Quoted(v.text); return;
                case table::TYPE_FLOAT: Float(v.number); return;
                case table::TYPE_INTEGER: Integer(v.integer); return;
                case table::TYPE_BOOLEAN:
                    if (v.boolean)
                        Put("true");
                    else
                        Put("false");
                    return;
                default: Put("null"); return;
                }
            }

            // The value (its first line already indented). An empty object ends with a line
            // feed of its own unless it is an array element.
            void Value(const table& v, int tabs, int depth, bool element)
            {
                if (v.type != table::TYPE_OBJECT)
                {
                    Scalar(v);
                    return;
                }
                if (depth >= max_table_depth)
                {
                    Put("null");
                    return;
                }
                static const table::map_type no_entries;
                const table::map_type& m = v.map ? *v.map : no_entries;
                if (const std::uint64_t n = ArrayLength(m, skipNull))
                {
                    Put("[\n");
                    auto it = m.begin();
                    std::size_t i = 0;
                    for (std::uint64_t k = 0; k < n; ++k)
                    {
                        if (k) Put(",\n");
                        Indent(tabs + 1);
                        if (static_cast<std::uint64_t>(it->first.integer) == k)
                        {
                            Prefetch(m, i + 4);
                            PrefetchEntries(m, i + 2);
                            Value((it++)->second, tabs + 1, depth + 1, true);
                            ++i;
                        }
                        else
                            Put("null");
                    }
                    Char('\n');
                    Indent(tabs);
                    Char(']');
                    return;
                }
                bool first = true;
                std::size_t i = 0;
                for (const auto& [key, value] : m)
                {
                    ++i;
                    if (skipNull && value.type == table::TYPE_NULL) continue;
                    if (first)
                        Put("{\n");
                    else
                        Put(",\n");
                    first = false;
                    Indent(tabs + 1);
                    if (key.type == 0)
                    {
                        Char('"');
                        Integer(key.integer);
                        Char('"');
                    }
                    else
                        Quoted(key.text);
                    if (value.type == table::TYPE_OBJECT)
                    {
                        Prefetch(m, i + 3);
                        PrefetchEntries(m, i + 1);
                        Put(":\n");
                        Indent(tabs + 1);
                        Value(value, tabs + 1, depth + 1, false);
                    }
                    else
                    {
                        Put(": ");
                        Scalar(value);
                    }
                }
                if (first)
                {
                    Put("{}");
                    if (!element) Char('\n');
                    return;
                }
                Char('\n');
                Indent(tabs);
                Char('}');
            }
        };

        // The buffer a thread writes into before the text is copied out once: its growth
        // neither copies nor faults in new memory each time. Kept up to this size.
        constexpr std::size_t KeptTextLimit = std::size_t(32) << 20;
        thread_local bool keptTextGone = false;
        struct KeptText
        {
            TextBuffer buffer;
            bool busy = false;
            ~KeptText() { keptTextGone = true; }
        };
        thread_local KeptText keptText;

        std::string WriteText(TextBuffer& buffer, const table& v, const std::string& indent, bool skip_null)
        {
            Writer w(buffer, indent, skip_null);
            w.Indent(0);
            w.Value(v, 0, 0, false);
            return w.Size() ? std::string(buffer.data.get(), w.Size()) : std::string();
        }
    }

    std::string table::to_json_string(std::string indent, bool skip_null) const
    {
        // After the thread's buffer is gone (a static's destructor), or inside a write: a buffer of its own.
        if (keptTextGone || keptText.busy)
        {
            TextBuffer own;
            return WriteText(own, *this, indent, skip_null);
        }
        keptText.busy = true;
        struct Release
        {
            ~Release()
            {
                keptText.busy = false;
                if (keptText.buffer.capacity > KeptTextLimit) keptText.buffer = TextBuffer();
            }
        } release;
        return WriteText(keptText.buffer, *this, indent, skip_null);
    }

    struct table_json_writer::State
    {
        struct Level
        {
            bool array;
            bool element; // an element of an array
            int tabs;     // of its first line
            std::size_t count = 0; // entries written
            bool keyed = false;    // a key was given (written or left out)
            std::string lastKey;
        };
        // The thread's kept buffer unless another write holds it.
        bool ownsKept;
        TextBuffer own;
        Writer w;
        std::vector<Level> levels;
        bool done = false;

        State(const std::string& indent, bool skip_null)
            : ownsKept(!keptTextGone && !keptText.busy), w(ownsKept ? keptText.buffer : own, indent, skip_null)
        {
            if (ownsKept) keptText.busy = true;
            w.Indent(0);
        }
        ~State()
        {
            if (!ownsKept) return;
            keptText.busy = false;
            if (keptText.buffer.capacity > KeptTextLimit) keptText.buffer = TextBuffer();
        }

        static void Fail(const char* what) { throw std::logic_error(std::string("table_json_writer: ") + what); }

        // Starts the next element of the open array; false at the document's top.
        bool Element()
        {
            if (done) Fail("the document is written already");
            if (levels.empty()) return false;
            Level& l = levels.back();
            if (!l.array) Fail("a value in an object needs a key");
            w.Put(l.count++ ? ",\n" : "[\n");
            w.Indent(l.tabs + 1);
            return true;
        }
        // Starts the member's line up to its value; false when it is left out (a null).
        bool Member(std::string_view key, bool object, bool null)
        {
            if (done) Fail("the document is written already");
            if (levels.empty() || levels.back().array) Fail("a key outside an object");
            Level& l = levels.back();
            if (l.keyed && !(std::string_view(l.lastKey) < key)) Fail("keys must rise");
            l.keyed = true;
            l.lastKey.assign(key);
            if (null && w.skipNull) return false;
            w.Put(l.count++ ? ",\n" : "{\n");
            w.Indent(l.tabs + 1);
            w.Quoted(key);
            if (object)
            {
                w.Put(":\n");
                w.Indent(l.tabs + 1);
            }
            else
                w.Put(": ");
            return true;
        }
        void Open(bool array, bool element)
        {
            if (levels.size() >= static_cast<std::size_t>(max_table_depth)) throw std::length_error("table_json_writer: nested too deeply");
            const int tabs = levels.empty() ? 0 : levels.back().tabs + 1;
            levels.push_back(Level{array, element, tabs, 0, false, {}});
        }
        void Value(const table& v, bool element)
        {
            const int depth = static_cast<int>(levels.size());
            w.Value(v, levels.empty() ? 0 : levels.back().tabs + 1, depth, element);
            if (levels.empty()) done = true;
        }
    };

    table_json_writer::table_json_writer(const std::string& indent, bool skip_null)
        : state(std::make_unique<State>(indent, skip_null))
    {
    }

    table_json_writer::~table_json_writer() = default;

    void table_json_writer::begin_object() { state->Open(false, state->Element()); }

    void table_json_writer::begin_object(std::string_view key)
    {
        state->Member(key, true, false);
        state->Open(false, false);
    }

    void table_json_writer::begin_array() { state->Open(true, state->Element()); }

    void table_json_writer::begin_array(std::string_view key)
    {
        state->Member(key, true, false);
        state->Open(true, false);
    }

    void table_json_writer::value(const table& v)
    {
        const bool element = state->Element();
        state->Value(v, element);
    }

    void table_json_writer::value(std::string_view key, const table& v)
    {
        if (state->Member(key, v.type == table::TYPE_OBJECT, v.type == table::TYPE_NULL)) state->Value(v, false);
    }

    void table_json_writer::end()
    {
        if (state->levels.empty()) State::Fail("nothing is open");
        const State::Level l = state->levels.back();
        state->levels.pop_back();
        Writer& w = state->w;
        // As the whole document's writer: an empty one is an empty object.
        if (l.count == 0)
        {
            w.Put("{}");
            if (!l.element) w.Char('\n');
        }
        else
        {
            w.Char('\n');
            w.Indent(l.tabs);
            w.Char(l.array ? ']' : '}');
        }
        if (state->levels.empty()) state->done = true;
    }

    std::string table_json_writer::text() const
    {
        if (!state->done) State::Fail("the document is not whole");
        const Writer& w = state->w;
        return w.Size() ? std::string(w.buffer.data.get(), w.Size()) : std::string();
    }

    namespace
    {
        using Korvelund::Core::JsonDetail::WellFormed;

        // The value the text written with skip_null reads back as, built without the text;
        // false when a string or key is not UTF-8, which only the text's parser reports.
        bool ToJson(const table& v, int depth, nlohmann::json& out)
        {
            using json = nlohmann::json;
            switch (v.type)
            {
            case table::TYPE_STRING:
                if (!WellFormed(v.text)) return false;
                out = v.text.str();
                return true;
            case table::TYPE_FLOAT:
                if (std::isfinite(v.number))
                    out = v.number;
                else
                    out = nullptr;
                return true;
            // As the parser reads a number without sign or fraction.
            case table::TYPE_INTEGER:
                if (v.integer >= 0)
                    out = static_cast<std::uint64_t>(v.integer);
                else
                    out = static_cast<std::int64_t>(v.integer);
                return true;
            case table::TYPE_BOOLEAN: out = v.boolean; return true;
            case table::TYPE_OBJECT: break;
            default: out = nullptr; return true;
            }
            if (depth >= max_table_depth)
            {
                out = nullptr;
                return true;
            }
            static const table::map_type no_entries;
            const table::map_type& m = v.map ? *v.map : no_entries;
            if (const std::uint64_t n = ArrayLength(m, true))
            {
                out = json::array();
                auto& items = out.get_ref<json::array_t&>();
                items.resize(static_cast<std::size_t>(n));
                auto it = m.begin();
                for (std::uint64_t k = 0; k < n; ++k)
                    if (static_cast<std::uint64_t>(it->first.integer) == k)
                        if (!ToJson((it++)->second, depth + 1, items[static_cast<std::size_t>(k)])) return false;
                return true;
            }
            out = json::object();
            auto& members = out.get_ref<json::object_t&>();
            for (const auto& [key, value] : m)
            {
                if (value.type == table::TYPE_NULL) continue;
                std::string name;
                if (key.type == 0)
                {
                    char buf[24];
                    auto r = std::to_chars(buf, buf + sizeof(buf), key.integer);
                    name.assign(buf, r.ptr);
                }
                else if (!WellFormed(key.text))
                    return false;
                else
                    name = key.text;
                // A number key and a string key of the same text: the later one, as in the text.
                if (!ToJson(value, depth + 1, members[std::move(name)])) return false;
            }
            return true;
        }
    }

    nlohmann::json table::to_json() const
    {
        nlohmann::json out;
        if (ToJson(*this, 0, out)) return out;
        return nlohmann::json::parse(to_json_string("", true));
    }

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

            // Members go in as they come and are sorted when their object ends (a later
            // member of a key replacing an earlier one), so that no member moves the others.
            bool Put(table&& v)
            {
                if (levels.empty())
                {
                    root = std::move(v);
                    return true;
                }
                Level& l = levels.back();
                if (l.next >= 0)
                    l.map->append_unsorted(tablekey(static_cast<long long>(l.next++)), std::move(v));
                else
                    l.map->append_unsorted(tablekey(std::move(pendingKey)), std::move(v));
                return true;
            }
            bool Open(bool array)
            {
                if (levels.size() >= static_cast<std::size_t>(max_table_depth)) return false;
                table t;
                table::map_type* m = t.map.get();
                Put(std::move(t));
                levels.push_back(Level{m, array ? 0 : -1});
                return true;
            }
            bool Close()
            {
                if (levels.back().next < 0) levels.back().map->sort_appended();
                levels.pop_back();
                return true;
            }

            bool null() { return Put(table(nullptr)); }
            bool boolean(bool v) { return Put(table(v)); }
            bool number_integer(json::number_integer_t v) { return Put(table(static_cast<long long>(v))); }
            bool number_unsigned(json::number_unsigned_t v) { return Put(Unsigned(v)); }
            bool number_float(json::number_float_t v, const json::string_t&) { return Put(table(v)); }
            bool string(json::string_t& v) { return Put(table(std::move(v))); }
            bool binary(json::binary_t&) { return Put(table(nullptr)); }
            bool start_object(std::size_t) { return Open(false); }
            bool key(json::string_t& k)
            {
                pendingKey = std::move(k);
                return true;
            }
            bool end_object() { return Close(); }
            bool start_array(std::size_t) { return Open(true); }
            bool end_array() { return Close(); }
            bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
        };
    }

    namespace
    {
        // The event reader's parse: the answer for every text simdjson refuses.
        bool ParseByEvents(std::string_view text, table& out)
        {
            TableBuilder builder;
            bool ok = false;
            try
            {
                ok = Korvelund::Core::ReadJsonEvents(text, builder);
            }
            catch (const std::exception&)
            {
                ok = false;
            }
            if (!ok) return false;
            out = std::move(builder.root);
            return true;
        }

        // Holds a storage's first reference while a document is built in it.
        struct StorageHold
        {
            table_storage* storage;
            explicit StorageHold(std::size_t expected) : storage(table_storage::create(expected)) {}
            // The document is handed out finished: counted atomically, growing from the heap.
            ~StorageHold()
            {
                storage->finish();
                storage->release();
            }
            StorageHold(const StorageHold&) = delete;
            StorageHold& operator=(const StorageHold&) = delete;
        };

        // The allocators every map of a document is made with, held while it is built: a map
        // made costs no count of its own of allocators made and dropped.
        struct MapAllocators
        {
            table_allocator<table::map_type> map;
            table::map_type::allocator_type entries;
            explicit MapAllocators(table_storage* storage) : map(storage), entries(storage) {}
        };
        std::shared_ptr<table::map_type> NewMap(const MapAllocators& allocators)
        {
            return std::allocate_shared<table::map_type>(allocators.map, allocators.entries);
        }

        // The value of a scalar element; false for a container. A text with a body (from the
        // storage) is counted in bodies.
        [[gnu::always_inline]] inline bool Scalar(const simdjson::dom::element& e, table& v, table_storage* storage, std::uint64_t& bodies)
        {
            using T = simdjson::dom::element_type;
            switch (e.type())
            {
            case T::STRING:
            {
                const std::string_view s = e.get_string().value_unsafe();
                bodies += !table_text::fits_inside(s.size());
                v.text.assign(s, storage);
                v.type = table::TYPE_STRING;
                return true;
            }
            case T::INT64:
                v.integer = e.get_int64().value_unsafe();
                v.type = table::TYPE_INTEGER;
                return true;
            case T::UINT64: v = Unsigned(e.get_uint64().value_unsafe()); return true;
            case T::DOUBLE:
                v.number = e.get_double().value_unsafe();
                v.type = table::TYPE_FLOAT;
                return true;
            case T::BOOL:
                v.boolean = e.get_bool().value_unsafe();
                v.type = table::TYPE_BOOLEAN;
                return true;
            case T::NULL_VALUE: return true;
            default: return false;
            }
        }

        struct Pending
        {
            simdjson::dom::element element;
            table* slot;
            int depth; // of the containers around it
        };
        // Field by field: a whole record built first stalls on its copy.
        inline void AddPending(std::vector<Pending>& pending, const simdjson::dom::element& e, table& slot, int depth)
        {
            Pending& added = pending.emplace_back();
            added.element = e;
            added.slot = &slot;
            added.depth = depth;
        }
        // An object's members, sorted by key (then by place) when they are not in order.
        struct Member
        {
            std::string_view key;
            simdjson::dom::element value;
            std::uint32_t place;
        };
        // The lists a thread keeps from one document to the next (unless they grew large), and
        // whether they are gone (its end).
        thread_local bool listsGone = false;
        struct KeptLists
        {
            std::vector<Pending> pending;
            std::vector<Member> members;
            ~KeptLists() { listsGone = true; }
        };
        thread_local KeptLists keptLists;
        struct ListsHold
        {
            std::vector<Pending> pending;
            std::vector<Member> members;
            ListsHold()
            {
                if (listsGone) return;
                pending = std::move(keptLists.pending);
                members = std::move(keptLists.members);
                pending.clear();
                members.clear();
            }
            ~ListsHold()
            {
                constexpr std::size_t limit = std::size_t(1) << 16;
                if (listsGone) return;
                if (pending.capacity() <= limit) keptLists.pending = std::move(pending);
                if (members.capacity() <= limit) keptLists.members = std::move(members);
            }
        };

        // Keys up to this long are compared byte by byte here rather than by a call.
        constexpr std::size_t ShortKey = 16;
        // Byte order, as std::string_view's.
        [[gnu::always_inline]] inline bool KeyBefore(std::string_view a, std::string_view b)
        {
            const std::size_t n = std::min(a.size(), b.size());
            if (n > ShortKey) return a < b;
            for (std::size_t i = 0; i < n; ++i)
                if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
            return a.size() < b.size();
        }
        [[gnu::always_inline]] inline bool SameKey(std::string_view a, std::string_view b)
        {
            if (a.size() != b.size()) return false;
            if (a.size() > ShortKey) return a == b;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (a[i] != b[i]) return false;
            return true;
        }

        // Objects of up to this many members are sorted in place by insertion.
        constexpr std::size_t SmallSort = 24;

        // The table of a parsed document, built without recursion in one storage; false when
        // it nests deeper than max_table_depth. A container's entries are made one after the
        // other, its inner containers after them, so that each map's entries lie together.
        // Flattened: simdjson's element and iterator steps are read in place rather than by calls.
        [[gnu::flatten]] bool FromDocument(const simdjson::dom::element& root, table_storage* storage, table& out)
        {
            using namespace simdjson;
            ListsHold lists;
            std::vector<Pending>& pending = lists.pending;
            std::vector<Member>& members = lists.members;
            auto before = [](std::string_view a, std::string_view b) { return KeyBefore(a, b); };
            out = table(nullptr);
            std::uint64_t rootBodies = 0;
            if (Scalar(root, out, storage, rootBodies)) return true;
            const MapAllocators allocators(storage);
            pending.push_back({root, &out, 0});
            while (!pending.empty())
            {
                const Pending p = pending.back();
                pending.pop_back();
                if (p.depth >= max_table_depth) return false;
                table& v = *p.slot;
                v.type = table::TYPE_OBJECT;
                v.map = NewMap(allocators);
                table::map_type& m = *v.map;
                const std::size_t pendingBefore = pending.size();
                // The texts given bodies from the storage (all texts too long to lie inside).
                std::uint64_t bodies = 0;
                // The entries are made in key order in room reserved for all of them, so that
                // the slots pending stay where they are.
                if (p.element.type() == dom::element_type::OBJECT)
                {
                    members.clear();
                    bool rising = true;
                    std::uint32_t place = 0;
                    const dom::object object = p.element.get_object().value_unsafe();
                    for (auto it = object.begin(), end = object.end(); it != end; ++it)
                    {
                        const std::string_view key = it.key();
                        if (rising && !members.empty() && !before(members.back().key, key)) rising = false;
                        // Field by field: a whole record built first stalls on its copy.
                        Member& added = members.emplace_back();
                        added.key = key;
                        added.value = it.value();
                        added.place = place++;
                    }
                    if (!rising && members.size() <= SmallSort)
                    {
                        // Insertion sort, which keeps members of equal keys in their places.
                        for (std::size_t i = 1; i < members.size(); ++i)
                        {
                            if (!before(members[i].key, members[i - 1].key)) continue;
                            const Member moving = members[i];
                            std::size_t j = i;
                            do
                            {
                                members[j] = members[j - 1];
                                --j;
                            } while (j > 0 && before(moving.key, members[j - 1].key));
                            members[j] = moving;
                        }
                    }
                    else if (!rising)
                        std::sort(members.begin(), members.end(), [&before](const Member& a, const Member& b) {
                            if (before(a.key, b.key)) return true;
                            return !before(b.key, a.key) && a.place < b.place;
                        });
                    m.reserve(members.size());
                    for (std::size_t i = 0; i < members.size(); ++i)
                    {
                        // A later member of the same key replaces the earlier one.
                        if (!rising && i + 1 < members.size() && SameKey(members[i].key, members[i + 1].key)) continue;
                        table& slot = m.append_new_null(std::tuple<std::string_view, table_storage*>(members[i].key, storage));
                        bodies += !table_text::fits_inside(members[i].key.size());
                        if (!Scalar(members[i].value, slot, storage, bodies)) AddPending(pending, members[i].value, slot, p.depth + 1);
                    }
                }
                else
                {
                    std::int64_t k = 0;
                    const dom::array elements = p.element.get_array().value_unsafe();
                    m.reserve(elements.size());
                    for (const dom::element e : elements)
                    {
                        table& slot = m.append_new(tablekey(static_cast<long long>(k++)), nullptr);
                        if (!Scalar(e, slot, storage, bodies)) AddPending(pending, e, slot, p.depth + 1);
                    }
                }
                // No inner containers: it may be let go without reading its entries.
                if (pending.size() == pendingBefore) m.mark_plain(bodies);
            }
            return true;
        }

        // Texts up to this size are read by a parser each thread keeps; a larger one gets a
        // parser of its own, so that no thread holds the memory of a huge document.
        constexpr std::size_t KeptParserLimit = std::size_t(4) << 20;

        // The parser and padded copy a thread keeps, and whether they are gone (its end, for a
        // static's destructor that parses after it).
        thread_local bool keptGone = false;
        struct Kept
        {
            simdjson::dom::parser parser;
            std::string padded;
            ~Kept() { keptGone = true; }
        };
        thread_local Kept kept;

        // simdjson's DOM parse of the text, whose buffer has SIMDJSON_PADDING bytes past its end
        // readable; 1 when it refuses the text, 2 when the text nests too deeply.
        int ParseBySimdjson(const char* data, std::size_t size, table& out)
        {
            simdjson::dom::parser own;
            simdjson::dom::parser& parser = size <= KeptParserLimit && !keptGone ? kept.parser : own;
            simdjson::dom::element root;
            if (parser.parse(data, size, false).get(root) != simdjson::SUCCESS) return 1;
            // A parsed entry takes about four times its text.
            StorageHold hold(size * 4);
            table result(nullptr);
            if (!FromDocument(root, hold.storage, result)) return 2;
            out = std::move(result);
            return 0;
        }

        bool Parse(const char* data, std::size_t size, table& out)
        {
            out = table(nullptr);
            const std::string_view text(data, size);
            int verdict;
            try
            {
                verdict = ParseBySimdjson(data, size, out);
            }
            catch (const std::exception&)
            {
                out = table(nullptr);
                verdict = 1;
            }
            if (verdict == 0) return true;
            if (verdict == 2) return false;
            // A 0 byte would end the text for the event reader; no JSON text holds one (and
            // simdjson refuses every text with one).
            if (text.find('\0') != std::string_view::npos) return false;
            // Refused: the event reader answers, as it did before simdjson read first (a byte
            // order mark, a number past 64 bits, and every malformed text).
            if (!ParseByEvents(text, out))
            {
                out = table(nullptr);
                return false;
            }
            return true;
        }
    }

    bool table::parse_json(std::string_view text, table& out)
    {
        // The reader may read SIMDJSON_PADDING bytes past the end, whatever they hold: a text
        // that ends that far before a page's end is read where it is (pages are 4 KiB or larger).
        constexpr std::uintptr_t Page = 4096;
        if (!text.empty() && reinterpret_cast<std::uintptr_t>(text.data() + text.size() - 1) % Page + simdjson::SIMDJSON_PADDING < Page)
            return Parse(text.data(), text.size(), out);
        if (text.size() > KeptParserLimit || keptGone)
        {
            simdjson::padded_string padded(text);
            return Parse(padded.data(), text.size(), out);
        }
        std::string& padded = kept.padded;
        padded.assign(text);
        padded.append(simdjson::SIMDJSON_PADDING, '\0');
        const bool ok = Parse(padded.data(), text.size(), out);
        return ok;
    }

    bool table::parse_json_in_place(std::string& text, table& out)
    {
        const std::size_t size = text.size();
        text.append(simdjson::SIMDJSON_PADDING, '\0');
        const bool ok = Parse(text.data(), size, out);
        text.resize(size);
        return ok;
    }
}
