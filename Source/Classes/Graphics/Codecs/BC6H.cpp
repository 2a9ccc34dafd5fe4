/*
 * Decodes a block in one pass over its 128 bits: the mode picks a row of a table, whose runs
 * scatter the next bits into raw endpoint fields, and the partition and pixel indices follow.
 * Endpoints are rebuilt from deltas, widened to a common 16-bit scale, interpolated per pixel and
 * only then scaled into half patterns. The image decoder checks the spans once, decodes each block
 * into a local buffer and copies the part that lies inside the image.
 */
#include "Graphics/Codecs/BC6H.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "Graphics/Codecs/BlockDecoders.h"
#include "Graphics/Codecs/BlockTables.h"

namespace Korvelund::Codecs
{
    namespace
    {
        using namespace Detail;

        // Endpoint fields: endpoint (w, x, y, z) times 3 plus channel (r, g, b).
        enum Field : std::uint8_t
        {
            RW, GW, BW, RX, GX, BX, RY, GY, BY, RZ, GZ, BZ
        };

        // Bits of one field in stream order, from bit 'from' to bit 'to' (either direction).
        struct Run
        {
            // A run from high to low takes the high bit first: {BZ, 5, 4} puts the next stream bit
            // in bit 5 of BZ and the one after it in bit 4.
            Field field;
            std::uint8_t from, to;
        };

        // A row of the table has to account for the whole block: the first has 2 mode bits, 30
        // bits of base, 45 of deltas, 5 of partition and 46 of indices, which make 128.
        struct Mode
        {
            std::uint8_t modebits, regions;
            // When set, endpoints x, y and z are stored as signed differences from w, as wide as
            // 'deltas' says per channel; otherwise they are full values and the delta widths go
            // unused.
            bool transformed;
            std::uint8_t precision, deltas[3];
            std::initializer_list<Run> layout;
        };

        // The 14 modes with the placement of their endpoint bits after the mode bits.
        const Mode modes[14] = {
            {2, 2, true, 10, {5, 5, 5},
             {{GY, 4, 4}, {BY, 4, 4}, {BZ, 4, 4}, {RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 4}, {GZ, 4, 4},
              {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4},
              {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}}},
            {2, 2, true, 7, {6, 6, 6},
             {{GY, 5, 5}, {GZ, 4, 5}, {RW, 0, 6}, {BZ, 0, 1}, {BY, 4, 4}, {GW, 0, 6}, {BY, 5, 5}, {BZ, 2, 2},
              {GY, 4, 4}, {BW, 0, 6}, {BZ, 3, 3}, {BZ, 5, 4}, {RX, 0, 5}, {GY, 0, 3}, {GX, 0, 5}, {GZ, 0, 3},
              {BX, 0, 5}, {BY, 0, 3}, {RY, 0, 5}, {RZ, 0, 5}}},
            {5, 2, true, 11, {5, 4, 4},
             {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 4}, {RW, 10, 10}, {GY, 0, 3}, {GX, 0, 3}, {GW, 10, 10},
              {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 3}, {BW, 10, 10}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2},
              {RZ, 0, 4}, {BZ, 3, 3}}},
            {5, 2, true, 11, {4, 5, 4},
             {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3}, {RW, 10, 10}, {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 4},
              {GW, 10, 10}, {GZ, 0, 3}, {BX, 0, 3}, {BW, 10, 10}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 3}, {BZ, 0, 0},
              {BZ, 2, 2}, {RZ, 0, 3}, {GY, 4, 4}, {BZ, 3, 3}}},
            {5, 2, true, 11, {4, 4, 5},
             {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3}, {RW, 10, 10}, {BY, 4, 4}, {GY, 0, 3}, {GX, 0, 3},
              {GW, 10, 10}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BW, 10, 10}, {BY, 0, 3}, {RY, 0, 3}, {BZ, 1, 2},
              {RZ, 0, 3}, {BZ, 4, 4}, {BZ, 3, 3}}},
            {5, 2, true, 9, {5, 5, 5},
             {{RW, 0, 8}, {BY, 4, 4}, {GW, 0, 8}, {GY, 4, 4}, {BW, 0, 8}, {BZ, 4, 4}, {RX, 0, 4}, {GZ, 4, 4},
              {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4},
              {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}}},
            {5, 2, true, 8, {6, 5, 5},
             {{RW, 0, 7}, {GZ, 4, 4}, {BY, 4, 4}, {GW, 0, 7}, {BZ, 2, 2}, {GY, 4, 4}, {BW, 0, 7}, {BZ, 3, 4},
              {RX, 0, 5}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3},
              {RY, 0, 5}, {RZ, 0, 5}}},
            {5, 2, true, 8, {5, 6, 5},
             {{RW, 0, 7}, {BZ, 0, 0}, {BY, 4, 4}, {GW, 0, 7}, {GY, 5, 4}, {BW, 0, 7}, {GZ, 5, 5}, {BZ, 4, 4},
              {RX, 0, 4}, {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 5}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3},
              {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}}},
            {5, 2, true, 8, {5, 5, 6},
             {{RW, 0, 7}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 0, 7}, {BY, 5, 5}, {GY, 4, 4}, {BW, 0, 7}, {BZ, 5, 4},
              {RX, 0, 4}, {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3},
              {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}}},
            {5, 2, false, 6, {6, 6, 6},
             {{RW, 0, 5}, {GZ, 4, 4}, {BZ, 0, 1}, {BY, 4, 4}, {GW, 0, 5}, {GY, 5, 5}, {BY, 5, 5}, {BZ, 2, 2},
              {GY, 4, 4}, {BW, 0, 5}, {GZ, 5, 5}, {BZ, 3, 3}, {BZ, 5, 4}, {RX, 0, 5}, {GY, 0, 3}, {GX, 0, 5},
              {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3}, {RY, 0, 5}, {RZ, 0, 5}}},
            {5, 1, false, 10, {10, 10, 10}, {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 9}, {GX, 0, 9}, {BX, 0, 9}}},
            {5, 1, true, 11, {9, 9, 9},
             {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 8}, {RW, 10, 10}, {GX, 0, 8}, {GW, 10, 10}, {BX, 0, 8},
              {BW, 10, 10}}},
            {5, 1, true, 12, {8, 8, 8},
             {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 7}, {RW, 11, 10}, {GX, 0, 7}, {GW, 11, 10}, {BX, 0, 7},
              {BW, 11, 10}}},
            {5, 1, true, 16, {4, 4, 4},
             {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3}, {RW, 15, 10}, {GX, 0, 3}, {GW, 15, 10}, {BX, 0, 3},
              {BW, 15, 10}}},
        };

        // Keeps the low 'bits' bits and reads them as two's complement: with 5 bits, 31 becomes 15
        // - 16 = -1 and 15 becomes 31 - 16 = 15.
        int SignExtend(unsigned v, unsigned bits)
        {
            const unsigned sign = 1u << (bits - 1);
            v &= (sign << 1) - 1;
            return static_cast<int>(v ^ sign) - static_cast<int>(sign);
        }

        // Widens an endpoint of any mode's precision to one 16-bit scale, so interpolation need
        // not know the mode. Unsigned zero and the largest value are matched exactly and the rest
        // land mid-step: 512 at 10 bits gives (512 * 65536 + 32768) / 1024 = 32800.
        int Unquantize(int x, int precision, bool issigned)
        {
            if (!issigned)
            {
                if (precision >= 15 || x == 0) return x;
                if (x == (1 << precision) - 1) return 0xFFFF;
                return ((x << 16) + 0x8000) >> precision;
            }
            if (precision >= 16) return x;
            const bool negative = x < 0;
            int m = negative ? -x : x;
            if (m != 0)
            {
                // Both ends of the signed range meet this limit: at 10 bits 511 and -512 become
                // 32767 and -32767, so the scale is symmetric about zero.
                if (m >= (1 << (precision - 1)) - 1) m = 0x7FFF;
                else m = ((m << 15) + 0x4000) >> (precision - 1);
            }
            return negative ? -m : m;
        }

        // The half of an interpolated value.
        std::uint16_t Finish(int v, bool issigned)
        {
            // The factor keeps the pattern below the half's infinity: 65535 * 31 / 64 is 31743, or
            // 0x7BFF, the largest finite half.
            if (!issigned) return static_cast<std::uint16_t>((v * 31) >> 6);
            // Halves hold sign and magnitude, so the magnitude is scaled and the sign bit put on
            // top: -32 gives 0x801F.
            if (v < 0) return static_cast<std::uint16_t>(0x8000 | (((-v) * 31) >> 5));
            return static_cast<std::uint16_t>((v * 31) >> 5);
        }
    }

    int BC6HMode(std::span<const std::uint8_t, 16> block)
    {
        const unsigned b = block[0];
        // A low pair of 0 or 1 is the mode itself; otherwise five bits count. Among those, a low
        // pair of 2 gives modes 2 to 9 (14 gives 2 + 3 = 5) and a low pair of 3 gives 10 to 13 (11
        // gives 10 + 2 = 12), which leaves 19, 23, 27 and 31 as reserved.
        if ((b & 3) < 2) return static_cast<int>(b & 3);
        const unsigned v = b & 31;
        if ((v & 3) == 2) return static_cast<int>(2 + (v >> 2));
        return (v >> 2) < 4 ? static_cast<int>(10 + (v >> 2)) : -1;
    }

    void DecodeBlockBC6H(std::span<const std::uint8_t, 16> block, std::span<std::uint16_t, 48> halves, bool issigned)
    {
        const int index = BC6HMode(block);
        if (index < 0)
        {
            std::fill(halves.begin(), halves.end(), std::uint16_t(0));
            return;
        }
        const Mode& m = modes[index];
        BitReader bits(block.data(), m.modebits);
        unsigned raw[12] = {};
        for (const Run& run : m.layout)
        {
            const int step = run.to >= run.from ? 1 : -1;
            for (int b = run.from;; b += step)
            {
                raw[run.field] |= bits.Read(1) << b;
                if (b == run.to) break;
            }
        }
        const unsigned partition = m.regions == 2 ? bits.Read(5) : 0;

        const int precision = m.precision;
        const unsigned mask = (1u << precision) - 1;
        const int endpoints = m.regions * 2;
        int e[12];
        for (int c = 0; c < 3; ++c) e[c] = issigned ? SignExtend(raw[c], precision) : static_cast<int>(raw[c]);
        for (int i = 1; i < endpoints; ++i)
        {
            for (int c = 0; c < 3; ++c)
            {
                unsigned v = raw[i * 3 + c];
                // The sum wraps within the precision: at 10 bits a base of 0 and a 5-bit delta of
                // 31, which is -1, give 1023. Deltas are signed even in unsigned blocks, and in
                // signed ones the endpoint's sign is taken from the wrapped sum.
                if (m.transformed) v = (raw[c] + static_cast<unsigned>(SignExtend(v, m.deltas[c]))) & mask;
                e[i * 3 + c] = issigned ? SignExtend(v, precision) : static_cast<int>(v);
            }
        }
        // One-region modes fill only the first six values; their region is 0 for every pixel, so
        // the rest are not read.
        for (int i = 0; i < endpoints * 3; ++i) e[i] = Unquantize(e[i], precision, issigned);

        const unsigned indexbits = m.regions == 2 ? 3 : 4;
        const std::uint8_t* weights = m.regions == 2 ? weights3 : weights4;
        for (unsigned p = 0; p < 16; ++p)
        {
            unsigned region = 0;
            bool anchor = p == 0;
            if (m.regions == 2)
            {
                region = (partitions2[partition] >> p) & 1;
                // One pixel of each region, its anchor, stores its index without the top bit,
                // which is thereby 0. Reading a full index there would shift all those after it.
                anchor = anchor || p == anchors2[partition];
            }
            const int w = weights[bits.Read(indexbits - (anchor ? 1 : 0))];
            const int* e0 = e + region * 6;
            const int* e1 = e0 + 3;
            std::uint16_t* out = halves.data() + (p / 4) * 12 + (p % 4) * 3;
            for (int c = 0; c < 3; ++c) out[c] = Finish((e0[c] * (64 - w) + e1[c] * w + 32) >> 6, issigned);
        }
    }

    bool DecompressImageBC6H(int width, int height, std::span<const std::uint8_t> blocks, std::span<std::uint16_t> halves,
                             bool issigned)
    {
        // BlockDataSize answers 0 for a negative side, so the signs are tested before it is asked.
        if (width < 0 || height < 0) return false;
        if (blocks.size() < BlockDataSize(width, height, 16)) return false;
        if (halves.size() < static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3) return false;
        const std::uint64_t bw = (static_cast<std::uint64_t>(width) + 3) / 4, bh = (static_cast<std::uint64_t>(height) + 3) / 4;
        std::uint16_t block[48];
        const std::uint8_t* src = blocks.data();
        for (std::uint64_t by = 0; by < bh; ++by)
        {
            for (std::uint64_t bx = 0; bx < bw; ++bx, src += 16)
            {
                DecodeBlockBC6H(std::span<const std::uint8_t, 16>(src, 16), block, issigned);
                const std::uint64_t x0 = bx * 4;
                // Blocks on the right edge are cut: at width 6 the second block starts at 4 and
                // gives 2 columns. The loop's condition does the same for rows.
                const std::uint64_t columns = std::min<std::uint64_t>(4, width - x0);
                for (unsigned r = 0; r < 4 && by * 4 + r < static_cast<std::uint64_t>(height); ++r)
                    std::memcpy(halves.data() + ((by * 4 + r) * width + x0) * 3, block + r * 12, columns * 3 * 2);
            }
        }
        return true;
    }
}
