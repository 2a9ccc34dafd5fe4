// Integer ids handed out singly or in blocks of consecutive ids, and taken back for reuse.
#pragma once
#include <map>
#include <memory>

#include "Core/Object.h"

namespace Korvelund
{
    class Mutex;
}

namespace Korvelund::Core
{
    class IDHandle;

    class IDSystem : public Object
    {
    public:
        // limit > 0: no id at or above it is handed out.
        explicit IDSystem(int limit = 0);
        IDSystem(const IDSystem&) = delete;
        IDSystem& operator=(const IDSystem&) = delete;
        ~IDSystem() override;

        // The first id of count consecutive ids (first fit), or -1 at the limit or for a count below 1.
        int Allocate(int count = 1);
        // Returns the block that starts at id; -1 is ignored.
        void Free(int id);
        // A handle that frees its block when destroyed; null at the limit. The system
        // must be owned by a std::shared_ptr.
        std::shared_ptr<IDHandle> AllocateHandle(int count = 1);

        // Inspection, for tests and diagnostics.
        int GetNext();
        std::map<int, int> GetFreeRanges();
        std::map<int, int> GetAllocations();

    private:
        std::shared_ptr<Mutex> mutex;
        int next = 0;
        int limit = 0;
        std::map<int, int> freeranges;  // first id -> count, below next
        std::map<int, int> allocations; // first id -> count, blocks of more than one id
    };

    class IDHandle : public Object
    {
    public:
        IDHandle(int id, int count, std::shared_ptr<IDSystem> system);
        IDHandle(const IDHandle&) = delete;
        IDHandle& operator=(const IDHandle&) = delete;
        ~IDHandle() override;

        int GetID() const { return id; }
        int GetCount() const { return count; }

    private:
        std::shared_ptr<IDSystem> system;
        int id = -1;
        int count = 0;
    };
}

namespace Korvelund
{
    std::shared_ptr<Core::IDSystem> CreateIDSystem();
}
