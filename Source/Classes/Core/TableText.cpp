#include "Core/TableText.h"

#include <new>
#include <ostream>

namespace lumetra
{
    void table_text::SetBody(const char* s, size_type count, detail::storage_references* storage)
    {
        const size_type bytes = count + 1;
        char* b;
        if (storage && storage->building)
        {
            // Cut from the block being filled as the entries are; the storage goes with its last user.
            const size_type rounded = (bytes + 15) & ~size_type(15);
            if (static_cast<size_type>(storage->limit - storage->next) >= rounded)
            {
                b = storage->next;
                storage->next += rounded;
            }
            else
                b = static_cast<char*>(detail::storage_allocate(storage, bytes));
            detail::storage_acquire(storage);
        }
        else
        {
            storage = nullptr;
            b = static_cast<char*>(::operator new(bytes));
        }
        std::memcpy(b, s, count);
        b[count] = '\0';
        p = b;
        body.n = count;
        body.storage = storage;
    }

    void table_text::FreeBody() noexcept
    {
        if (body.storage)
            detail::storage_release(body.storage);
        else
            ::operator delete(p);
    }

    table_text& table_text::assign(std::string_view s)
    {
        // A heap body of its own that holds the bytes is reused (the bytes may lie inside it).
        if (p != local && !body.storage && s.size() <= body.n && s.size() > LocalCapacity)
        {
            std::memmove(p, s.data(), s.size());
            p[s.size()] = '\0';
            body.n = s.size();
            return *this;
        }
        table_text t(s);
        *this = std::move(t);
        return *this;
    }

    std::ostream& operator<<(std::ostream& out, const table_text& t) { return out << t.view(); }
}
