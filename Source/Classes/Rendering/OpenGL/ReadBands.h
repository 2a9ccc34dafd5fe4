// Readbacks in parts: a GL read call takes its byte count as a GLsizei, so an image larger
// than that is read as bands of whole rows (rows of blocks for a compressed image).
#pragma once
#include <climits>
#include <cstdint>
#include <vector>

namespace Korvelund::Render
{
    // The most bytes one GL call that takes a GLsizei byte count is given.
    inline constexpr std::uint64_t MaxCallBytes = INT_MAX;

    struct ReadBand
    {
        int first = 0;  // first row of the band
        int count = 0;  // its rows
        std::uint64_t offset = 0;  // where its bytes start in the image
        std::uint64_t bytes = 0;
    };

    // `rows` rows of `rowbytes` each, in bands of at most `limit` bytes. Empty when there is
    // nothing to read or one row alone is over the limit.
    inline std::vector<ReadBand> SplitReadRows(int rows, std::uint64_t rowbytes, std::uint64_t limit = MaxCallBytes)
    {
        std::vector<ReadBand> bands;
        if (rows <= 0 || rowbytes == 0 || rowbytes > limit) return bands;
        const std::uint64_t per = limit / rowbytes;
        for (std::uint64_t first = 0; first < std::uint64_t(rows); first += per)
        {
            const std::uint64_t count = per < std::uint64_t(rows) - first ? per : std::uint64_t(rows) - first;
            bands.push_back({int(first), int(count), first * rowbytes, count * rowbytes});
        }
        return bands;
    }
}
