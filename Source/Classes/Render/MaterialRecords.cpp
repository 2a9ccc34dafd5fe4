#include "Render/MaterialRecords.h"

#include <algorithm>
#include <bit>

namespace Korvelund::Render
{
    void MaterialRecords::Set(int index, const GPUMaterial& record)
    {
        if (index < 0) return;
        const auto at = static_cast<std::size_t>(index);
        if (at >= records.size()) records.resize(std::max(at + 1, records.size() + records.size() / 2));
        if (at / 64 >= marks.size()) marks.resize(records.size() / 64 + 1);
        records[at] = record;
        std::uint64_t& word = marks[at / 64];
        const std::uint64_t bit = std::uint64_t(1) << (at % 64);
        if (word & bit) return;
        word |= bit;
        lowest = marked ? std::min(lowest, index) : index;
        highest = marked ? std::max(highest, index) : index;
        ++marked;
    }

    bool MaterialRecords::IsMarked(int index) const
    {
        if (index < 0 || std::size_t(index) / 64 >= marks.size()) return false;
        return (marks[std::size_t(index) / 64] >> (index % 64)) & 1;
    }

    void MaterialRecords::TakeRuns(const std::function<void(int, const GPUMaterial*, int)>& send)
    {
        if (!marked) return;
        int runstart = -1;
        const auto flush = [&](int end) {
            if (runstart >= 0) send(runstart, records.data() + runstart, end - runstart);
            runstart = -1;
        };
        for (std::size_t w = std::size_t(lowest) / 64; w <= std::size_t(highest) / 64; ++w)
        {
            std::uint64_t word = marks[w];
            const int base = static_cast<int>(w * 64);
            if (word == ~std::uint64_t(0))
            {
                if (runstart < 0) runstart = base;
                marks[w] = 0;
                continue;
            }
            int bit = 0;
            while (bit < 64)
            {
                // Skip the clear bits, then take the set ones.
                const std::uint64_t rest = word >> bit;
                if (!rest)
                {
                    flush(base + bit);
                    break;
                }
                const int zeros = std::countr_zero(rest);
                if (zeros) flush(base + bit);
                bit += zeros;
                const int ones = bit < 64 ? std::countr_one(word >> bit) : 0;
                if (runstart < 0) runstart = base + bit;
                bit += ones;
                if (bit < 64) flush(base + bit);
            }
            marks[w] = 0;
        }
        flush(highest + 1);
        marked = 0;
        highest = -1;
    }

    void MaterialRecords::ClearMarks()
    {
        std::fill(marks.begin(), marks.end(), 0);
        marked = 0;
        highest = -1;
    }
}
