#include "Engine/IDSystem.h"

#include <limits>
#include <mutex>
#include <string>

#include "Core/Mutex.h"
#include "Core/Failure.h"

namespace Korvelund::Core
{
    namespace
    {
        // Internal consistency checks name this file, the check's number and its cause.
        [[noreturn]] void Check(int number, const std::string& cause)
        {
            Detail::Fail(std::string("IDSystem.cpp: line ") + std::to_string(number) + ": " + cause);
        }
    }

    IDSystem::IDSystem(int limit) : mutex(CreateMutex()), limit(limit)
    {
    }

    IDSystem::~IDSystem() = default;

    int IDSystem::Allocate(int count)
    {
        if (count < 1) return -1;
        int result = -1;
        {
            std::unique_lock guard(*mutex);
            auto it = freeranges.begin();
            for (; it != freeranges.end(); ++it)
                if (it->second >= count) break;
            if (it != freeranges.end())
            {
                const int first = it->first, size = it->second;
                freeranges.erase(it);
                if (size > count)
                {
                    if (freeranges.count(first + count))
                    {
                        guard.unlock();
                        Check(78, "the free ranges overlap at id " + std::to_string(first + count));
                    }
                    freeranges[first + count] = size - count;
                }
                result = first;
            }
            else
            {
                if (limit > 0 && static_cast<long long>(next) + count - 1 >= limit) return -1;
                // The id space is exhausted: never wrap into negative ids.
                if (static_cast<long long>(next) + count > std::numeric_limits<int>::max()) return -1;
                result = next;
                next += count;
            }
            if (allocations.count(result))
            {
                guard.unlock();
                Check(94, "id " + std::to_string(result) + " is handed out twice");
            }
            if (count != 1) allocations[result] = count;
        }
        return result;
    }

    void IDSystem::Free(int id)
    {
        if (id == -1) return;
        std::unique_lock guard(*mutex);
        auto fail = [&](int number, const char* cause)
        {
            guard.unlock();
            Check(number, "id " + std::to_string(id) + " " + cause);
        };
        if (id >= next || id < 0) fail(114, "was never handed out");
        if (freeranges.count(id)) fail(115, "is freed already");
        // An id inside a free block was freed already; one inside a block was never handed
        // out on its own. Either would let the id be handed out twice.
        if (auto f = freeranges.upper_bound(id); f != freeranges.begin())
        {
            --f;
            if (id < f->first + f->second) fail(115, "is freed already");
        }
        if (auto a = allocations.upper_bound(id); a != allocations.begin())
        {
            --a;
            if (id > a->first && id < a->first + a->second) fail(114, "lies inside a block and was never handed out on its own");
        }
        int size = 1;
        if (auto a = allocations.find(id); a != allocations.end())
        {
            size = a->second;
            if (size <= 1) fail(128, "has a block record of one id");
            allocations.erase(a);
        }
        if (id + size == next)
        {
            next -= size;
            return;
        }
        if (freeranges.count(id)) fail(145, "is freed already");
        if (auto after = freeranges.find(id + size); after != freeranges.end())
        {
            size += after->second;
            freeranges.erase(after);
            if (id + size == next)
            {
                next -= size;
                return;
            }
        }
        freeranges[id] = size;
    }

    std::shared_ptr<IDHandle> IDSystem::AllocateHandle(int count)
    {
        const int id = Allocate(count);
        if (id == -1) return nullptr;
        return std::make_shared<IDHandle>(id, count, std::static_pointer_cast<IDSystem>(SharedFromThis()));
    }

    int IDSystem::GetNext()
    {
        std::lock_guard guard(*mutex);
        return next;
    }

    std::map<int, int> IDSystem::GetFreeRanges()
    {
        std::lock_guard guard(*mutex);
        return freeranges;
    }

    std::map<int, int> IDSystem::GetAllocations()
    {
        std::lock_guard guard(*mutex);
        return allocations;
    }

    IDHandle::IDHandle(int id, int count, std::shared_ptr<IDSystem> system) : system(std::move(system)), id(id), count(count)
    {
    }

    IDHandle::~IDHandle()
    {
        if (id != -1 && system)
        {
            try
            {
                system->Free(id);
            }
            catch (const std::exception&)
            {
                // A destructor must not throw; the inconsistency was reported already.
            }
            id = -1;
            count = 0;
        }
    }
}

namespace Korvelund
{
    std::shared_ptr<Core::IDSystem> CreateIDSystem()
    {
        return std::make_shared<Core::IDSystem>(0);
    }
}
