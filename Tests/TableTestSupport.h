// Comparing table values entry by entry (the table's own == compares objects by identity).
#pragma once
#include <cmath>

#include "Core/Table.h"

namespace Korvelund::Testing
{
    // The same kinds and values all the way down; floats by value and sign (NaN equals NaN).
    // With nullMembersAbsent, string keys holding null count as missing on either side, as
    // the JSON writer leaves them out.
    inline bool SameTable(const lumetra::table& a, const lumetra::table& b, bool nullMembersAbsent = false)
    {
        using lumetra::table;
        if (a.type != b.type) return false;
        switch (a.type)
        {
        case table::TYPE_OBJECT:
        {
            static const table::map_type none;
            const auto& x = a.map ? *a.map : none;
            const auto& y = b.map ? *b.map : none;
            auto skipped = [nullMembersAbsent](const table::map_type::value_type& e) {
                return nullMembersAbsent && e.first.type == 1 && e.second.is_null();
            };
            auto i = x.begin(), j = y.begin();
            for (;;)
            {
                while (i != x.end() && skipped(*i)) ++i;
                while (j != y.end() && skipped(*j)) ++j;
                if (i == x.end() || j == y.end()) return i == x.end() && j == y.end();
                if (i->first != j->first || !SameTable(i->second, j->second, nullMembersAbsent)) return false;
                ++i;
                ++j;
            }
        }
        case table::TYPE_FLOAT:
            if (std::isnan(a.number)) return std::isnan(b.number);
            return a.number == b.number && std::signbit(a.number) == std::signbit(b.number);
        default: return a == b;
        }
    }
}
