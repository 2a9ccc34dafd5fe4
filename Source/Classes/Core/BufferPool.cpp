#include "Core/BufferPool.h"

#include <algorithm>

#include "Core/Buffer.h"

namespace Korvelund::Core
{
    BufferPool::~BufferPool() = default;

    std::shared_ptr<Buffer> BufferPool::Get(std::uint64_t size)
    {
        std::uint64_t a = std::max(size, minimumsize);
        auto it = freelist.lower_bound(a);
        // A static buffer cannot be resized, so it serves only requests of its own size.
        while (it != freelist.end() && it->first != a && it->second->IsStatic()) ++it;
        if (it == freelist.end()) return CreateBuffer(a);
        // A much larger buffer stays for a request that needs it.
        if (static_cast<double>(it->first) > 2.5 * static_cast<double>(a)) return CreateBuffer(a);
        auto buffer = std::move(it->second);
        freelist.erase(it);
        try
        {
            buffer->Resize(a);
        }
        catch (...)
        {
            // The buffer is as it was; keep it and let the caller see the failure.
            freelist.emplace(buffer->GetSize(), buffer);
            throw;
        }
        return buffer;
    }

    void BufferPool::Release(std::shared_ptr<Buffer> buffer)
    {
        if (!buffer) return;
        auto size = buffer->GetSize();
        freelist.emplace(size, std::move(buffer));
    }

    std::shared_ptr<BufferPool> CreateBufferPool(std::uint64_t minimumsize) { return std::make_shared<BufferPool>(minimumsize); }
}
