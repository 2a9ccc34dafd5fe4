// The packed bone record the shaders read: 8 IEEE 754 half floats (16 bytes) per bone:
// position x, y, z; uniform scale; rotation x, y, z, w.
#pragma once
#include <cstdint>

namespace Korvelund
{
    class Mat4;
}

namespace Korvelund::Animation
{
    constexpr int PackedBoneValues = 8;

    // The record of skin matrix s (its translation and rotation) with the given scale.
    void PackBoneRecord(const Mat4& s, float scale, std::uint16_t* out);
    // The record of an empty slot: 0, 0, 0, 1, 0, 0, 0, 1.
    void PackIdentityRecord(std::uint16_t* out);
    // The mean length of the three axis rows (x, y, z parts).
    float MeanAxisScale(const Mat4& s);
    // The 8 values as half floats, rounded as FloatToHalf rounds.
    void PackHalves(const float* values, std::uint16_t* out);
    std::uint16_t FloatToHalf(float value);
    float HalfToFloat(std::uint16_t value);
}
