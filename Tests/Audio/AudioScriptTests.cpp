// Sounds and speakers from scripts.
#include "AudioTestSupport.h"
#include "LuaTestSupport.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    class AudioScriptTest : public AudioTest
    {
    protected:
        void SetUp() override
        {
            // Comes first because it prepares the temp folder that Put writes to and selects the
            // loopback device.
            AudioTest::SetUp();
            Core::InitLuaBindings(L);
            // 0.5 s at 8000 Hz is 4000 samples of 16-bit mono, which gives the length, frequency
            // and channel count the script checks.
            Put("tone.wav", WaveFile({{"fmt ", FmtBody(1, 8000, 16)}, {"data", Pcm16(Sine(400, 0.5, 8000))}}));
        }
        // Destroyed with the fixture, after TearDown has shut the audio down. Sounds and speakers
        // still held by scripts are therefore released when no device is running.
        Lua::State L;
    };
}

TEST_F(AudioScriptTest, SoundsAndSpeakers)
{
    // An empty result means that no assert failed. Loading by path gives the cached sound again,
    // while loading from a stream gives a new one. A second Play on a sound that is still playing
    // returns the same speaker, and a single range value is read back as both parts of the Vec2.
    EXPECT_EQ(LuaRun(L, R"(
        local s = LoadSound("tone.wav", LOAD_QUIET)
        assert(s ~= nil and LoadSound("tone.wav") == s)
        assert(math.abs(s:Length() - 0.5) < 1e-6)
        assert(s:debug().channels == 1 and s:debug().frequency == 8000 and s:debug().bitrate == 16)
        assert(math.abs(s:debug().length - 0.5) < 1e-6)
        assert(LoadSound("missing.wav", LOAD_QUIET) == nil)
        local stream = ReadFile("tone.wav")
        local fromstream = LoadSound(stream, LOAD_QUIET)
        assert(fromstream ~= nil and fromstream ~= s)
        assert(LoadSound(ReadFile("tone.wav")) ~= nil)

        local bare = CreateSpeaker()
        assert(bare:GetState() == SPEAKER_STOPPED and SPEAKER_PLAYING == 1 and SPEAKER_PAUSED == 2)
        bare:Play()
        assert(bare:GetState() == SPEAKER_STOPPED)
        assert(CreateSpeaker(Vec3(1, 2, 3)):GetState() == SPEAKER_STOPPED) -- not a sound: none
        assert(CreateSpeaker(42) ~= nil)

        local sp = CreateSpeaker(s)
        sp:SetVolume(0.5) sp:SetPitch(2) sp:SetLooping(true) sp:SetRange(10) sp:SetPosition(Vec3(1, 0, 0))
        assert(sp:GetVolume() == 0.5 and sp:GetPitch() == 2 and sp:GetLooping())
        assert(sp:GetRange() == Vec2(10, 10))
        assert(sp:SetFilter(AUDIOFILTER_REVERB_CAVE) and AUDIOFILTER_REVERB_CAVE == 9 and AUDIOFILTER_NONE == 0)
        assert(AUDIOFILTER_REVERB_WOODEN_ALCOVE == 70)
        assert(sp:SetFilter(AUDIOFILTER_NONE))
        sp:Play()
        assert(sp:GetState() == SPEAKER_PLAYING)
        sp:Pause()
        assert(sp:GetState() == SPEAKER_PAUSED)
        sp:Resume() sp:Stop()
        assert(sp:GetState() == SPEAKER_STOPPED)
        local copy = sp:Copy()
        assert(copy ~= sp and copy:GetVolume() == 0.5)
        assert(sp:debug().sound == s)
        local once = s:Play()
        assert(once ~= nil and s:Play() == once)
        assert(s:Copy() ~= s)
        assert(SOUND_MONO8 == 1 and SOUND_STEREO16 == 4 and SOUND_STEREO32 == 8)
        assert(SetHrtf(false) == true)
    )"), "");
    // The sounds above are let go first: their collection prints, whenever it comes.
    EXPECT_EQ(LuaRun(L, "collectgarbage() collectgarbage()"), "");
    testing::internal::CaptureStdout();
    // 71 is one past AUDIOFILTER_REVERB_WOODEN_ALCOVE. An unknown number answers false and prints
    // a line; it does not raise an error.
    EXPECT_EQ(LuaEval(L, "return CreateSpeaker():SetFilter(71)"), "false");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Unknown audio filter\n");
}

TEST_F(AudioScriptTest, HostileArgumentsRaiseOrAnswerWithoutCrashing)
{
    // Values that cannot be converted, a string as volume or NaN as filter, raise errors, which
    // pcall catches. A valid number out of range, such as -5, only answers false, and missing or
    // nil sources give nil. In the last part the script drops its own reference and collects, so
    // Play succeeds only because the speaker keeps its sound alive.
    EXPECT_EQ(LuaRun(L, R"(
        local sp = CreateSpeaker()
        assert(not pcall(sp.SetVolume, sp, "loud"))
        assert(not pcall(sp.SetFilter, sp, 0/0))
        assert(sp:SetFilter(-5) == false)
        assert(LoadSound() == nil and LoadSound(nil, LOAD_QUIET) == nil)
        assert(LoadSound("", LOAD_QUIET) == nil)
        sp:SetSound(nil) sp:Play()
        assert(sp:GetState() == SPEAKER_STOPPED)
        local s = LoadSound("tone.wav", LOAD_QUIET)
        sp:SetSound(s)
        s = nil collectgarbage()
        sp:Play()
        assert(sp:GetState() == SPEAKER_PLAYING)
    )"), "");
}
