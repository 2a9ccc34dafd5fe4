/*
 * Implements how the dynamic value is built, looked up, compared, copied and written as text. The
 * type field decides which of the other fields counts. Copies of an object share one map, so an
 * entry changed through one copy shows in the others. Even an object may have no map yet: the
 * const reads take that as empty, and get_map makes one on demand. New maps come from NewMap,
 * which uses the storage of a table_build_scope open on the thread, or else the heap. Number keys
 * sort before string keys, and the counting, the array test and resizing rely on that order.
 */
#include "Core/Table.h"

#include "Core/TableStorage.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace lumetra
{
    // A new or reordered field in the value or its key stops the build here.
    static_assert(sizeof(table) == 64 && sizeof(table::map_type::value_type) == 104 && sizeof(table::map_type) == 48,
                  "the sizes the entries and maps are laid out for");

    namespace
    {
        // First number key not below k.
        table::iterator NumberBound(table::map_type& m, std::int64_t k) { return m.lower_bound(k); }

        // One past the last number key.
        table::iterator FirstStringKey(table::map_type& m) { return m.lower_bound(std::string_view()); }
    }

    namespace
    {
        // The storage of the thread's outermost table_build_scope, or null.
        thread_local table_storage* buildStorage = nullptr;

        std::shared_ptr<table::map_type> NewMap()
        {
            // The allocator goes to both the shared_ptr's block and the map, so the map object
            // lies in the storage beside its entries.
            if (table_storage* s = buildStorage)
                return std::allocate_shared<table::map_type>(table_allocator<table::map_type>(s), table::map_type::allocator_type(s));
            return std::make_shared<table::map_type>();
        }
    }

    table_build_scope::table_build_scope(std::size_t expected)
    {
        // An inner scope leaves its storage null, so its destructor does nothing and only the
        // outermost scope ends the build.
        if (buildStorage) return;
        storage = table_storage::create(expected);
        buildStorage = storage;
    }

    table_build_scope::~table_build_scope()
    {
        if (!storage) return;
        // Cleared first, so that a map made from here on comes from the heap and not from a
        // finished storage.
        buildStorage = nullptr;
        // Handed out finished: counted atomically, growing from the heap.
        storage->finish();
        // Gives up the scope's own hold; maps still alive keep the storage through their
        // allocators.
        storage->release();
    }

    table::table() : map(NewMap()), type(TYPE_OBJECT) {}

    void table::require_object() const
    {
        if (type != TYPE_OBJECT) throw std::runtime_error("Table value is not an object.");
    }

    const std::shared_ptr<table::map_type>& table::get_map()
    {
        // Does not look at the type: find or begin on a scalar gives it an empty map and leaves
        // its type alone, so find returns end() and nothing throws.
        if (!map) map = NewMap();
        return map;
    }

    bool table::is_array() const
    {
        if (type != TYPE_OBJECT || !map || map->empty()) return false;
        const tablekey& first = map->begin()->first;
        if (first.type != 0) return false;
        if (first.integer == 0) return true;
        // Negative keys sort ahead of 0, so with keys -1 and 0 the first entry alone cannot settle
        // it. A first key above 0 means 0 is missing.
        return first.integer < 0 && map->find(tablekey(0)) != map->end();
    }

    // Scalars count as empty too, whatever they hold: the integer 5 gives true.
    bool table::empty() const { return type != TYPE_OBJECT || !map || map->empty(); }

    std::size_t table::size() const
    {
        require_object();
        if (!map) return 0;
        // Only the number keys 0 .. n - 1 (an array as built by push_back): the walk would count them all.
        if (!map->empty())
        {
            // Keys are unique and sorted, so the two ends are enough: three entries running from 0
            // to 2 leave no room for a gap.
            const tablekey &first = map->begin()->first, &last = map->rbegin()->first;
            if (first.type == 0 && last.type == 0 && first.integer == 0 && last.integer == static_cast<std::int64_t>(map->size()) - 1)
                return map->size();
        }
        // The number keys are sorted: walk from key 0 while each next key is the next index.
        auto it = NumberBound(*map, 0);
        std::size_t n = 0;
        // Stops at the first gap: keys 0, 1 and 3 give 2.
        while (it != map->end() && it->first.type == 0 && it->first.integer == static_cast<std::int64_t>(n))
        {
            ++n;
            ++it;
        }
        return n;
    }

    bool table::operator==(const table& other) const
    {
        if (type == other.type)
        {
            switch (type)
            {
            // Objects are equal only when they share one map; two built separately with the same
            // entries differ.
            case TYPE_OBJECT: return map == other.map;
            case TYPE_NULL: return true;
            case TYPE_FLOAT: return number == other.number;
            case TYPE_INTEGER: return integer == other.integer;
            case TYPE_BOOLEAN: return boolean == other.boolean;
            case TYPE_STRING: return text == other.text;
            default: return false;
            }
        }
        if (is_number() && other.is_number())
        {
            // Reached only for an integer against a float. The integer is rounded to a double, so
            // 9007199254740993 equals 9007199254740992.0.
            double a = type == TYPE_FLOAT ? number : static_cast<double>(integer);
            double b = other.type == TYPE_FLOAT ? other.number : static_cast<double>(other.integer);
            return a == b;
        }
        return false;
    }

    table::map_type& table::entries_for_insert()
    {
        if (type == TYPE_NULL)
        {
            type = TYPE_OBJECT;
            // Replaces a map that an earlier find or begin may have given the null value, so
            // iterators taken then do not belong to the new object.
            map = NewMap();
        }
        else
            require_object();
        return *get_map();
    }

    // std::map's own operator[] would value-initialise an empty object: a new entry is null.
    table& table::operator[](const std::string& key) { return entries_for_insert().try_emplace(std::string_view(key), nullptr).first->second; }

    table& table::operator[](const char* key)
    {
        return entries_for_insert().try_emplace(std::string_view(key ? key : ""), nullptr).first->second;
    }

    table& table::operator[](const table_text& key) { return entries_for_insert().try_emplace(key.view(), nullptr).first->second; }

    table& table::operator[](std::int64_t key) { return entries_for_insert().try_emplace(key, nullptr).first->second; }

    table::iterator table::find(const std::string& key) { return get_map()->find(std::string_view(key)); }
    table::iterator table::find(const char* key) { return get_map()->find(std::string_view(key ? key : "")); }
    table::iterator table::find(const table_text& key) { return get_map()->find(key.view()); }
    table::iterator table::find(std::int64_t key) { return get_map()->find(key); }
    table::iterator table::begin() { return get_map()->begin(); }
    table::iterator table::end() { return get_map()->end(); }
    table::iterator table::erase(iterator position) { return get_map()->erase(position); }

    void table::push_back(const table& value)
    {
        require_object();
        std::size_t n = size();
        // The count is also the first missing index, so a gap is filled before the end grows: with
        // keys 0, 1 and 3 the value goes under 2.
        get_map()->insert_or_assign(tablekey(static_cast<std::int64_t>(n)), value);
    }

    void table::resize(std::size_t n)
    {
        require_object();
        map_type& m = *get_map();
        const auto limit = static_cast<std::int64_t>(n);
        m.erase(NumberBound(m, limit), FirstStringKey(m));
        // Keys 0 .. n-1 present already need nothing; otherwise the missing ones are merged in
        // at once rather than moving the later entries once per key.
        const auto from = NumberBound(m, 0), to = FirstStringKey(m);
        // After the erase, only keys from 0 to n-1 lie in this range, each once, so a count of n
        // means none is missing.
        if (static_cast<std::int64_t>(to - from) == limit) return;
        map_type merged(m.get_allocator());
        // Entries outside the range plus n: with 5 entries, 2 of them in the range, and n = 4,
        // room for 7.
        merged.reserve(m.size() - static_cast<std::size_t>(to - from) + n);
        // Appending does not sort, so the three loops must run in key order: negative keys, which
        // are kept, then 0 to n-1, then string keys.
        for (auto it = m.begin(); it != from; ++it) merged.append_unsorted(std::move(it->first), std::move(it->second));
        auto it = from;
        for (std::int64_t k = 0; k < limit; ++k)
        {
            if (it != to && it->first.integer == k)
            {
                merged.append_unsorted(std::move(it->first), std::move(it->second));
                ++it;
            }
            else
                merged.append_unsorted(tablekey(static_cast<long long>(k)), table(nullptr));
        }
        for (auto s = to; s != m.end(); ++s) merged.append_unsorted(std::move(s->first), std::move(s->second));
        // Assigned into the existing map rather than a new one, so values sharing it see the new
        // size as well.
        m = std::move(merged);
    }

    void table::clear()
    {
        number = 0.0;
        integer = 0;
        boolean = false;
        text.clear();
        type = TYPE_NULL;
        // Drops only this value's hold on the entries; other copies of the object keep them.
        map.reset();
    }

    namespace
    {
        table Copy(const table& t, bool deep, int depth)
        {
            // Starts without a map, so a shallow copy of an object is an empty object and shares
            // nothing with the source.
            table r(nullptr);
            r.number = t.number;
            r.integer = t.integer;
            r.boolean = t.boolean;
            r.text = t.text;
            r.type = t.type;
            if (t.type == table::TYPE_OBJECT && deep)
            {
                // A table that holds itself (shared maps make that easy) would recurse for ever.
                if (depth >= max_table_depth) throw std::runtime_error("Table nested too deeply to copy.");
                // Each object met gets its own map, so one the source holds in two places becomes
                // two separate copies.
                r.map = NewMap();
                if (t.map)
                {
                    // The keys are in order already.
                    r.map->reserve(t.map->size());
                    for (const auto& [k, v] : *t.map) r.map->append_unsorted(k, Copy(v, true, depth + 1));
                }
            }
            return r;
        }
    }

    table table::copy(bool deep) const { return Copy(*this, deep, 0); }

    namespace
    {
        void AppendFloat(std::string& out, double v)
        {
            char buf[64];
            // Whole values that survive the trip through a 64-bit integer keep ".0".
            if (v >= -9223372036854775808.0 && v < 9223372036854775808.0)
            {
                // The range test keeps this cast defined: 2^63 itself does not fit, and NaN fails
                // both comparisons. 3.0 gives "3.0", and -0.0 loses its sign and gives "0.0".
                auto i = static_cast<std::int64_t>(v);
                if (static_cast<double>(i) == v)
                {
                    auto r = std::to_chars(buf, buf + sizeof(buf), i);
                    out.append(buf, r.ptr);
                    out += ".0";
                    return;
                }
            }
            if (std::isnan(v))
            {
                out += std::signbit(v) ? "-nan" : "nan";
                return;
            }
            // Six significant digits, so the text may not read back to the same value: 0.1234567
            // gives "0.123457".
            auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::general, 6);
            out.append(buf, r.ptr);
        }
    }

    namespace detail
    {
        void append_text(std::string& out, const table& v)
        {
            switch (v.type)
            {
            case table::TYPE_STRING: out += v.text; break;
            case table::TYPE_INTEGER:
            {
                // The longest 64-bit value takes 20 characters with its sign. to_chars adds no
                // terminator, so the end comes from r.ptr.
                char buf[24];
                auto r = std::to_chars(buf, buf + sizeof(buf), v.integer);
                out.append(buf, r.ptr);
                break;
            }
            case table::TYPE_FLOAT: AppendFloat(out, v.number); break;
            case table::TYPE_BOOLEAN: out += v.boolean ? "true" : "false"; break;
            default: out += "null"; break;
            }
        }
    }

    table::operator std::string() const
    {
        if (type == TYPE_STRING) return text.str();
        std::string out;
        detail::append_text(out, *this);
        return out;
    }

    table::operator double() const
    {
        if (type == TYPE_FLOAT) return number;
        if (type == TYPE_INTEGER) return static_cast<double>(integer);
        // Text is not parsed and booleans do not count as numbers: "12" and true both give 0.0.
        return 0.0;
    }

    // Goes through double, so a large integer may be rounded twice.
    table::operator float() const { return static_cast<float>(static_cast<double>(*this)); }
}
