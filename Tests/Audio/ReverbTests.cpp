// Reverb filters: the preset table, shared slots, detaching, refusals and the slot limit.
#include <AL/al.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include "Audio/AudioFilter.h"
#include "AudioTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    class ReverbTest : public AudioTest
    {
    protected:
        // The auxiliary slots that exist in the context (OpenAL Soft numbers them from 1).
        int CountSlots()
        {
            // This is an EFX extension function, so it is fetched by name at run time instead of
            // being linked.
            auto isSlot = reinterpret_cast<LPALISAUXILIARYEFFECTSLOT>(alGetProcAddress("alIsAuxiliaryEffectSlot"));
            int n = 0;
            // The probe covers names 1 to 199, so the count holds as long as slot names stay below
            // 200.
            for (ALuint id = 1; id < 200; ++id)
                if (isSlot(id)) ++n;
            return n;
        }
    };
}

TEST(ReverbPresets, TheSeventyRowsAreThePublishedOnes)
{
    // ROW pastes each name of the preset list behind EFX_REVERB_PRESET_, whose macros in
    // efx-presets.h are brace initializers. The order of the list therefore decides which filter
    // number each row is checked against.
    const EFXEAXREVERBPROPERTIES expected[] = {
#define ROW(name) EFX_REVERB_PRESET_##name,
        KORVELUND_REVERB_PRESETS(ROW)
#undef ROW
    };
    static_assert(sizeof(expected) / sizeof(expected[0]) == 70);
    for (int f = 1; f <= 70; ++f)
    {
        // Filter numbers start at 1 and array rows at 0: filter 1 is compared with expected[0],
        // filter 70 with expected[69].
        const ReverbPreset* p = GetReverbPreset(f);
        ASSERT_NE(p, nullptr);
        // A byte comparison demands the same field order and exactly equal floats, so ReverbPreset
        // must keep the layout of EFXEAXREVERBPROPERTIES.
        EXPECT_EQ(std::memcmp(p, &expected[f - 1], sizeof(ReverbPreset)), 0) << ReverbPresetName(f);
    }
    EXPECT_EQ(GetReverbPreset(0), nullptr);
    EXPECT_EQ(GetReverbPreset(71), nullptr);
    EXPECT_STREQ(ReverbPresetName(AUDIOFILTER_REVERB_CAVE), "CAVE");
    EXPECT_STREQ(ReverbPresetName(AUDIOFILTER_REVERB_WOODEN_ALCOVE), "WOODEN_ALCOVE");
    // Rows named in the table of presets.
    EXPECT_EQ(GetReverbPreset(AUDIOFILTER_REVERB_CAVE)->decaytime, 2.91f);
    EXPECT_EQ(GetReverbPreset(AUDIOFILTER_REVERB_CAVE)->decayhflimit, 0);
    EXPECT_EQ(GetReverbPreset(AUDIOFILTER_REVERB_UNDERWATER)->latereverbgain, 7.0795f);
    EXPECT_EQ(GetReverbPreset(AUDIOFILTER_REVERB_CASTLE_SMALLROOM)->hfreference, 5168.6f);
    EXPECT_EQ(GetReverbPreset(AUDIOFILTER_REVERB_CASTLE_COURTYARD)->hfreference, 5000.0f);
}

TEST_F(ReverbTest, OnePresetOneSharedSlot)
{
    auto a = CreateSpeaker(), b = CreateSpeaker();
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(AudioEffectsAvailable());
    // Creating speakers makes no slot; the first SetFilter of a preset does.
    EXPECT_EQ(CountSlots(), 0);
    EXPECT_TRUE(a->SetFilter(AUDIOFILTER_REVERB_HANGAR));
    EXPECT_TRUE(b->SetFilter(AUDIOFILTER_REVERB_HANGAR));
    EXPECT_EQ(CountSlots(), 1);
    EXPECT_EQ(a->GetFilter(), AUDIOFILTER_REVERB_HANGAR);
    EXPECT_TRUE(b->SetFilter(AUDIOFILTER_REVERB_CAVE));
    // Speaker a still uses the hangar slot, so the cave preset adds a second one instead of
    // replacing it.
    EXPECT_EQ(CountSlots(), 2);
    EXPECT_NE(ReverbSlot(AUDIOFILTER_REVERB_HANGAR), ReverbSlot(AUDIOFILTER_REVERB_CAVE));
    EXPECT_TRUE(b->SetFilter(AUDIOFILTER_NONE));
    EXPECT_EQ(b->GetFilter(), AUDIOFILTER_NONE);
    EXPECT_EQ(CountSlots(), 2); // slots stay for the next speaker
}

TEST_F(ReverbTest, UnknownFiltersAreRefused)
{
    auto s = CreateSpeaker();
    ASSERT_NE(s, nullptr);
    // 71 is the first number past the table, -1 the first below AUDIOFILTER_NONE's neighbour range
    // of presets.
    for (int bad : {71, -1, 1000})
    {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(s->SetFilter(bad));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Unknown audio filter\n");
        EXPECT_EQ(s->GetFilter(), AUDIOFILTER_NONE);
    }
}

TEST_F(ReverbTest, WithoutEffectsEveryReverbIsRefused)
{
    AudioOptions options = GetAudioOptions();
    // The option is switched off before the speaker is created, and the other options keep their
    // values.
    options.effects = false;
    SetAudioOptions(options);
    auto s = CreateSpeaker();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(AudioEffectsAvailable());
    for (int f = 1; f <= 70; ++f) EXPECT_FALSE(s->SetFilter(f));
    EXPECT_EQ(s->GetFilter(), AUDIOFILTER_NONE);
    EXPECT_TRUE(s->SetFilter(AUDIOFILTER_NONE)); // already so
    EXPECT_EQ(ReverbSlot(AUDIOFILTER_REVERB_CAVE), 0u);
}

TEST_F(ReverbTest, PresetsBeyondTheSlotLimitLeaveTheSpeakerDry)
{
    auto s = CreateSpeaker();
    ASSERT_NE(s, nullptr);
    // OpenAL Soft gives 64 slots by default.
    int made = 0, refused = 0;
    // One speaker walks through the presets, yet each slot stays taken after it moves on. That is
    // why 70 presets meet the limit of 64 and 6 are refused.
    for (int f = 1; f <= 70; ++f)
    {
        if (s->SetFilter(f))
        {
            ++made;
            EXPECT_EQ(s->GetFilter(), f);
        }
        else
        {
            ++refused;
            // A refusal also takes away the former filter: the first one refused after a success
            // must leave NONE, not the preset set before it.
            EXPECT_EQ(s->GetFilter(), AUDIOFILTER_NONE);
            EXPECT_EQ(ReverbSlot(f), 0u);
        }
    }
    EXPECT_EQ(made, 64);
    EXPECT_EQ(refused, 6);
    EXPECT_EQ(CountSlots(), 64);
    // A made one is still there to share.
    EXPECT_TRUE(s->SetFilter(AUDIOFILTER_REVERB_GENERIC));
    // Slot creation that fails raises an OpenAL error, so this also checks that the refusals left
    // none pending.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}
