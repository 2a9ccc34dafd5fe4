#include "Render/NodeRecords.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Korvelund::Render
{
    void NodeRecords::Set(int first, const float* source, std::size_t floats)
    {
        if (first < 0 || floats == 0) return;
        const std::size_t units = (floats + UnitFloats - 1) / UnitFloats;
        const std::size_t at = std::size_t(first), end = at + units;
        if (end * UnitFloats > values.size()) values.resize(std::max(end, values.size() / UnitFloats * 3 / 2) * UnitFloats);
        if ((end - 1) / 64 >= marks.size()) marks.resize(values.size() / UnitFloats / 64 + 1);
        std::memcpy(values.data() + at * UnitFloats, source, floats * sizeof(float));
        for (std::size_t u = at; u < end; ++u)
        {
            std::uint64_t& word = marks[u / 64];
            const std::uint64_t bit = std::uint64_t(1) << (u % 64);
            if (word & bit) continue;
            word |= bit;
            ++marked;
        }
        lowest = highest >= 0 ? std::min(lowest, first) : first;
        highest = std::max(highest, int(end - 1));
    }

    bool NodeRecords::IsMarked(int unit) const
    {
        if (unit < 0 || std::size_t(unit) / 64 >= marks.size()) return false;
        return (marks[std::size_t(unit) / 64] >> (unit % 64)) & 1;
    }

    void NodeRecords::ClearMarks()
    {
        std::fill(marks.begin(), marks.end(), 0);
        marked = 0;
        highest = -1;
    }
}
