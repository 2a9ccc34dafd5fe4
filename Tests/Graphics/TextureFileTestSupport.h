// What the texture-file tests share: the lines a call printed, and files made bad on purpose.
#pragma once
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Core/Buffer.h"

namespace Korvelund::Testing
{
    template <class F> std::string Printed(F f)
    {
        ::testing::internal::CaptureStdout();
        f();
        return ::testing::internal::GetCapturedStdout();
    }

    // Loads the file every way a test wants; true when any of them succeeded.
    using LoadsAny = std::function<bool(const std::shared_ptr<Buffer>& file)>;

    // A 32-bit field of a file and the value a forger puts there.
    struct ForgedField
    {
        const char* name;
        std::uint64_t offset;
        std::uint32_t value;
    };

    // The valid file with the field replaced fails to load with an "Error: " line.
    inline void ExpectForgedFieldFails(const std::shared_ptr<Buffer>& valid, const ForgedField& field, const LoadsAny& loads)
    {
        auto forged = CreateBuffer(valid->GetSize());
        valid->CopyTo(0, forged, 0, valid->GetSize());
        forged->PokeInt(field.offset, std::int32_t(field.value));
        EXPECT_THAT(Printed([&] { EXPECT_FALSE(loads(forged)) << field.name; }), ::testing::HasSubstr("Error: ")) << field.name;
    }

    // Every cut of the valid file from `from` on, `step` bytes apart, fails to load.
    inline void ExpectEveryCutFails(const std::shared_ptr<Buffer>& valid, std::uint64_t from, std::uint64_t step,
                                    const LoadsAny& loads)
    {
        for (std::uint64_t cut = from; cut < valid->GetSize(); cut += step)
        {
            auto part = CreateBuffer(cut);
            valid->CopyTo(0, part, 0, cut);
            Printed([&] { EXPECT_FALSE(loads(part)) << cut; });
        }
    }
}
