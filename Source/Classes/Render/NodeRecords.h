// The rendering thread's copy of the node records in storage 1, in 64-byte units: a node that
// changed writes its record here at its index and marks the units; the frame's upload sends the
// marked units in runs of consecutive indices straight from this copy and clears the marks.
// Rendering thread only.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Render/MarkedRuns.h"

namespace Korvelund::Render
{
    class NodeRecords
    {
    public:
        static constexpr int UnitFloats = 16;

        // Copies floats values (whole units, then a partial one) to unit index first (0 or
        // above) and marks those units for the next upload.
        void Set(int first, const float* values, std::size_t floats);
        // The floats of units first to first + units - 1 (0 or above; new units are zero), marked
        // for the next upload; valid until the next call.
        float* Mark(int first, int units);
        // Copies floats values (zeros for null) to unit index first without marking them.
        void Place(int first, const float* values, std::size_t floats);
        // The floats of units first to first + units - 1 (zeros where none were written).
        std::vector<float> Read(int first, int units) const;
        bool IsMarked(int unit) const;
        // The floats of units first to first + units - 1 when they all lie in the copy, else null.
        const float* Units(int first, int units) const
        {
            if (first < 0 || units <= 0 || (std::size_t(first) + std::size_t(units)) * UnitFloats > values.size()) return nullptr;
            return values.data() + std::size_t(first) * UnitFloats;
        }
        // Marked units, if any: the highest marked unit + 1, else 0.
        int MarkedEnd() const { return marked ? highest + 1 : 0; }
        int CountMarked() const { return marked; }
        // How many uploads TakeRuns has made.
        std::uint64_t Uploads() const { return uploads; }
        // Calls send(first unit, values, units) for each run of marked units, lowest first, then
        // clears every mark.
        template <class Send> void TakeRuns(Send&& send);
        void ClearMarks();

    private:
        // Room for units up to end.
        void Grow(std::size_t end);

        std::vector<float> values;
        std::vector<std::uint64_t> marks;
        int marked = 0;
        int lowest = 0;
        int highest = -1;
        std::uint64_t uploads = 0;
    };

    inline float* NodeRecords::Mark(int first, int units)
    {
        if (first < 0 || units <= 0) return nullptr;
        const std::size_t at = std::size_t(first), end = at + std::size_t(units);
        if (end * UnitFloats > values.size() || (end - 1) / 64 >= marks.size()) Grow(end);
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
        return values.data() + at * UnitFloats;
    }

    template <class Send> void NodeRecords::TakeRuns(Send&& send)
    {
        if (!marked) return;
        ++uploads;
        TakeMarkedRuns(marks, lowest, highest, [&](int first, int end) {
            send(first, values.data() + std::size_t(first) * UnitFloats, end - first);
        });
        marked = 0;
        highest = -1;
    }
}
