// The text of a table string or string key: up to 15 bytes inside the value (24 bytes in all),
// longer ones in a body of their own. A parsed document's bodies come from its storage (TableAllocator.h), cut
// from its blocks as the entries are, and hold the storage until they go; any other body comes
// from the heap. A copy is always the heap's. Always followed by a 0 byte.
#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Core/TableAllocator.h"

namespace lumetra
{
    class table_text
    {
    public:
        using value_type = char;
        using size_type = std::size_t;
        using const_iterator = const char*;
        using iterator = const char*;
        static constexpr size_type npos = std::string_view::npos;

        table_text() noexcept { SetEmpty(); }
        table_text(std::string_view s) { Set(s.data(), s.size(), nullptr); }
        table_text(const char* s) : table_text(std::string_view(s ? s : "")) {}
        table_text(const std::string& s) : table_text(std::string_view(s)) {}
        table_text(const char* s, size_type n) : table_text(std::string_view(s, n)) {}
        // A long body from the storage while it is being built (from the heap otherwise).
        table_text(std::string_view s, detail::storage_references* storage) { Set(s.data(), s.size(), storage); }

        table_text(const table_text& other) : table_text(other.view()) {}
        table_text(table_text&& other) noexcept { Take(other); }
        table_text& operator=(const table_text& other)
        {
            if (this != &other) assign(other.view());
            return *this;
        }
        table_text& operator=(table_text&& other) noexcept
        {
            if (this != &other)
            {
                Free();
                Take(other);
            }
            return *this;
        }
        table_text& operator=(std::string_view s) { return assign(s); }
        table_text& operator=(const std::string& s) { return assign(std::string_view(s)); }
        table_text& operator=(const char* s) { return assign(std::string_view(s ? s : "")); }
        ~table_text() { Free(); }

        // The bytes copied in; a long text takes a body from the heap unless its own one fits.
        table_text& assign(std::string_view s);
        table_text& assign(const char* s, size_type n) { return assign(std::string_view(s, n)); }
        // A long body from the storage while it is being built (from the heap otherwise).
        void assign(std::string_view s, detail::storage_references* storage)
        {
            Free();
            Set(s.data(), s.size(), storage);
        }
        void clear() noexcept
        {
            Free();
            SetEmpty();
        }

        size_type size() const noexcept
        {
            return p == local ? LocalCapacity - static_cast<unsigned char>(local[LocalCapacity]) : body.n;
        }
        size_type length() const noexcept { return size(); }
        bool empty() const noexcept { return p == local && local[LocalCapacity] == char(LocalCapacity); }
        const char* data() const noexcept { return p; }
        const char* c_str() const noexcept { return p; }
        const char* begin() const noexcept { return p; }
        const char* end() const noexcept { return p + size(); }
        char operator[](size_type i) const noexcept { return p[i]; }
        char front() const noexcept { return p[0]; }
        char back() const noexcept { return p[size() - 1]; }
        std::string_view view() const noexcept { return std::string_view(p, size()); }
        operator std::string_view() const noexcept { return view(); }
        std::string str() const { return std::string(p, size()); }
        // A heap body (where its allocation's header lies before it); null otherwise.
        const void* heap_body() const noexcept { return p != local && !body.storage ? p : nullptr; }
        // Whether a text of n bytes lies inside the value (a longer one has a body).
        static constexpr bool fits_inside(size_type n) noexcept { return n <= LocalCapacity; }

        // Empties a text whose body was cut from the finished storage `own` (taken as `own`
        // when that is null), keeping the reference it held for the caller to give back with
        // others at once (storage_release_many); false, the text untouched, for any other text.
        bool drop_storage_body(detail::storage_references*& own) noexcept
        {
            if (p == local || !body.storage) return false;
            if (!own && !body.storage->building) own = body.storage;
            if (body.storage != own) return false;
            SetEmpty();
            return true;
        }

        int compare(std::string_view s) const noexcept { return view().compare(s); }
        size_type find(std::string_view s, size_type from = 0) const noexcept { return view().find(s, from); }
        size_type find(char c, size_type from = 0) const noexcept { return view().find(c, from); }
        std::string substr(size_type from = 0, size_type count = npos) const { return std::string(view().substr(from, count)); }
        bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
        bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }

        friend bool operator==(const table_text& a, const table_text& b) noexcept { return a.view() == b.view(); }
        friend bool operator==(const table_text& a, std::string_view b) noexcept { return a.view() == b; }
        friend bool operator==(const table_text& a, const std::string& b) noexcept { return a.view() == std::string_view(b); }
        friend bool operator==(const table_text& a, const char* b) noexcept { return a.view() == std::string_view(b); }
        friend std::strong_ordering operator<=>(const table_text& a, const table_text& b) noexcept { return a.view() <=> b.view(); }
        friend std::strong_ordering operator<=>(const table_text& a, std::string_view b) noexcept { return a.view() <=> b; }
        friend std::strong_ordering operator<=>(const table_text& a, const std::string& b) noexcept
        {
            return a.view() <=> std::string_view(b);
        }
        friend std::strong_ordering operator<=>(const table_text& a, const char* b) noexcept { return a.view() <=> std::string_view(b); }
        friend std::string operator+(const table_text& a, std::string_view b) { return std::string(a.view()).append(b); }
        friend std::string operator+(std::string_view a, const table_text& b) { return std::string(a).append(b.view()); }
        friend std::string operator+(const table_text& a, const char* b) { return a + std::string_view(b); }
        friend std::string operator+(const char* a, const table_text& b) { return std::string_view(a) + b; }
        friend std::string operator+(const table_text& a, const std::string& b) { return a + std::string_view(b); }
        friend std::string operator+(const std::string& a, const table_text& b) { return std::string_view(a) + b; }
        friend std::ostream& operator<<(std::ostream& out, const table_text& t);

    private:
        static constexpr size_type LocalCapacity = 15;

        // The bytes: `local` for a short text, a body otherwise.
        char* p = local;
        union
        {
            // A short text's bytes and 0 byte; its last byte holds LocalCapacity less the size
            // (so that it is the 0 byte of a text of LocalCapacity bytes).
            char local[LocalCapacity + 1];
            struct
            {
                size_type n;
                // The storage the body was cut from (one reference held); null for the heap.
                detail::storage_references* storage;
            } body;
        };

        void SetEmpty() noexcept
        {
            p = local;
            local[0] = '\0';
            local[LocalCapacity] = char(LocalCapacity);
        }

        void Set(const char* s, size_type count, detail::storage_references* storage)
        {
            if (count <= LocalCapacity)
                SetLocal(s, count);
            else
                SetBody(s, count, storage);
        }
        // A few bytes copied as two overlapping words (or three bytes) rather than by a call.
        void SetLocal(const char* s, size_type count) noexcept
        {
            p = local;
            if (count >= 8)
            {
                std::uint64_t a, b;
                std::memcpy(&a, s, 8);
                std::memcpy(&b, s + count - 8, 8);
                std::memcpy(local, &a, 8);
                std::memcpy(local + count - 8, &b, 8);
            }
            else if (count >= 4)
            {
                std::uint32_t a, b;
                std::memcpy(&a, s, 4);
                std::memcpy(&b, s + count - 4, 4);
                std::memcpy(local, &a, 4);
                std::memcpy(local + count - 4, &b, 4);
            }
            else if (count)
            {
                const char a = s[0], b = s[count / 2], c = s[count - 1];
                local[0] = a;
                local[count / 2] = b;
                local[count - 1] = c;
            }
            local[LocalCapacity] = char(LocalCapacity - count);
            local[count] = '\0';
        }
        // A text longer than LocalCapacity.
        void SetBody(const char* s, size_type count, detail::storage_references* storage);
        void Free() noexcept
        {
            if (p != local) FreeBody();
        }
        void FreeBody() noexcept;
        // The other one is left empty, as a moved std::string is.
        void Take(table_text& other) noexcept
        {
            if (other.p == other.local)
            {
                p = local;
                std::memcpy(local, other.local, sizeof(local));
            }
            else
            {
                p = other.p;
                body = other.body;
            }
            other.SetEmpty();
        }
    };
}

template <> struct std::hash<lumetra::table_text>
{
    std::size_t operator()(const lumetra::table_text& t) const noexcept { return std::hash<std::string_view>()(t.view()); }
};
