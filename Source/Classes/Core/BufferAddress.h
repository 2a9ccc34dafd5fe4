// What scripts get for a buffer's memory: the buffer itself, never a raw address. Script forms
// that take memory accept only this, checked against the live buffer's current size.
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Buffer.h"

namespace Korvelund
{
    struct BufferAddress
    {
        std::weak_ptr<Buffer> buffer;

        // The memory of offset to offset + length of the live buffer; raises "Illegal buffer offset."
        // when the buffer is gone, has no memory block or is shorter.
        std::uint8_t* Resolve(std::uint64_t offset, std::uint64_t length) const;
    };
}
