// One bone of a skeleton twin's flat layout: its pose and where it sits in the tree. A skeleton
// twin keeps its records in one array, each subtree contiguous after its bone (parents first).
#pragma once
#include <cstdint>

#include "Animation/AnimBonePose.h"

namespace Korvelund::Animation
{
    struct AnimBoneRecord
    {
        // The bone has (or had) a set of its own or layer end times: the pass reads its twin.
        static constexpr std::uint8_t Cold = 1;
        // Not reached from the root: sampled only through its twin, its matrix left as it is.
        static constexpr std::uint8_t Loose = 2;
        // More sequences than sequencecount holds: the later ones are read from its twin.
        static constexpr std::uint8_t Many = 4;

        // Record of the parent, −1 for the top of a tree.
        std::int32_t parent = -1;
        // One past the last record of the bone's subtree.
        std::int32_t end = 0;
        // The bone's sequences in the skeleton twin's sequence table.
        std::uint32_t firstsequence = 0;
        std::uint16_t sequencecount = 0;
        std::uint8_t flags = 0;
        AnimBonePose pose;
    };
}
