#include "Scripting/Binding/ApiDocs.h"

namespace Korvelund::Lua
{
    namespace
    {
        // Tables are only added during static initialisation, before any thread reads the list.
        const ApiDocs* first = nullptr;
    }

    ApiDocs::ApiDocs(const ApiDoc* t, std::size_t n) : table(t), count(n), next(first) { first = this; }

    const ApiDoc* FindApiDoc(std::string_view key)
    {
        for (const ApiDocs* d = first; d; d = d->next)
            for (std::size_t i = 0; i < d->count; ++i)
                if (key == d->table[i].key) return &d->table[i];
        return nullptr;
    }

    const ApiDocs* FirstApiDocs() { return first; }
}
