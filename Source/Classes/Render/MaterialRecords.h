// The rendering thread's copy of the material buffer's records: a material that changed writes
// its record here at its index and marks it; the frame's upload sends the marked records in runs
// of consecutive indices straight from this copy and clears the marks. Rendering thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "Render/GPUMaterial.h"

namespace Korvelund::Render
{
    class MaterialRecords
    {
    public:
        // Copies the record to index (0 or above) and marks it for the next upload.
        void Set(int index, const GPUMaterial& record);
        bool IsMarked(int index) const;
        // Marked records, if any: the highest marked index + 1, else 0.
        int MarkedEnd() const { return marked ? highest + 1 : 0; }
        int CountMarked() const { return marked; }
        // Calls send(first index, records, count) for each run of marked records, lowest first,
        // then clears every mark.
        void TakeRuns(const std::function<void(int first, const GPUMaterial* records, int count)>& send);
        void ClearMarks();

    private:
        std::vector<GPUMaterial> records;
        std::vector<std::uint64_t> marks;
        int marked = 0;
        int lowest = 0;
        int highest = -1;
    };
}
