// Speakers: defaults, states, range, pitch, copies, read back from OpenAL's own state.
#include <AL/al.h>
#include <AL/alext.h>

#include "Audio/AudioFilter.h"
#include "AudioTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    class SpeakerTest : public AudioTest
    {
    protected:
        // A failed query leaves v untouched, so the -1 shows through and equals neither AL_TRUE
        // nor AL_FALSE.
        ALint Sourcei(const Speaker& s, ALenum what)
        {
            ALint v = -1;
            alGetSourcei(s.GetSource(), what, &v);
            return v;
        }
        // A vector is returned because EXPECT_EQ can compare it as a whole and print its elements.
        std::vector<float> Source3f(const Speaker& s, ALenum what)
        {
            ALfloat v[3] = {};
            alGetSourcefv(s.GetSource(), what, v);
            return {v[0], v[1], v[2]};
        }
    };
}

TEST_F(SpeakerTest, ANewSpeakerIsAStoppedFlatSource)
{
    auto s = CreateSpeaker();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(AudioStarted());
    EXPECT_NE(s->GetSource(), 0u);
    EXPECT_EQ(s->GetState(), SPEAKER_STOPPED);
    EXPECT_EQ(s->GetVolume(), 1.0f);
    EXPECT_EQ(s->GetPitch(), 1.0f);
    EXPECT_EQ(s->GetRange().x, 0.0f);
    EXPECT_EQ(s->GetRange().y, 0.0f);
    EXPECT_FALSE(s->GetLooping());
    EXPECT_EQ(s->GetSound(), nullptr);
    // Left to its default, OpenAL Soft would place a mono source in space; a flat speaker has to
    // switch that off explicitly.
    EXPECT_EQ(Sourcei(*s, AL_SOURCE_SPATIALIZE_SOFT), AL_FALSE);
}

TEST_F(SpeakerTest, RangeMakesItAWorldSourceAndZeroBringsItBack)
{
    auto s = CreateSpeaker();
    ASSERT_NE(s, nullptr);
    s->SetPosition(Vec3(4, 5, 6));
    // Flat: the position waits until the speaker becomes 3D.
    EXPECT_EQ(Source3f(*s, AL_POSITION), (std::vector<float>{0, 0, 0}));
    s->SetRange(10);
    // A single number sets both ends of the range.
    EXPECT_EQ(s->GetRange().x, 10.0f);
    EXPECT_EQ(s->GetRange().y, 10.0f);
    EXPECT_EQ(Sourcei(*s, AL_SOURCE_RELATIVE), AL_FALSE);
    EXPECT_EQ(Sourcei(*s, AL_SOURCE_SPATIALIZE_SOFT), AL_TRUE);
    EXPECT_EQ(Source3f(*s, AL_POSITION), (std::vector<float>{4, 5, 6}));
    ALfloat maxdistance = 0, reference = -1;
    alGetSourcef(s->GetSource(), AL_MAX_DISTANCE, &maxdistance);
    alGetSourcef(s->GetSource(), AL_REFERENCE_DISTANCE, &reference);
    EXPECT_EQ(maxdistance, 10.0f);
    EXPECT_EQ(reference, 0.0f);
    // In 3D a new position goes to the source at once, without waiting for another SetRange.
    s->SetPosition(Vec3(7, 8, 9));
    EXPECT_EQ(Source3f(*s, AL_POSITION), (std::vector<float>{7, 8, 9}));

    s->SetRange(0);
    // A position of zero relative to the listener is at the listener, so moving about does not
    // change a flat speaker.
    EXPECT_EQ(Sourcei(*s, AL_SOURCE_RELATIVE), AL_TRUE);
    EXPECT_EQ(Sourcei(*s, AL_SOURCE_SPATIALIZE_SOFT), AL_FALSE);
    EXPECT_EQ(Source3f(*s, AL_POSITION), (std::vector<float>{0, 0, 0}));
    // The speaker keeps its world position while the source sits at zero, ready for the next time
    // it gets a range.
    EXPECT_EQ(s->GetPosition(), Vec3(7, 8, 9));
}

TEST_F(SpeakerTest, PitchAndVelocityOnlyWhenTheyChange)
{
    auto s = CreateSpeaker();
    ASSERT_NE(s, nullptr);
    // Changed behind the speaker's back: setting the stored value must not touch the source.
    alSourcef(s->GetSource(), AL_PITCH, 3.0f);
    // 1.0 is the value the speaker has stored since its creation. Had the call gone through, the
    // source would read 1.0 again and not 3.0.
    s->SetPitch(1.0f);
    ALfloat pitch = 0;
    alGetSourcef(s->GetSource(), AL_PITCH, &pitch);
    EXPECT_EQ(pitch, 3.0f);
    s->SetPitch(1.5f);
    EXPECT_EQ(s->GetPitch(), 1.5f);

    alSource3f(s->GetSource(), AL_VELOCITY, 9, 9, 9);
    // The same holds for velocity: zero equals the stored value, so the 9s set directly must
    // survive.
    s->SetVelocity(Vec3(0, 0, 0));
    EXPECT_EQ(Source3f(*s, AL_VELOCITY), (std::vector<float>{9, 9, 9}));
    s->SetVelocity(Vec3(1, 0, 0));
    EXPECT_EQ(Source3f(*s, AL_VELOCITY), (std::vector<float>{1, 0, 0}));
}

TEST_F(SpeakerTest, VolumeLoopingAndConesReachTheSource)
{
    auto s = CreateSpeaker();
    ASSERT_NE(s, nullptr);
    s->SetVolume(0.25f);
    EXPECT_EQ(s->GetVolume(), 0.25f);
    s->SetLooping(true);
    // Looping, cones and direction are read from the source, which proves that the calls reach
    // OpenAL and are not just stored.
    EXPECT_EQ(Sourcei(*s, AL_LOOPING), AL_TRUE);
    s->SetDirection(Vec3(0, 0, 1));
    s->SetConeAngles(30, 60);
    ALfloat inner = 0, outer = 0;
    alGetSourcef(s->GetSource(), AL_CONE_INNER_ANGLE, &inner);
    alGetSourcef(s->GetSource(), AL_CONE_OUTER_ANGLE, &outer);
    EXPECT_EQ(inner, 30.0f);
    EXPECT_EQ(outer, 60.0f);
    EXPECT_EQ(Source3f(*s, AL_DIRECTION), (std::vector<float>{0, 0, 1}));
}

TEST_F(SpeakerTest, StatesThroughPlayPauseResumeAndStop)
{
    auto silent = CreateSpeaker();
    ASSERT_NE(silent, nullptr);
    silent->Play();
    // Without a sound there is nothing to play, so neither Play nor Resume may leave a state other
    // than stopped.
    EXPECT_EQ(silent->GetState(), SPEAKER_STOPPED);
    silent->Resume();
    EXPECT_EQ(silent->GetState(), SPEAKER_STOPPED);

    auto sound = SoundOf(Sine(440, 0.5));
    ASSERT_NE(sound, nullptr);
    auto s = CreateSpeaker(sound);
    EXPECT_EQ(Sourcei(*s, AL_BUFFER), static_cast<ALint>(sound->GetBuffer()));
    s->Play();
    EXPECT_EQ(s->GetState(), SPEAKER_PLAYING);
    s->Pause();
    EXPECT_EQ(s->GetState(), SPEAKER_PAUSED);
    // OpenAL reports it stopped; the speaker still reads paused.
    alSourceStop(s->GetSource());
    EXPECT_EQ(Sourcei(*s, AL_SOURCE_STATE), AL_STOPPED);
    // The pause is remembered by the speaker itself; asking OpenAL alone would give stopped here.
    EXPECT_EQ(s->GetState(), SPEAKER_PAUSED);
    // Resume has to work from that remembered pause, even though the source is no longer paused
    // for OpenAL.
    s->Resume();
    EXPECT_EQ(s->GetState(), SPEAKER_PLAYING);
    s->Stop();
    EXPECT_EQ(s->GetState(), SPEAKER_STOPPED);
    EXPECT_EQ(s->GetTime(), 0.0f);

    // Played to its end it reads stopped; looping it never does.
    s->Play();
    // 0.6 s of mixing passes the end of the 0.5 s sound.
    Render(0.6);
    EXPECT_EQ(s->GetState(), SPEAKER_STOPPED);
    s->SetLooping(true);
    s->Play();
    // 1.3 s is two full rounds of the sound and part of a third.
    Render(1.3);
    EXPECT_EQ(s->GetState(), SPEAKER_PLAYING);
}

TEST_F(SpeakerTest, TheCopyOfAPausedSpeakerPlaysFromItsOffset)
{
    auto sound = SoundOf(Sine(440, 1.0));
    ASSERT_NE(sound, nullptr);
    auto s = CreateSpeaker(sound);
    s->SetVolume(0.5f);
    s->SetPitch(1.25f);
    s->SetRange(20);
    s->SetPosition(Vec3(1, 0, 0));
    s->SetLooping(true);
    s->Play();
    Render(0.2);
    s->Pause();
    // The time is a position within the sound and not the time elapsed, so pitch scales it.
    const float offset = s->GetTime();
    EXPECT_NEAR(offset, 0.25f, 0.03f); // 0.2 s at pitch 1.25

    auto copy = s->Copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetSource(), s->GetSource());
    // The copy takes over the settings and the offset but not the paused state; it waits until
    // Play.
    EXPECT_EQ(copy->GetState(), SPEAKER_STOPPED);
    EXPECT_EQ(copy->GetSound(), sound);
    EXPECT_EQ(copy->GetVolume(), 0.5f);
    EXPECT_EQ(copy->GetPitch(), 1.25f);
    EXPECT_EQ(copy->GetRange().x, 20.0f);
    EXPECT_TRUE(copy->GetLooping());
    EXPECT_EQ(copy->GetPosition(), Vec3(1, 0, 0));
    copy->Play();
    // Mixing has not advanced: the copy stands at the recorded offset.
    EXPECT_NEAR(copy->GetTime(), offset, 0.001f);
    Render(0.1);
    // 0.1 s at pitch 1.25 moves the position by 0.125 s, from about 0.25 to about 0.375.
    EXPECT_NEAR(copy->GetTime(), offset + 0.125f, 0.03f);
}

TEST_F(SpeakerTest, SpeakersOfAnEarlierStartLeaveTheNewOneAlone)
{
    auto old = CreateSpeaker();
    ASSERT_NE(old, nullptr);
    // The name is noted before the shutdown so that the reuse below can be shown. The old speaker
    // outlives the context its source belonged to.
    const auto name = old->GetSource();
    ShutdownAudio();
    auto fresh = CreateSpeaker();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetSource(), name); // the new context hands out the same name
    // Both calls would hit the new speaker's source if the old one went by the name alone: the
    // first would turn it down, the release would delete it. The old speaker must notice that its
    // context is gone.
    old->SetVolume(0.1f);
    old.reset();
    EXPECT_TRUE(alIsSource(fresh->GetSource()));
    EXPECT_EQ(fresh->GetVolume(), 1.0f);
}

TEST_F(SpeakerTest, PastTheSourceLimitASpeakerStaysSilent)
{
    auto sound = SoundOf(Sine(440, 0.1));
    ASSERT_NE(sound, nullptr);
    std::vector<std::shared_ptr<Speaker>> speakers;
    // The vector keeps the speakers alive, so no source is given back while the limit is being
    // reached.
    for (int i = 0; i < 1200; ++i) speakers.push_back(CreateSpeaker(sound));
    // 1024 mono and 64 stereo sources: the rest get none and answer from what they store.
    int without = 0;
    for (auto& s : speakers)
        if (s->GetSource() == 0) ++without;
    // 1024 + 64 = 1088 sources, which leaves 112 of the 1200 speakers without one.
    EXPECT_EQ(without, 1200 - 1088);
    auto& last = speakers.back();
    // Name 0 means no source. Speakers are served in order of creation, so the last one is among
    // those left out.
    ASSERT_EQ(last->GetSource(), 0u);
    alGetError(); // what the refused sources left

    last->SetVolume(0.25f);
    last->Play();
    EXPECT_EQ(last->GetState(), SPEAKER_STOPPED); // nothing plays, so a one-shot is let go
    // The volume comes from the speaker's own record, which is kept up to date even with no source
    // behind it.
    EXPECT_EQ(last->GetVolume(), 0.25f);
    EXPECT_EQ(last->GetTime(), 0.0f);
    // A filter needs a source to act on, so this is refused although the preset itself is valid.
    EXPECT_FALSE(last->SetFilter(AUDIOFILTER_REVERB_CAVE));
    // No call went to OpenAL for them; the first speaker still plays normally.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    speakers.front()->Play();
    EXPECT_EQ(speakers.front()->GetState(), SPEAKER_PLAYING);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(SpeakerTest, ASoundSetOnAPlayingSpeakerReplacesTheOneThatPlays)
{
    auto first = SoundOf(Sine(440, 0.5)), second = SoundOf(Sine(660, 0.5));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto s = CreateSpeaker(first);
    // Looping keeps the sounds from ending during the renders, so a stopped state below can only
    // come from SetSound.
    s->SetLooping(true);
    s->Play();
    Render(0.1);
    // Playing: stopped, swapped and played again.
    s->SetSound(second);
    // OpenAL refuses a new buffer on a source that is playing or paused. Reading back the second
    // buffer therefore shows that the source was stopped before the swap.
    EXPECT_EQ(Sourcei(*s, AL_BUFFER), static_cast<ALint>(second->GetBuffer()));
    EXPECT_EQ(Sourcei(*s, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(s->GetState(), SPEAKER_PLAYING);
    // The same sound again goes on where it is.
    Render(0.1);
    const float at = s->GetTime();
    EXPECT_GT(at, 0.0f);
    s->SetSound(second);
    EXPECT_EQ(s->GetState(), SPEAKER_PLAYING);
    // A repeated swap would have started over at 0, below the position noted in `at`.
    EXPECT_GE(s->GetTime(), at);
    // None: silent and stopped.
    s->SetSound(nullptr);
    // Buffer 0 is OpenAL's way of saying that none is attached.
    EXPECT_EQ(Sourcei(*s, AL_BUFFER), 0);
    EXPECT_EQ(s->GetState(), SPEAKER_STOPPED);
    // Paused: the new sound waits, stopped.
    s->SetSound(first);
    s->Play();
    s->Pause();
    s->SetSound(second);
    EXPECT_EQ(Sourcei(*s, AL_BUFFER), static_cast<ALint>(second->GetBuffer()));
    // The remembered pause has to be cleared with the swap; otherwise the speaker would read
    // paused on a sound that was never started.
    EXPECT_EQ(s->GetState(), SPEAKER_STOPPED);
    // Stopped: it stays stopped.
    s->SetSound(first);
    EXPECT_EQ(Sourcei(*s, AL_BUFFER), static_cast<ALint>(first->GetBuffer()));
    EXPECT_EQ(s->GetState(), SPEAKER_STOPPED);
}
