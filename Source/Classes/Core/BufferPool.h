// Keeps released buffers for reuse: a request gets the smallest pooled buffer that is large
// enough, unless that one is more than 2.5 times the size asked for. One thread at a time.
#pragma once
#include <cstdint>
#include <map>
#include <memory>

#include "Core/Object.h"

namespace Korvelund
{
    class Buffer;
}

namespace Korvelund::Core
{
    class BufferPool : public Object
    {
    public:
        explicit BufferPool(std::uint64_t minimumsize = 0) : minimumsize(minimumsize) {}
        ~BufferPool() override;

        // A buffer of at least the minimum size. A reused buffer keeps the bytes it held.
        virtual std::shared_ptr<Buffer> Get(std::uint64_t size);
        // Keeps the buffer for later requests; a null pointer is ignored. The caller must
        // not use the buffer afterwards.
        virtual void Release(std::shared_ptr<Buffer> buffer);

        std::uint64_t GetMinimumSize() const { return minimumsize; }
        std::size_t GetPooledCount() const { return freelist.size(); }

    private:
        std::uint64_t minimumsize = 0;
        std::multimap<std::uint64_t, std::shared_ptr<Buffer>> freelist;
    };

    std::shared_ptr<BufferPool> CreateBufferPool(std::uint64_t minimumsize = 0);
}
