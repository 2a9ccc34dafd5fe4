// What the loopback device mixes: gain, panning, pitch, loop seams, reverb tails and the end
// of one-shots, measured on the rendered samples.
#include <AL/al.h>
#include <AL/efx.h>

#include "Audio/AudioFilter.h"
#include "AudioTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    class AudioOutputTest : public AudioTest
    {
    protected:
        // A new speaker of the sound, set up, played for the time and stopped: the mix.
        template <class F> std::vector<float> PlayFor(const std::shared_ptr<Sound>& sound, double seconds, F setup)
        {
            auto s = CreateSpeaker(sound);
            setup(*s);
            s->Play();
            auto out = Render(seconds);
            s->Stop();
            return out;
        }
        std::vector<float> PlayFor(const std::shared_ptr<Sound>& sound, double seconds)
        {
            return PlayFor(sound, seconds, [](Speaker&) {});
        }
    };
}

TEST_F(AudioOutputTest, HalfVolumeHalvesTheRms)
{
    auto sound = SoundOf(Sine(440, 1.0));
    ASSERT_NE(sound, nullptr);
    auto a = PlayFor(sound, 0.3);
    auto b = PlayFor(sound, 0.3, [](Speaker& s) { s.SetVolume(0.5f); });
    const double ra = Rms(a, 0, 441), rb = Rms(b, 0, 441);
    ASSERT_GT(ra, 0.05);
    EXPECT_NEAR(rb / ra, 0.5, 0.01);
    EXPECT_NEAR(Rms(a, 0, 441), Rms(a, 1, 441), 1e-3 * ra); // flat: both sides alike
}

TEST_F(AudioOutputTest, ASpeakerToTheRightIsLouderOnTheRight)
{
    auto sound = SoundOf(Sine(440, 1.0));
    ASSERT_NE(sound, nullptr);
    auto s = CreateSpeaker(sound);
    s->SetRange(50);
    s->SetPosition(Vec3(5, 0, 0)); // the listener stands at the origin looking down -z
    s->Play();
    auto out = Render(0.3);
    const double left = Rms(out, 0, 2205), right = Rms(out, 1, 2205);
    EXPECT_GT(right, 2.0 * left);
    s->SetPosition(Vec3(-5, 0, 0));
    auto mirrored = Render(0.2);
    EXPECT_GT(Rms(mirrored, 0, 2205), 2.0 * Rms(mirrored, 1, 2205));
}

TEST_F(AudioOutputTest, WithAReferenceDistanceOfZeroLoudnessDoesNotFallWithDistance)
{
    // Measured: the inverse-distance-clamped model with reference distance 0 does not
    // attenuate, so a 3D speaker pans but keeps its loudness up to its range.
    auto sound = SoundOf(Sine(440, 1.0));
    ASSERT_NE(sound, nullptr);
    auto s = CreateSpeaker(sound);
    s->SetRange(100);
    s->SetLooping(true);
    s->SetPosition(Vec3(0, 0, -1));
    s->Play();
    Render(0.05);
    auto near = Render(0.2);
    s->SetPosition(Vec3(0, 0, -50));
    Render(0.05);
    auto far = Render(0.2);
    const double n = Rms(near, 0) + Rms(near, 1), f = Rms(far, 0) + Rms(far, 1);
    ASSERT_GT(n, 0.05);
    EXPECT_NEAR(f / n, 1.0, 0.05);
}

TEST_F(AudioOutputTest, PitchTwoDoublesTheZeroCrossings)
{
    auto sound = SoundOf(Sine(441, 1.0));
    ASSERT_NE(sound, nullptr);
    auto a = PlayFor(sound, 0.2);
    auto b = PlayFor(sound, 0.2, [](Speaker& s) { s.SetPitch(2.0f); });
    const int ca = ZeroCrossings(a, 0, 441, 8820), cb = ZeroCrossings(b, 0, 441, 8820);
    EXPECT_NEAR(ca, 2 * 441 * 0.19, 3);
    EXPECT_NEAR(cb, 2 * ca, 4);
}

TEST_F(AudioOutputTest, ALoopHasNoGapAtItsSeam)
{
    // 44 whole periods in 0.1 s: a continuous loop is a continuous sine.
    auto sound = SoundOf(Sine(440, 0.1));
    ASSERT_NE(sound, nullptr);
    auto s = CreateSpeaker(sound);
    s->SetLooping(true);
    s->Play();
    auto out = Render(0.35);
    const double peakstep = 2 * M_PI * 440 / 44100 * 0.5; // the largest step of the sine itself
    double largest = 0;
    int quiet = 0;
    for (std::size_t i = 1; i < out.size() / 2; ++i)
    {
        largest = std::max(largest, double(std::fabs(out[2 * i] - out[2 * (i - 1)])));
        quiet = std::fabs(out[2 * i]) < 1e-4 && std::fabs(out[2 * (i - 1)]) < 1e-4 ? quiet + 1 : quiet;
    }
    EXPECT_LT(largest, peakstep * 1.5);
    EXPECT_EQ(quiet, 0); // no run of silence anywhere, also not at 0.1, 0.2 and 0.3 s
    EXPECT_EQ(s->GetState(), SPEAKER_PLAYING);
}

TEST_F(AudioOutputTest, AReverbLeavesATailAfterTheDrySoundEnds)
{
    auto sound = SoundOf(Sine(440, 0.1, 44100, 0.8));
    ASSERT_NE(sound, nullptr);
    auto a = PlayFor(sound, 1.0);
    auto dry = CreateSpeaker(sound);
    auto wet = CreateSpeaker(sound);
    ASSERT_TRUE(wet->SetFilter(AUDIOFILTER_REVERB_CAVE));
    wet->Play();
    auto b = Render(1.0);
    // From 0.2 s to 0.6 s: silence without the filter, the cave's tail with it.
    const std::size_t from = 8820, to = 26460;
    EXPECT_LT(Rms(a, 0, from, to), 1e-5);
    EXPECT_GT(Rms(b, 0, from, to), 1e-3);

    // The same filter again makes no call: a send cut behind its back stays cut.
    Render(3.0); // the tail dies away
    alSource3i(wet->GetSource(), AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    EXPECT_TRUE(wet->SetFilter(AUDIOFILTER_REVERB_CAVE));
    wet->Play();
    auto c = Render(1.0);
    EXPECT_LT(Rms(c, 0, from, to), 1e-5);

    // And NONE after a reverb detaches it.
    ASSERT_TRUE(dry->SetFilter(AUDIOFILTER_REVERB_CAVE));
    ASSERT_TRUE(dry->SetFilter(AUDIOFILTER_NONE));
    dry->Play();
    auto d = Render(1.0);
    EXPECT_LT(Rms(d, 0, from, to), 1e-5);
}

TEST_F(AudioOutputTest, AOneShotThatEndedIsReleased)
{
    auto sound = SoundOf(Sine(440, 0.05));
    ASSERT_NE(sound, nullptr);
    std::weak_ptr<Speaker> played = sound->Play();
    ASSERT_FALSE(played.expired());
    auto out = Render(0.1);
    EXPECT_GT(Rms(out, 0, 0, 2000), 0.05);
    EXPECT_LT(Rms(out, 0, 2300), 1e-6);
    UpdatePlayingSounds();
    EXPECT_TRUE(played.expired());
    EXPECT_EQ(sound->GetPlaySpeaker(), nullptr);
}
