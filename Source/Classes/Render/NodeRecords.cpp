/*
 * Stores node records as one flat float array with a mark bit per unit. Set goes through Mark, so
 * its units are uploaded; Place writes the same array and leaves the marks alone. Both may grow
 * the array, which can move it and void pointers handed out earlier.
 */
#include "Render/NodeRecords.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Korvelund::Render
{
    void NodeRecords::Grow(std::size_t end)
    {
        if (end * UnitFloats > values.size()) values.resize(std::max(end, values.size() / UnitFloats * 3 / 2) * UnitFloats);
        // end is at least 1 here, as the callers turn empty requests away; 0 would wrap around in
        // end - 1.
        if ((end - 1) / 64 >= marks.size()) marks.resize(values.size() / UnitFloats / 64 + 1);
    }

    void NodeRecords::Set(int first, const float* source, std::size_t floats)
    {
        if (first < 0 || floats == 0) return;
        // Rounds up to whole units: 20 floats mark 2, and the last 12 floats of the second keep
        // their former values.
        float* target = Mark(first, int((floats + UnitFloats - 1) / UnitFloats));
        std::memcpy(target, source, floats * sizeof(float));
    }

    void NodeRecords::Place(int first, const float* source, std::size_t floats)
    {
        if (first < 0 || floats == 0) return;
        const std::size_t at = std::size_t(first) * UnitFloats;
        Grow((at + floats + UnitFloats - 1) / UnitFloats);
        if (source)
            std::memcpy(values.data() + at, source, floats * sizeof(float));
        else
            std::fill_n(values.data() + at, floats, 0.0f);
    }

    std::vector<float> NodeRecords::Read(int first, int units) const
    {
        std::vector<float> out(std::size_t(std::max(units, 0)) * UnitFloats, 0.0f);
        if (first < 0) return out;
        const std::size_t at = std::size_t(first) * UnitFloats;
        for (std::size_t k = 0; k < out.size() && at + k < values.size(); ++k) out[k] = values[at + k];
        return out;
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
        // lowest may stay stale, since Mark starts it afresh when highest is -1.
        highest = -1;
    }
}
