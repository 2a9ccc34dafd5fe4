// The engine's one random number generator: MT19937 with the 2002 initialisation.
// One process-wide, unlocked state; draw from one thread only.
#pragma once
#include <cstdint>

namespace Korvelund
{
    void MtSeed(uint32_t seed);
    void MtSeedByArray(const uint32_t* keys, int length);
    // The next tempered 32-bit output (seeds with 5489 when never seeded).
    uint32_t MtRandomUInt32();
    // The output shifted right by one.
    int32_t MtRandomInt31();
    // [0, 1], both ends included.
    double MtRandomDouble();
    // [0, 1).
    double MtRandomDoubleOpenEnd();
    // (0, 1).
    double MtRandomDoubleOpen();
    // [0, 1) with 53-bit resolution.
    double MtRandomDouble53();
}
