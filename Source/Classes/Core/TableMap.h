// The entries of a table object: one vector of key and value pairs, in key order (number keys
// first, then string keys byte by byte) with the lookups and inserts of a std::map. Entries
// added in rising key order (arrays, parsed and copied objects) are kept in that order and
// need nothing else; an entry added out of order goes at the end, and a small index of
// positions keeps the order. Building, walking and freeing cost no allocation or node per
// entry. An insert may move the entries (when the vector grows), an erase moves the ones
// after it: references and iterators into a map do not survive a change of its keys.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Core/TableAllocator.h"
#include "Core/TableKey.h"

namespace lumetra
{
    namespace detail
    {
        // The order of tablekey, without building a key to compare with.
        inline int compare_key(const tablekey& a, std::int64_t b)
        {
            if (a.type != 0) return 1;
            return a.integer < b ? -1 : a.integer > b ? 1 : 0;
        }
        inline int compare_key(const tablekey& a, std::string_view b)
        {
            if (a.type == 0) return -1;
            // Most keys differ in their first byte.
            if (!a.text.empty() && !b.empty() && a.text[0] != b[0])
                return static_cast<unsigned char>(a.text[0]) < static_cast<unsigned char>(b[0]) ? -1 : 1;
            const int c = std::string_view(a.text).compare(b);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        inline int compare_key(const tablekey& a, const tablekey& b)
        {
            return b.type == 0 ? compare_key(a, b.integer) : compare_key(a, std::string_view(b.text));
        }
        // K: a tablekey, an integer or anything a std::string_view is made from.
        template <class K> int compare_any_key(const tablekey& a, const K& k)
        {
            if constexpr (std::is_same_v<K, tablekey>)
                return compare_key(a, k);
            else if constexpr (std::is_integral_v<K>)
                return compare_key(a, static_cast<std::int64_t>(k));
            else
                return compare_key(a, std::string_view(k));
        }
    }

    template <class V> class table_map
    {
    public:
        using key_type = tablekey;
        using mapped_type = V;
        using entry_type = std::pair<tablekey, V>;
        using value_type = entry_type;
        using allocator_type = table_allocator<value_type>;
        using size_type = std::size_t;
        using difference_type = std::ptrdiff_t;

        // An entry's place in key order.
        template <class M, class T> class basic_iterator
        {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = entry_type;
            using difference_type = std::ptrdiff_t;
            using pointer = T*;
            using reference = T&;

            basic_iterator() = default;
            basic_iterator(M* m, size_type p) : map(m), pos(p) {}
            template <class M2, class T2, class = std::enable_if_t<std::is_convertible_v<T2*, T*>>>
            basic_iterator(const basic_iterator<M2, T2>& other) : map(other.map), pos(other.pos)
            {
            }

            reference operator*() const { return map->Entry(pos); }
            pointer operator->() const { return &map->Entry(pos); }
            reference operator[](difference_type n) const { return map->Entry(pos + n); }
            basic_iterator& operator++()
            {
                ++pos;
                return *this;
            }
            basic_iterator operator++(int)
            {
                basic_iterator r = *this;
                ++pos;
                return r;
            }
            basic_iterator& operator--()
            {
                --pos;
                return *this;
            }
            basic_iterator operator--(int)
            {
                basic_iterator r = *this;
                --pos;
                return r;
            }
            basic_iterator& operator+=(difference_type n)
            {
                pos += n;
                return *this;
            }
            basic_iterator& operator-=(difference_type n)
            {
                pos -= n;
                return *this;
            }
            friend basic_iterator operator+(basic_iterator a, difference_type n) { return a += n; }
            friend basic_iterator operator+(difference_type n, basic_iterator a) { return a += n; }
            friend basic_iterator operator-(basic_iterator a, difference_type n) { return a -= n; }
            template <class M2, class T2> difference_type operator-(const basic_iterator<M2, T2>& b) const
            {
                return static_cast<difference_type>(pos) - static_cast<difference_type>(b.pos);
            }
            // Every place past the last entry is the end, so that an end taken before an erase
            // is still the end after it.
            template <class M2, class T2> bool operator==(const basic_iterator<M2, T2>& b) const
            {
                return pos == b.pos || (map && pos >= map->size() && b.pos >= map->size());
            }
            template <class M2, class T2> bool operator!=(const basic_iterator<M2, T2>& b) const { return !(*this == b); }
            template <class M2, class T2> bool operator<(const basic_iterator<M2, T2>& b) const { return pos < b.pos; }
            template <class M2, class T2> bool operator>(const basic_iterator<M2, T2>& b) const { return pos > b.pos; }
            template <class M2, class T2> bool operator<=(const basic_iterator<M2, T2>& b) const { return pos <= b.pos; }
            template <class M2, class T2> bool operator>=(const basic_iterator<M2, T2>& b) const { return pos >= b.pos; }

        private:
            template <class, class> friend class basic_iterator;
            friend class table_map;
            M* map = nullptr;
            size_type pos = 0;
        };
        using iterator = basic_iterator<table_map, value_type>;
        using const_iterator = basic_iterator<const table_map, const value_type>;
        using reverse_iterator = std::reverse_iterator<iterator>;
        using const_reverse_iterator = std::reverse_iterator<const_iterator>;

        table_map() = default;
        explicit table_map(const allocator_type& a) : items(a) {}
        table_map(const table_map& other) : items(other.items), order(CopyOrder(other)) {}
        table_map(table_map&& other) noexcept : items(std::move(other.items)), order(std::move(other.order)), plain(other.TakePlain()) {}
        table_map& operator=(const table_map& other)
        {
            if (this != &other)
            {
                Changed();
                std::unique_ptr<Order> copied = CopyOrder(other);
                items = other.items;
                order = std::move(copied);
            }
            return *this;
        }
        table_map& operator=(table_map&& other) noexcept
        {
            if (this != &other)
            {
                Changed();
                items = std::move(other.items);
                order = std::move(other.order);
                plain.store(other.TakePlain(), std::memory_order_relaxed);
            }
            return *this;
        }
        ~table_map()
        {
            if (!DropPlain()) DestroyEntries();
        }

        allocator_type get_allocator() const { return items.get_allocator(); }

        iterator begin() noexcept { return iterator(this, 0); }
        iterator end() noexcept { return iterator(this, items.size()); }
        const_iterator begin() const noexcept { return const_iterator(this, 0); }
        const_iterator end() const noexcept { return const_iterator(this, items.size()); }
        const_iterator cbegin() const noexcept { return begin(); }
        const_iterator cend() const noexcept { return end(); }
        reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
        reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
        const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
        const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

        bool empty() const noexcept { return items.empty(); }
        size_type size() const noexcept { return items.size(); }
        void clear() noexcept
        {
            Changed();
            items.clear();
            order.reset();
        }
        void reserve(size_type n) { items.reserve(n); }
        // Where the entries lie (for reading them ahead of use).
        const void* entries_data() const noexcept { return items.data(); }
        void swap(table_map& other) noexcept
        {
            items.swap(other.items);
            order.swap(other.order);
            const std::uint32_t mine = plain.load(std::memory_order_relaxed);
            plain.store(other.plain.load(std::memory_order_relaxed), std::memory_order_relaxed);
            other.plain.store(mine, std::memory_order_relaxed);
        }
        friend void swap(table_map& a, table_map& b) noexcept { a.swap(b); }

        // The first entry whose key is not below k. K: tablekey, an integer or a string.
        template <class K> iterator lower_bound(const K& k) { return iterator(this, Bound(k)); }
        template <class K> const_iterator lower_bound(const K& k) const { return const_iterator(this, Bound(k)); }
        template <class K> iterator upper_bound(const K& k)
        {
            const size_type i = Bound(k);
            return iterator(this, i < size() && detail::compare_any_key(Entry(i).first, k) == 0 ? i + 1 : i);
        }
        template <class K> iterator find(const K& k) { return iterator(this, Find(k)); }
        template <class K> const_iterator find(const K& k) const { return const_iterator(this, Find(k)); }
        template <class K> size_type count(const K& k) const { return Find(k) != size() ? 1 : 0; }
        template <class K> bool contains(const K& k) const { return Find(k) != size(); }
        template <class K> V& at(const K& k)
        {
            const size_type i = Find(k);
            if (i == size()) throw std::out_of_range("table_map::at");
            return Entry(i).second;
        }
        template <class K> const V& at(const K& k) const
        {
            const size_type i = Find(k);
            if (i == size()) throw std::out_of_range("table_map::at");
            return Entry(i).second;
        }

        // As std::map: the entry, inserted with a value-initialised value when missing.
        V& operator[](const tablekey& k) { return try_emplace(k).first->second; }
        V& operator[](tablekey&& k) { return try_emplace(std::move(k)).first->second; }

        template <class K, class... A> std::pair<iterator, bool> try_emplace(K&& k, A&&... args)
        {
            const size_type i = Bound(k);
            if (i < items.size() && detail::compare_any_key(Entry(i).first, k) == 0) return {iterator(this, i), false};
            return {Insert(i, std::forward<K>(k), std::forward<A>(args)...), true};
        }
        // The hint is where the key is looked for first (the end for keys in rising order).
        template <class K, class... A> iterator try_emplace(const_iterator hint, K&& k, A&&... args)
        {
            if (FitsAt(hint.pos, k)) return Insert(hint.pos, std::forward<K>(k), std::forward<A>(args)...);
            return try_emplace(std::forward<K>(k), std::forward<A>(args)...).first;
        }
        template <class K, class T> iterator emplace_hint(const_iterator hint, K&& k, T&& value)
        {
            return try_emplace(hint, std::forward<K>(k), std::forward<T>(value));
        }
        template <class K, class T> std::pair<iterator, bool> emplace(K&& k, T&& value)
        {
            return try_emplace(std::forward<K>(k), std::forward<T>(value));
        }
        std::pair<iterator, bool> insert(const value_type& v) { return try_emplace(v.first, v.second); }
        std::pair<iterator, bool> insert(value_type&& v) { return try_emplace(std::move(v.first), std::move(v.second)); }
        template <class K, class T> std::pair<iterator, bool> insert_or_assign(K&& k, T&& value)
        {
            const size_type i = Bound(k);
            if (i < items.size() && detail::compare_any_key(Entry(i).first, k) == 0)
            {
                Entry(i).second = std::forward<T>(value);
                return {iterator(this, i), false};
            }
            return {Insert(i, std::forward<K>(k), std::forward<T>(value)), true};
        }

        iterator erase(const_iterator first, const_iterator last)
        {
            const size_type from = first.pos, to = last.pos;
            Changed();
            Flatten();
            items.erase(items.begin() + static_cast<difference_type>(from), items.begin() + static_cast<difference_type>(to));
            return iterator(this, from);
        }
        iterator erase(const_iterator position) { return erase(position, position + 1); }
        iterator erase(iterator position) { return erase(const_iterator(position), const_iterator(position) + 1); }
        iterator erase(iterator first, iterator last) { return erase(const_iterator(first), const_iterator(last)); }
        size_type erase(const tablekey& k)
        {
            const size_type i = Find(k);
            if (i == size()) return 0;
            erase(const_iterator(this, i));
            return 1;
        }

        // Builders that add entries in any order: append, then sort once (a later entry of the
        // same key replaces an earlier one). Between the two the map is not ordered: no lookups.
        template <class K, class T> V& append_unsorted(K&& k, T&& value)
        {
            Changed();
            Flatten();
            Grow();
            return items.emplace_back(std::piecewise_construct, std::forward_as_tuple(KeyOf(std::forward<K>(k))),
                                      std::forward_as_tuple(std::forward<T>(value)))
                .second;
        }
        // The same with the key made in place from key_args, the value null.
        template <class... A> V& append_unsorted_null(std::tuple<A...> key_args)
        {
            Changed();
            Flatten();
            Grow();
            return items.emplace_back(std::piecewise_construct, key_args, std::forward_as_tuple(nullptr)).second;
        }
        // For a builder filling, in key order, a map it has just made and not yet handed out or
        // marked (so unchanged, with no order index, its room reserved): the appends above
        // without their checks.
        template <class K, class T> V& append_new(K&& k, T&& value)
        {
            return items.emplace_back(std::piecewise_construct, std::forward_as_tuple(KeyOf(std::forward<K>(k))),
                                      std::forward_as_tuple(std::forward<T>(value)))
                .second;
        }
        template <class... A> V& append_new_null(std::tuple<A...> key_args)
        {
            return items.emplace_back(std::piecewise_construct, key_args, std::forward_as_tuple(nullptr)).second;
        }
        void sort_appended()
        {
            Changed();
            // Nothing to do when each key is above the one before it.
            auto notRising = [](const value_type& a, const value_type& b) { return !(a.first < b.first); };
            if (std::adjacent_find(items.begin(), items.end(), notRising) == items.end()) return;
            std::stable_sort(items.begin(), items.end(), [](const value_type& a, const value_type& b) { return a.first < b.first; });
            // Keep the last of each run of equal keys.
            size_type out = 0;
            for (size_type i = 0; i < items.size(); ++i)
            {
                if (i + 1 < items.size() && !(items[i].first < items[i + 1].first)) continue;
                if (out != i) items[out] = std::move(items[i]);
                ++out;
            }
            items.erase(items.begin() + static_cast<difference_type>(out), items.end());
        }

        // For a builder, on the entries it has just made, none of them holding a map or a heap
        // text and `bodies` of their texts cut from the storage the entries come from: freeing
        // the map then reads none of them (it gives back the bodies' references at once). Any
        // change, or reference to an entry handed out, undoes it.
        void mark_plain(std::uint64_t bodies) noexcept
        {
            if (bodies < Mixed) plain.store(static_cast<std::uint32_t>(bodies), std::memory_order_relaxed);
        }

        friend bool operator==(const table_map& a, const table_map& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

    private:
        // The entries go from the last to the first. What an entry frees lies elsewhere (an
        // inner map, a long string): it is read from memory a few entries ahead of its turn.
        static const void* HeapWord(const char* p) noexcept
        {
            return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) - sizeof(std::size_t));
        }
        void DestroyEntries() noexcept
        {
            constexpr size_type Ahead = 6;
            if constexpr (requires(V& v, detail::storage_references*& own) {
                              v.map.get();
                              v.text.heap_body();
                              v.text.drop_storage_body(own);
                          })
            {
                // Texts cut from one finished storage give back their references at once, and
                // so does all that the inner maps free.
                const detail::storage_deferral_scope deferral;
                detail::storage_references* own = nullptr;
                long dropped = 0;
                // A parsed map's inner maps were cut from the storage just after its entries, in the
                // order they are freed: the memory after them is read ahead (most maps are too
                // small for the reads a few entries ahead).
                if (items.capacity())
                {
                    const char* after = reinterpret_cast<const char*>(items.data() + items.capacity());
                    for (int k = 0; k < 8; ++k) __builtin_prefetch(after + 64 * k);
                }
                for (size_type n = items.size(); n > 0; --n)
                {
                    if (n > Ahead)
                    {
                        const value_type& e = items[n - 1 - Ahead];
                        if (const void* m = e.second.map.get()) __builtin_prefetch(m);
                        // A heap body's size word lies just before its bytes.
                        if (const void* b = e.second.text.heap_body()) __builtin_prefetch(HeapWord(static_cast<const char*>(b)));
                        if (const void* b = e.first.text.heap_body()) __builtin_prefetch(HeapWord(static_cast<const char*>(b)));
                    }
                    value_type& e = items[n - 1];
                    dropped += e.first.text.drop_storage_body(own);
                    dropped += e.second.text.drop_storage_body(own);
                    items.pop_back();
                }
                if (dropped) detail::storage_release_deferred(own, dropped);
            }
        }

        // A map of plain entries (mark_plain) goes without reading them; false for any other.
        bool DropPlain() noexcept
        {
            const std::uint32_t bodies = plain.load(std::memory_order_relaxed);
            if (bodies == Mixed) return false;
            if (bodies)
            {
                // Held by the entries' allocator until the map is gone.
                detail::storage_references* const storage = items.get_allocator().storage;
                if (!storage || storage->building) return false;
                detail::storage_release_deferred(storage, bodies);
            }
            const detail::entries_left_scope left;
            items.clear();
            return true;
        }

        // From the heap: only maps changed out of key order have one (held by a pointer, so that
        // a map and its shared record stay small).
        using Order = std::vector<std::uint32_t>;
        // The entries; in key order when there is no `order`.
        std::vector<value_type, allocator_type> items;
        // Otherwise the place in `items` of each entry in key order (never empty).
        std::unique_ptr<Order> order;
        // For plain entries (mark_plain), the count of text bodies they hold; Mixed otherwise.
        static constexpr std::uint32_t Mixed = 0xFFFFFFFFu;
        std::atomic<std::uint32_t> plain{Mixed};

        // Relaxed: threads that only read a shared map through mutable references may all mark it.
        void Changed() noexcept
        {
            if (plain.load(std::memory_order_relaxed) != Mixed) plain.store(Mixed, std::memory_order_relaxed);
        }
        std::uint32_t TakePlain() noexcept
        {
            const std::uint32_t taken = plain.load(std::memory_order_relaxed);
            plain.store(Mixed, std::memory_order_relaxed);
            return taken;
        }

        value_type& Entry(size_type i)
        {
            Changed();
            return order ? items[(*order)[i]] : items[i];
        }
        const value_type& Entry(size_type i) const { return order ? items[(*order)[i]] : items[i]; }
        static std::unique_ptr<Order> CopyOrder(const table_map& other)
        {
            return other.order ? std::make_unique<Order>(*other.order) : nullptr;
        }

        template <class K> size_type Bound(const K& k) const
        {
            // Keys added in rising order (arrays, parsed objects) land past the last one.
            const size_type n = items.size();
            if (n == 0 || detail::compare_any_key(Entry(n - 1).first, k) < 0) return n;
            size_type lo = 0, hi = n - 1;
            while (lo < hi)
            {
                const size_type mid = lo + (hi - lo) / 2;
                if (detail::compare_any_key(Entry(mid).first, k) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return lo;
        }
        template <class K> size_type Find(const K& k) const
        {
            const size_type i = Bound(k);
            return i < items.size() && detail::compare_any_key(Entry(i).first, k) == 0 ? i : items.size();
        }
        // Whether k belongs at place h: above the entry before it and below the one at it.
        template <class K> bool FitsAt(size_type h, const K& k) const
        {
            if (h > items.size()) return false;
            if (h > 0 && detail::compare_any_key(Entry(h - 1).first, k) >= 0) return false;
            return h == items.size() || detail::compare_any_key(Entry(h).first, k) > 0;
        }
        // Small objects are common: room for four entries at first (the vector then doubles it,
        // minding arguments that refer into it).
        void Grow()
        {
            if (items.capacity() == 0) items.reserve(4);
        }
        // The entries moved into key order, the index dropped.
        void Flatten()
        {
            if (order) FlattenOrder();
        }
        void FlattenOrder()
        {
            std::vector<value_type, allocator_type> sorted(items.get_allocator());
            sorted.reserve(items.size());
            for (const std::uint32_t i : *order) sorted.push_back(std::move(items[i]));
            items = std::move(sorted);
            order.reset();
        }
        template <class K, class... A> iterator Insert(size_type i, K&& k, A&&... args)
        {
            Changed();
            const size_type n = items.size();
            if (n >= 0xFFFFFFFFu) throw std::length_error("table_map: too many entries");
            Grow();
            items.emplace_back(std::piecewise_construct, std::forward_as_tuple(KeyOf(std::forward<K>(k))),
                               std::forward_as_tuple(std::forward<A>(args)...));
            if (i == n && !order) return iterator(this, i);
            try
            {
                if (!order)
                {
                    auto identity = std::make_unique<Order>(n);
                    std::iota(identity->begin(), identity->end(), std::uint32_t(0));
                    order = std::move(identity);
                }
                order->insert(order->begin() + static_cast<difference_type>(i), static_cast<std::uint32_t>(n));
            }
            catch (...)
            {
                items.pop_back();
                if (order && order->size() != items.size()) order.reset();
                throw;
            }
            return iterator(this, i);
        }
        template <class K> static decltype(auto) KeyOf(K&& k)
        {
            if constexpr (std::is_same_v<std::remove_cvref_t<K>, tablekey>)
                return std::forward<K>(k);
            else if constexpr (std::is_integral_v<std::remove_cvref_t<K>>)
                return tablekey(static_cast<long long>(k));
            else
                return tablekey(std::forward<K>(k));
        }
    };
}
