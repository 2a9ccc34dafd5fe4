// The runs of set bits in a mark array, as the record uploads send them.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Korvelund::Render
{
    // Calls run(first, end) for each run of consecutive marked indices in the words holding
    // lowest to highest, lowest first (a run may cross words), and clears those words.
    template <class Run> void TakeMarkedRuns(std::vector<std::uint64_t>& marks, int lowest, int highest, Run&& run)
    {
        int runstart = -1;
        const auto flush = [&](int end) {
            if (runstart >= 0) run(runstart, end);
            runstart = -1;
        };
        for (std::size_t w = std::size_t(lowest) / 64; w <= std::size_t(highest) / 64; ++w)
        {
            const std::uint64_t word = marks[w];
            const int base = static_cast<int>(w * 64);
            if (word == ~std::uint64_t(0))
            {
                if (runstart < 0) runstart = base;
                marks[w] = 0;
                continue;
            }
            int bit = 0;
            while (bit < 64)
            {
                // Skip the clear bits, then take the set ones.
                const std::uint64_t rest = word >> bit;
                if (!rest)
                {
                    flush(base + bit);
                    break;
                }
                const int zeros = std::countr_zero(rest);
                if (zeros) flush(base + bit);
                bit += zeros;
                if (runstart < 0) runstart = base + bit;
                bit += std::countr_one(word >> bit);
                if (bit < 64) flush(base + bit);
            }
            marks[w] = 0;
        }
        flush(highest + 1);
    }
}
