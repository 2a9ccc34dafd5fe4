// The device and listener: starting once, HRTF switching, the listener matrix, and the lists
// the per-frame update walks.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "AudioTestSupport.h"
#include "Math/Mat4.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    class AudioDeviceTest : public AudioTest
    {
    };
}

TEST_F(AudioDeviceTest, StartsOnceAndAgainAfterShutdown)
{
    // The count runs on across tests, so the checks compare with this starting value instead of
    // fixed numbers.
    const int opens = CountAudioDeviceOpens();
    EXPECT_FALSE(AudioStarted());
    ASSERT_TRUE(InitializeAudio());
    const auto generation = AudioGeneration();
    EXPECT_TRUE(InitializeAudio());
    // The second call found the audio running: no other device was opened and the generation did
    // not move.
    EXPECT_EQ(CountAudioDeviceOpens(), opens + 1);
    EXPECT_EQ(AudioGeneration(), generation);
    ALint model = 0;
    alGetIntegerv(AL_DISTANCE_MODEL, &model);
    EXPECT_EQ(model, AL_INVERSE_DISTANCE_CLAMPED);
    ShutdownAudio();
    EXPECT_FALSE(AudioStarted());
    EXPECT_TRUE(InitializeAudio());
    EXPECT_EQ(CountAudioDeviceOpens(), opens + 2);
}

TEST_F(AudioDeviceTest, TheDefaultDeviceOpensWithoutASoundCard)
{
    // Replaces the loopback options that the fixture set, and must come before the audio starts.
    SetAudioOptions(AudioOptions());
    ASSERT_TRUE(InitializeAudio());
    auto speaker = CreateSpeaker();
    ASSERT_NE(speaker, nullptr);
    EXPECT_NE(speaker->GetSource(), 0u);
    EXPECT_FALSE(RenderAudio(nullptr, 0)); // only a loopback device renders on request
}

TEST_F(AudioDeviceTest, HrtfSwitching)
{
    const int opens = CountAudioDeviceOpens();
    // Turning HRTF off while the audio is stopped succeeds without starting it; turning it on
    // below does open the device.
    EXPECT_TRUE(SetHrtf(false));
    EXPECT_FALSE(AudioStarted());
    EXPECT_EQ(CountAudioDeviceOpens(), opens);

    ASSERT_TRUE(SetHrtf(true));
    EXPECT_TRUE(GetHrtf());
    EXPECT_EQ(CountAudioDeviceOpens(), opens + 1);
    EXPECT_TRUE(SetHrtf(true));
    EXPECT_EQ(CountAudioDeviceOpens(), opens + 1);
    ALCint state = ALC_FALSE;
    // Asks OpenAL itself, so the check does not rest on the value GetHrtf reports.
    alcGetIntegerv(alcGetContextsDevice(alcGetCurrentContext()), ALC_HRTF_SOFT, 1, &state);
    EXPECT_EQ(state, ALC_TRUE);

    EXPECT_TRUE(SetHrtf(false));
    EXPECT_FALSE(GetHrtf());
    alcGetIntegerv(alcGetContextsDevice(alcGetCurrentContext()), ALC_HRTF_SOFT, 1, &state);
    EXPECT_EQ(state, ALC_FALSE);
    // The device still mixes after both resets.
    EXPECT_EQ(Render(0.01).size(), 2u * 441u);
}

TEST_F(AudioDeviceTest, TheListenerFollowsTheMatrix)
{
    ASSERT_TRUE(InitializeAudio());
    Mat4 m;
    m.t = Vec4(1, 2, 3, 1);
    m.j = Vec4(0, 2, 0, 0);  // up, not of unit length
    m.k = Vec4(0, 0, -4, 0); // forward: "at" is its negation
    PlaceListener(m);
    ALfloat p[3] = {}, o[6] = {};
    alGetListenerfv(AL_POSITION, p);
    alGetListenerfv(AL_ORIENTATION, o);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1, 2, 3}));
    // OpenAL takes "at" and then "up". The k row (0, 0, -4) is negated and scaled to (0, 0, 1),
    // and the j row (0, 2, 0) is scaled to (0, 1, 0).
    EXPECT_EQ(std::vector<float>(o, o + 6), (std::vector<float>{0, 0, 1, 0, 1, 0}));

    // Without a matrix the listener stays where it is.
    UpdateAudio(nullptr);
    alGetListenerfv(AL_POSITION, p);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1, 2, 3}));
}

TEST_F(AudioDeviceTest, NothingHappensBeforeTheAudioStarts)
{
    Mat4 m;
    m.t = Vec4(5, 5, 5, 1);
    // Passing a matrix must not open a device as a side effect.
    UpdateAudio(&m);
    EXPECT_FALSE(AudioStarted());
}

namespace
{
    struct Emitter : Object
    {
        int speakers = 0;
        int updates = 0;
    };

    // Each update uses up one speaker, and false asks for the entity to be dropped. An emitter
    // with 1 speaker goes to 0 and leaves on its first update; one with 3 leaves on its third.
    bool UpdateEmitter(Object& object)
    {
        auto& emitter = dynamic_cast<Emitter&>(object);
        ++emitter.updates;
        if (emitter.speakers > 0) --emitter.speakers;
        return emitter.speakers > 0;
    }
}

TEST_F(AudioDeviceTest, SoundEntitiesLeaveWhenGoneOrSilent)
{
    ASSERT_TRUE(InitializeAudio());
    SetSoundEntityUpdate(&UpdateEmitter);
    auto a = std::make_shared<Emitter>(), b = std::make_shared<Emitter>(), c = std::make_shared<Emitter>();
    a->speakers = 3;
    b->speakers = 1;
    c->speakers = 5;
    const int before = CountSoundEntities();
    AddSoundEntity(a);
    AddSoundEntity(b);
    AddSoundEntity(c);
    // The list holds no owning reference, so this destroys the emitter although it has 5 speakers
    // left.
    c.reset();
    UpdateAudio(nullptr);
    EXPECT_EQ(CountSoundEntities(), before + 1); // b has no speaker left, c is gone
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(b->updates, 1);
    UpdateAudio(nullptr);
    UpdateAudio(nullptr);
    // After three updates in all, a has gone from 3 to 0 and left as well.
    EXPECT_EQ(CountSoundEntities(), before);
    EXPECT_EQ(a->updates, 3);
    // The function is not tied to this fixture, so it is cleared before other tests run.
    SetSoundEntityUpdate(nullptr);
}
