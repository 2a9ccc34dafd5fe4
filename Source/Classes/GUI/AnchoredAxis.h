// One axis of a widget whose far edge follows its parent's (right or bottom): where it lies
// and how long it is inside the parent's client extent, in 64 bits.
#pragma once
#include <algorithm>
#include <cstdint>

namespace Korvelund
{
    // The far edge keeps its distance to the parent's far edge while there is room. Where that
    // distance would push the widget past the parent's near edge (near edge free) or give it a
    // negative length (near edge anchored too), the distance gives way: the widget keeps its
    // own place (near) and length (length) as far as the parent holds them, instead of
    // vanishing. near is the near distance, length the length without the far anchor.
    // True when the far distance gave way.
    inline bool PlaceFarAnchored(bool nearanchored, std::int64_t near, std::int64_t far, std::int64_t client,
                                 std::int64_t& at, std::int64_t& length)
    {
        if (nearanchored)
        {
            at = near;
            const std::int64_t fitted = client - near - far;
            if (fitted < 0 && length > fitted)
            {
                length = std::min(length, std::max<std::int64_t>(client - near, 0));
                return true;
            }
            length = fitted;
            return false;
        }
        at = client - length - far;
        if (at < 0 && near > at)
        {
            at = std::min(near, std::max<std::int64_t>(client - length, 0));
            return true;
        }
        return false;
    }
}
