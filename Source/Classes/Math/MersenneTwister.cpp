/*
 * Fills a table of N words from a seed, renews it in one pass when it is used up, and hands out
 * one scrambled word per draw. index ties the steps together: below N it is the next word, N means
 * a renewal is due, N + 1 that no seed was given. Every draw goes through MtRandomUInt32, so all
 * forms advance one sequence.
 */
#include "Math/MersenneTwister.h"

namespace Korvelund
{
    namespace
    {
        constexpr int N = 624;
        constexpr int M = 397;
        constexpr uint32_t MatrixA = 0x9908B0DFu;
        constexpr uint32_t UpperMask = 0x80000000u;
        constexpr uint32_t LowerMask = 0x7FFFFFFFu;

        uint32_t state[N];
        int index = N + 1; // never seeded

        void Twist()
        {
            // Works in place and in rising order: later words read ones already renewed in this
            // pass, so the order affects the output.
            for (int i = 0; i < N; ++i)
            {
                uint32_t y = (state[i] & UpperMask) | (state[(i + 1) % N] & LowerMask);
                state[i] = state[(i + M) % N] ^ (y >> 1) ^ ((y & 1u) ? MatrixA : 0u);
            }
            index = 0;
        }
    }

    void MtSeed(uint32_t seed)
    {
        state[0] = seed;
        for (int i = 1; i < N; ++i) state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + uint32_t(i);
        index = N;
    }

    void MtSeedByArray(const uint32_t* keys, int length)
    {
        static const uint32_t zero = 0;
        if (keys == nullptr || length <= 0)
        {
            // No keys: one zero key instead of reading past the end.
            keys = &zero;
            length = 1;
        }
        MtSeed(19650218u);
        int i = 1, j = 0;
        // Runs for the longer of table and key list, so every key is mixed in and short lists
        // repeat.
        for (int k = (N > length ? N : length); k > 0; --k)
        {
            state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1664525u)) + keys[j] + uint32_t(j);
            ++i;
            ++j;
            // The loop skips word 0, so it takes a copy of the last word to serve as predecessor
            // of word 1.
            if (i >= N) { state[0] = state[N - 1]; i = 1; }
            if (j >= length) j = 0;
        }
        for (int k = N - 1; k > 0; --k)
        {
            state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1566083941u)) - uint32_t(i);
            ++i;
            if (i >= N) { state[0] = state[N - 1]; i = 1; }
        }
        // A set top bit guarantees a table that is not all zero, which would yield zeros forever.
        state[0] = 0x80000000u;
        index = N;
    }

    uint32_t MtRandomUInt32()
    {
        if (index >= N)
        {
            if (index == N + 1) MtSeed(5489u);
            Twist();
        }
        uint32_t y = state[index++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }

    int32_t MtRandomInt31() { return int32_t(MtRandomUInt32() >> 1); }
    double MtRandomDouble() { return double(MtRandomUInt32()) * (1.0 / 4294967295.0); }
    double MtRandomDoubleOpenEnd() { return double(MtRandomUInt32()) * (1.0 / 4294967296.0); }
    double MtRandomDoubleOpen() { return (double(MtRandomUInt32()) + 0.5) * (1.0 / 4294967296.0); }
    double MtRandomDouble53()
    {
        // Keeps 27 and 26 bits; a * 2^26 + b is then a 53-bit integer. Uses up two draws.
        uint32_t a = MtRandomUInt32() >> 5, b = MtRandomUInt32() >> 6;
        return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
    }
}
