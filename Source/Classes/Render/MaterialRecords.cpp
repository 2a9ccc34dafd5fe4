/*
 * Keeps material records in a growing array beside one mark bit per record, 64 to a word. Set
 * fills both and widens the lowest-to-highest span, which TakeRuns later scans for runs to send.
 */
#include "Render/MaterialRecords.h"

#include <algorithm>

#include "Render/MarkedRuns.h"

namespace Korvelund::Render
{
    void MaterialRecords::Set(int index, const GPUMaterial& record)
    {
        if (index < 0) return;
        const auto at = static_cast<std::size_t>(index);
        // Grows by at least half, so rising indices do not reallocate each time: with 100 records,
        // index 100 makes room for 150.
        if (at >= records.size()) records.resize(std::max(at + 1, records.size() + records.size() / 2));
        if (at / 64 >= marks.size()) marks.resize(records.size() / 64 + 1);
        records[at] = record;
        std::uint64_t& word = marks[at / 64];
        const std::uint64_t bit = std::uint64_t(1) << (at % 64);
        // A record set twice before an upload counts once; its new content is already in place.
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
        TakeMarkedRuns(marks, lowest, highest, [&](int first, int end) { send(first, records.data() + first, end - first); });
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
