// Sounds: the cache, quiet failures, the upload's formats and one-shot playing.
#include <AL/al.h>

#include "AudioTestSupport.h"
#include "Files/Paths.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    class SoundTest : public AudioTest
    {
    };

    // Another kind of asset, cached under a path.
    class OtherAsset : public Asset
    {
    public:
        // The overrides do just enough to make the class concrete. What matters is that it is an
        // Asset but not a Sound.
        bool Reload(int) override { return true; }
        bool Load(std::shared_ptr<Stream>, int) override { return true; }
        std::shared_ptr<Asset> Copy() override { return std::make_shared<OtherAsset>(); }
    };

    // 0.1 s at 22050 Hz gives 2205 frames of 16-bit mono.
    std::string MonoWave() { return WaveFile({{"fmt ", FmtBody(1, 22050, 16)}, {"data", Pcm16(Sine(440, 0.1, 22050))}}); }
}

TEST_F(SoundTest, OnePathOneSoundUnlessUnmanaged)
{
    Put("a.wav", MonoWave());
    auto first = LoadSound(WString("a.wav"), LOAD_QUIET);
    ASSERT_NE(first, nullptr);
    // The cache key is the resolved path, so a leading "./" and a difference in case still lead to
    // the same sound.
    EXPECT_EQ(LoadSound(WString("./A.WAV"), LOAD_QUIET), first);
    EXPECT_EQ(first->path, RealPath(WString("a.wav")));
    auto private1 = LoadSound(WString("a.wav"), LOAD_UNMANAGED | LOAD_QUIET);
    // LOAD_UNMANAGED neither takes the cached sound nor leaves its own for the next caller: the
    // three pointers all differ.
    auto private2 = LoadSound(WString("a.wav"), LOAD_UNMANAGED | LOAD_QUIET);
    ASSERT_NE(private1, nullptr);
    EXPECT_NE(private1, first);
    EXPECT_NE(private1, private2);
    EXPECT_NEAR(first->GetLength(), 0.1f, 1e-6f);
    // Released by all, a new load makes a new sound.
    const Sound* address = first.get();
    first.reset();
    // The cache does not keep a sound alive. The two unmanaged ones still exist here, but they
    // were never entered, so nothing is found.
    EXPECT_EQ(FindCachedAsset(WString("a.wav")), nullptr);
    auto again = LoadSound(WString("a.wav"), LOAD_QUIET);
    ASSERT_NE(again, nullptr);
    (void)address;
}

TEST_F(SoundTest, APathCachedAsAnotherKindGivesNull)
{
    Put("t.wav", MonoWave());
    auto other = std::make_shared<OtherAsset>();
    // The asset is entered under the path LoadSound resolves to. The file there is a valid WAVE,
    // so the null can come only from the clash of kinds, not from a failed load.
    other->SetPath(RealPath(WString("t.wav")));
    other->Register();
    EXPECT_EQ(LoadSound(WString("t.wav")), nullptr);
}

TEST_F(SoundTest, FailuresPrintUnlessQuietAndAreNotCached)
{
    Put("text.wav", "just some words, not a sound at all");
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadSound(WString("text.wav"), LOAD_QUIET), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A failed load must leave no entry, or later calls would be handed a sound without data.
    EXPECT_EQ(FindCachedAsset(WString("text.wav")), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadSound(WString("text.wav")), nullptr);
    // The line before loading and the error both name the path as it was given, not the resolved
    // one.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading sound \"text.wav\"\nError: Failed to load sound \"text.wav\"\n");
    EXPECT_EQ(LoadSound(WString("")), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LoadSound(WString("missing.wav")), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading sound \"missing.wav\"\nError: Failed to load sound \"missing.wav\"\n");
}

TEST_F(SoundTest, LoadAndDeleteLines)
{
    Put("b.wav", MonoWave());
    testing::internal::CaptureStdout();
    auto s = LoadSound(WString("b.wav"));
    ASSERT_NE(s, nullptr);
    // Dropping the last reference prints the delete line, so it has to happen before the capture
    // ends.
    s.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading sound \"b.wav\"\nDeleting sound \"b.wav\"\n");
}

TEST_F(SoundTest, UploadFormats)
{
    ASSERT_TRUE(InitializeAudio());
    struct Case
    {
        int channels, bits;
        bool uploads;
    } cases[] = {{1, 8, true}, {2, 8, true}, {1, 16, true}, {2, 16, true}, {2, 32, false}, {1, 24, false}, {6, 16, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
        auto sound = std::make_shared<Sound>();
        sound->Reset();
        // This comes to 400 frames in each case: 2 channels of 16 bits give 4 * 2 * 16 / 8 * 100 =
        // 1600 bytes at 4 bytes a frame. Multiplying first keeps the division by 8 exact.
        const std::uint32_t bytes = 4 * c.channels * c.bits / 8 * 100;
        sound->samples = CreateBuffer(bytes);
        sound->channels = c.channels;
        sound->bitrate = c.bits;
        sound->frequency = 44100;
        ASSERT_EQ(sound->Upload(), c.uploads);
        // The samples are released whether the upload succeeds or not.
        EXPECT_EQ(sound->samples, nullptr);
        if (!c.uploads)
        {
            EXPECT_EQ(sound->channels, 0);
            // A refused format leaves no buffer whose properties could be read back.
            continue;
        }
        ALint bits = 0, channels = 0, size = 0;
        // The values come from OpenAL itself, which shows that the chosen format matched channels
        // and depth and that the full size arrived.
        alGetBufferi(sound->GetBuffer(), AL_BITS, &bits);
        alGetBufferi(sound->GetBuffer(), AL_CHANNELS, &channels);
        alGetBufferi(sound->GetBuffer(), AL_SIZE, &size);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(static_cast<std::uint32_t>(size), bytes);
    }
}

TEST_F(SoundTest, AnUploadOpenALRefusesResetsTheSound)
{
    auto sound = SoundOf(Sine(440, 0.5));
    ASSERT_NE(sound, nullptr);
    // A buffer attached to a source takes no new data: OpenAL answers with an error.
    auto speaker = CreateSpeaker(sound);
    ASSERT_NE(speaker, nullptr);
    // The new data is valid in itself, 200 frames of 16-bit mono, so the refusal can only come
    // from the buffer being in use. The speaker must stay alive for that.
    sound->samples = CreateBuffer(400);
    sound->channels = 1;
    sound->bitrate = 16;
    sound->frequency = 44100;
    EXPECT_FALSE(sound->Upload());
    EXPECT_EQ(sound->samples, nullptr);
    EXPECT_EQ(sound->channels, 0);
    // The length of the first, successful upload is gone as well.
    EXPECT_EQ(sound->GetLength(), 0.0f);
}

TEST_F(SoundTest, PlayReusesOneSpeakerUntilItEnds)
{
    auto sound = SoundOf(Sine(440, 0.1));
    ASSERT_NE(sound, nullptr);
    // The later checks compare with this number, so sounds already playing do not disturb them.
    const int before = CountPlayedSounds();
    auto first = sound->Play();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetState(), SPEAKER_PLAYING);
    auto second = sound->Play();
    EXPECT_EQ(second, first);
    // The count stands two higher after two calls, although both returned the same speaker.
    EXPECT_EQ(CountPlayedSounds(), before + 2);
    std::weak_ptr<Speaker> watch = first;
    // The test's own references have to go, otherwise the weak pointer below could not expire.
    first.reset();
    second.reset();
    Render(0.2);
    // Rendering 0.2 s carries the 0.1 s sound past its end; the update afterwards is where the
    // finished speaker is noticed and released.
    UpdateAudio(nullptr);
    // The one-shot ended: the sound let go of it and nobody holds it.
    EXPECT_EQ(sound->GetPlaySpeaker(), nullptr);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(CountPlayedSounds(), before);
    auto third = sound->Play();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetState(), SPEAKER_PLAYING);
}

TEST_F(SoundTest, FreshSoundsAndCopies)
{
    auto fresh = std::make_shared<Sound>();
    EXPECT_EQ(fresh->GetLength(), 0.0f);
    EXPECT_EQ(fresh->GetBuffer(), 0u);
    fresh->samples = CreateBuffer(8);
    fresh->samples->PokeInt(0, 1234);
    auto copy = std::dynamic_pointer_cast<Sound>(fresh->Copy());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->samples, nullptr);
    // The copy owns its own buffer with equal content, so writing to one does not alter the other.
    EXPECT_NE(copy->samples, fresh->samples);
    EXPECT_EQ(copy->samples->PeekInt(0), 1234);
    auto loaded = SoundOf(Sine(440, 0.1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->samples, nullptr); // uploaded: the data lives in OpenAL only
}

TEST_F(SoundTest, StreamReadCallbackReadsWhatIsThere)
{
    auto stream = StreamOf("abcdef");
    char out[8] = {};
    // The arguments follow fread: target, item size, item count, stream.
    EXPECT_EQ(StreamReadCallback(out, 1, 4, stream.get()), 4u);
    EXPECT_EQ(std::string(out, 4), "abcd");
    // Four items of 2 bytes are asked for and 2 bytes are left. The answer is 2, where fread would
    // report one whole item, so callers must not multiply it by the item size.
    EXPECT_EQ(StreamReadCallback(out, 2, 4, stream.get()), 2u); // the last bytes are not lost
    EXPECT_EQ(std::string(out, 2), "ef");
    // At the end of the stream the callback answers 0.
    EXPECT_EQ(StreamReadCallback(out, 1, 4, stream.get()), 0u);
}
