// The WAVE, Ogg Vorbis and MP3 loaders against files made and decoded by outside tools
// (sox, oggdec, lame, mpg123) and against forged files.
#include <fstream>

#include <malloc.h>

#include "Audio/SoundLoaders/Mp3SoundLoader.h"
#include "Files/Paths.h"
#include "AudioTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Keeps a copy of the samples it uploads.
    class RecordingSound : public Sound
    {
    public:
        bool Upload() override
        {
            // The copy has to be taken before Sound::Upload, which lets go of the samples.
            // Clearing first means that an upload without samples leaves an empty string and not
            // the bytes of an earlier one.
            uploaded.clear();
            if (samples) uploaded.assign(reinterpret_cast<const char*>(samples->Data()), samples->GetSize());
            return Sound::Upload();
        }
        std::string uploaded;
    };

    class SoundLoaderTest : public AudioTest
    {
    protected:
        // The sounds are uploaded to OpenAL buffers, so audio must be running before a test body
        // loads anything. A failed assertion here keeps the body from running.
        void SetUp() override
        {
            AudioTest::SetUp();
            ASSERT_TRUE(InitializeAudio());
        }
        // Loads through the sound loaders; the printed lines in `printed`.
        std::shared_ptr<RecordingSound> Load(const std::string& bytes, int flags = 0)
        {
            // The sound is loaded directly and not through LoadSound, so neither the cache nor the
            // "Loading sound" line takes part, and `printed` holds just what the loaders say. A
            // failed load gives null, so tests that inspect the sound after a failure have to
            // build their own.
            auto sound = std::make_shared<RecordingSound>();
            sound->Reset();
            testing::internal::CaptureStdout();
            bool ok = sound->Load(StreamOf(bytes), flags);
            printed = testing::internal::GetCapturedStdout();
            return ok ? sound : nullptr;
        }
        // The shell's "command -v" exits with 0 when it finds the tool; the tests use this to skip
        // where a tool is not installed.
        static bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }
        // The command's own output is thrown away; an exit status of 0 is what counts as success.
        static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
        // Returns what the command prints, without trailing newlines and spaces. If the pipe
        // cannot be opened the result is empty, and std::stoi on an empty string throws.
        static std::string Output(const std::string& command)
        {
            std::string out;
            if (FILE* p = popen(command.c_str(), "r"))
            {
                char b[256];
                while (std::fgets(b, sizeof b, p)) out += b;
                pclose(p);
            }
            while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
            return out;
        }
        std::string printed;
    };

    // Samples of 8-bit WAVE are unsigned with silence at 128. The values run from 128 to 227 in
    // steps of 7 that wrap at 100: sample 14 is 128 + 98 = 226, sample 15 is 128 + 5 = 133.
    // Neighbours differ, so a shifted or lost byte shows up in the comparison.
    std::string Bytes8(int n, int channels)
    {
        std::string s;
        for (int i = 0; i < n * channels; ++i) s.push_back(static_cast<char>(128 + (i * 7) % 100));
        return s;
    }
}

TEST_F(SoundLoaderTest, WaveLayoutsWithChunksAroundTheData)
{
    struct Case
    {
        int channels, bits, rate;
    } cases[] = {{1, 8, 11025}, {2, 8, 22050}, {1, 16, 44100}, {2, 16, 48000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + "ch " + std::to_string(c.bits) + "bit");
        // Both forms give half a second. Sine makes a single row of samples, so for stereo it is
        // asked for 1 s: at 48000 Hz its 48000 samples are read as 24000 frames of two channels.
        const std::string data = c.bits == 8 ? Bytes8(c.rate / 2, c.channels) : Pcm16(Sine(300, c.channels * 0.5, c.rate));
        // A LIST chunk and an odd-sized chunk (padded) before "data", a chunk after it.
        auto sound = Load(WaveFile({{"fmt ", FmtBody(c.channels, c.rate, c.bits)},
                                    {"LIST", std::string(26, 'i')},
                                    {"odd ", "abc"},
                                    {"data", data},
                                    {"cue ", std::string(24, '\0')}}));
        ASSERT_NE(sound, nullptr) << printed;
        // Equal bytes mean that nothing of the neighbouring chunks and no pad byte slipped into
        // the samples.
        EXPECT_EQ(sound->uploaded, data);
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->frequency, c.rate);
        EXPECT_EQ(sound->bitrate, c.bits);
        // The tolerance is needed for the odd rate: 11025 / 2 is cut to 5512 frames, which last
        // 0.499955 s, about 0.000045 short of a half.
        EXPECT_NEAR(sound->GetLength(), 0.5f, 1e-4f);
        EXPECT_EQ(sound->format, c.bits == 8 ? (c.channels == 1 ? SOUND_MONO8 : SOUND_STEREO8)
                                             : (c.channels == 1 ? SOUND_MONO16 : SOUND_STEREO16));
    }
}

TEST_F(SoundLoaderTest, WaveEdgeForms)
{
    // 4 x 44100 bytes of 16-bit stereo: one second.
    auto one = Load(WaveFile({{"fmt ", FmtBody(2, 44100, 16)}, {"data", std::string(4 * 44100, '\0')}}));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetLength(), 1.0f);
    // The second data chunk wins; "data" before "fmt " still loads.
    auto two = Load(WaveFile({{"fmt ", FmtBody(1, 8000, 16)}, {"data", "aaaa"}, {"data", "bbbbbb"}}));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->uploaded, "bbbbbb");
    auto early = Load(WaveFile({{"data", "cccc"}, {"fmt ", FmtBody(1, 8000, 16)}}));
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->uploaded, "cccc");
    // Four bytes of 16-bit mono are two frames.
    EXPECT_EQ(early->GetLength(), 2.0f / 8000);
    // An odd chunk written without its pad byte is read too.
    std::string nopad = WaveFile({{"fmt ", FmtBody(1, 8000, 8)}});
    // The chunks are put together by hand: PutLe writes the size 3 in four bytes, and the next id
    // follows "xyz" at once. A loader that skipped a pad byte regardless would swallow the "d" and
    // look for a chunk named "ata" plus the first size byte, never finding the data.
    nopad += "odd ";
    PutLe(nopad, 3, 4);
    nopad += "xyz" "data";
    PutLe(nopad, 2, 4);
    nopad += "\x80\x81";
    auto unpadded = Load(nopad);
    ASSERT_NE(unpadded, nullptr) << printed;
    EXPECT_EQ(unpadded->uploaded, "\x80\x81");
    // The extensible form with PCM samples; a cut-off last frame is dropped.
    std::string ext = FmtBody(2, 8000, 16, 0xfffe);
    // An extensible fmt body goes on after the common 16 bytes with the size of the extension
    // (22), the valid bits per sample (16), the speaker mask (3, front left and right) and a
    // 16-byte subformat. The last three make up the 22: 2 + 4 + 16.
    PutLe(ext, 22, 2);
    PutLe(ext, 16, 2);
    PutLe(ext, 3, 4);
    // The length is given because the literal holds zero bytes, at which a plain C string would
    // end.
    ext += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 16);
    auto extensible = Load(WaveFile({{"fmt ", ext}, {"data", "12345678x"}}));
    ASSERT_NE(extensible, nullptr) << printed;
    // A frame of 16-bit stereo takes 4 bytes, so 9 bytes hold two frames and the "x" is left over.
    EXPECT_EQ(extensible->uploaded, "12345678");
}

TEST_F(SoundLoaderTest, BrokenOrForgedWavesFailWithALineAndLeaveNothing)
{
    std::string past = WaveFile({{"fmt ", FmtBody(1, 8000, 16)}, {"data", "abcd"}});
    // The file ends with the four size bytes and then "abcd", so the eighth byte from the end is
    // the low byte of the size.
    past[past.size() - 8] = '\x10'; // the data chunk claims 16 bytes of 4
    // The explicit length 20 keeps the zero bytes of the literal: RIFF, its size, WAVE, "fmt " and
    // the chunk size. That size says 65535 while 16 bytes follow.
    std::string fmtpast = std::string("RIFF\x20\0\0\0WAVEfmt \xff\xff\0\0", 20) + FmtBody(1, 8000, 16);
    // The data chunk claims 0x7fffffff bytes, the largest signed 32-bit number. A bounds check
    // that adds this to an offset in signed 32-bit arithmetic would overflow, so the case guards
    // how the comparison is written.
    std::string huge = std::string("RIFF\x20\0\0\0WAVEfmt \x10\0\0\0", 20) + FmtBody(1, 8000, 16) + "data\xff\xff\xff\x7f";
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string line;
    } cases[] = {
        {"data past the end", past, "Error: Data chunk runs past the end of the file."},
        {"huge data size", huge, "Error: Data chunk runs past the end of the file."},
        {"fmt past the end", fmtpast, "Error: Broken fmt chunk."},
        {"short fmt", WaveFile({{"fmt ", "\x01\0\x01\0"}, {"data", "ab"}}), "Error: Broken fmt chunk."},
        {"zero channels", WaveFile({{"fmt ", FmtBody(0, 8000, 16)}, {"data", "abcd"}}), "Error: Unsupported number of channels 0."},
        {"six channels", WaveFile({{"fmt ", FmtBody(6, 8000, 16)}, {"data", "abcd"}}), "Error: Unsupported number of channels 6."},
        {"zero rate", WaveFile({{"fmt ", FmtBody(1, 0, 16)}, {"data", "abcd"}}), "Error: Unsupported sample rate 0."},
        {"24 bits", WaveFile({{"fmt ", FmtBody(1, 8000, 24)}, {"data", "abcdef"}}), "Error: Unsupported bit rate 24."},
        {"32-bit float", WaveFile({{"fmt ", FmtBody(1, 8000, 32, 3)}, {"data", "abcd"}}), "Error: Unsupported bit rate 32."},
        {"A-law", WaveFile({{"fmt ", FmtBody(1, 8000, 8, 6)}, {"data", "abcd"}}), "Error: Unsupported WAVE format 6."},
        {"no data", WaveFile({{"fmt ", FmtBody(1, 8000, 16)}}), "Error: No data chunk found."},
        {"no fmt", WaveFile({{"data", "abcd"}}), "Error: No fmt chunk found."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Load of the fixture returns null on failure, so the sound is built here to look at what
        // the failed load left in it.
        auto sound = std::make_shared<RecordingSound>();
        sound->Reset();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(sound->Load(StreamOf(c.bytes), 0));
        // The whole output is compared: one line, with no second message from another loader.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line + "\n");
        EXPECT_EQ(sound->samples, nullptr);
        // Several cases fail only after a valid fmt chunk, such as "huge data size", so values
        // already read from it must not remain in the sound.
        EXPECT_EQ(sound->channels, 0);
        EXPECT_EQ(sound->frequency, 0);
        EXPECT_EQ(sound->GetLength(), 0.0f);
        testing::internal::CaptureStdout();
        // The same object is loaded again, which must fail the same way but print nothing under
        // LOAD_QUIET.
        EXPECT_FALSE(sound->Load(StreamOf(c.bytes), LOAD_QUIET));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    // Not a WAVE at all: every loader declines without a word.
    for (std::string other : {std::string("RIFF"), std::string("RIFF\0\0\0\0AVI LIST", 16), std::string("plain text file\n"),
                              std::string()})
    {
        // Failing on a foreign format is not an error to report. A line is due once a loader has
        // recognised its own signature, as the bare "OggS" does in the Ogg test.
        EXPECT_EQ(Load(other), nullptr);
        EXPECT_EQ(printed, "");
    }
}

TEST_F(SoundLoaderTest, ThemeOggFilesMatchOggdec)
{
    if (!Have("oggdec") || !Have("soxi")) GTEST_SKIP() << "oggdec or soxi missing";
    int tested = 0;
    for (const char* name : {"bell", "complete", "dialog-warning", "message", "audio-channel-front-left", "service-login"})
    {
        const std::string path = std::string("/usr/share/sounds/freedesktop/stereo/") + name + ".oga";
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        SCOPED_TRACE(name);
        const std::string file((std::istreambuf_iterator<char>(in)), {});
        auto sound = Load(file);
        ASSERT_NE(sound, nullptr) << printed;
        // soxi reads the header on its own, which gives expected values that do not depend on the
        // loader under test.
        const int channels = std::stoi(Output("soxi -c " + path)), rate = std::stoi(Output("soxi -r " + path));
        const long samples = std::stol(Output("soxi -s " + path));
        EXPECT_EQ(sound->channels, channels);
        EXPECT_EQ(sound->frequency, rate);
        EXPECT_EQ(sound->bitrate, 16);
        // soxi -s counts samples per channel, hence the factors for channels and for 2 bytes per
        // sample: one second of 44100 Hz stereo is 44100 * 2 * 2 = 176400 bytes.
        EXPECT_EQ(static_cast<long>(sound->uploaded.size()), samples * channels * 2);
        EXPECT_NEAR(sound->GetLength(), double(samples) / rate, 1e-5);
        // With -R oggdec writes raw samples without a header, so its file can be compared with the
        // upload from the first byte.
        ASSERT_TRUE(Run("oggdec -Q -R -o ref.raw " + path));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole binary content of
        // both strings.
        EXPECT_TRUE(sound->uploaded == Slurp("ref.raw"));
        ++tested;
    }
    // Missing theme files are passed over in the loop. Without this check the test would succeed
    // on a machine that has none of them, having compared nothing.
    EXPECT_GT(tested, 0);
}

TEST_F(SoundLoaderTest, MonoOggOfOneSecond)
{
    if (!Have("sox") || !Have("oggenc")) GTEST_SKIP() << "sox or oggenc missing";
    ASSERT_TRUE(Run("sox -n -r 22050 -c 1 -b 16 tone.wav synth 1 sine 440"));
    ASSERT_TRUE(Run("oggenc -Q -o tone.ogg tone.wav"));
    auto sound = Load(Slurp("tone.ogg"));
    ASSERT_NE(sound, nullptr) << printed;
    EXPECT_EQ(sound->channels, 1);
    EXPECT_EQ(sound->frequency, 22050);
    // Vorbis codes in blocks that do not end at 22050 samples. An exact 1.0 needs the end position
    // stored in the last Ogg page to be respected.
    EXPECT_EQ(sound->GetLength(), 1.0f);
}

TEST_F(SoundLoaderTest, DamagedOrForeignOggStreams)
{
    const std::string bell = Slurp("/usr/share/sounds/freedesktop/stereo/bell.oga");
    if (bell.empty()) GTEST_SKIP() << "sound-theme-freedesktop missing";
    // Damage in the audio pages.
    std::string damaged = bell;
    // Inverting changes each of the 64 bytes for certain, and starting in the middle leaves the
    // headers intact, so loading gets as far as decoding. An Ogg page carries a checksum, which
    // the damage breaks. The loader must then fail as a whole instead of keeping the part decoded
    // so far.
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] = static_cast<char>(~damaged[i]);
    EXPECT_EQ(Load(damaged), nullptr);
    EXPECT_EQ(printed, "Error: Vorbis decoding error\n");
    // The signature and nothing behind it, and headers cut short: no Vorbis audio.
    EXPECT_EQ(Load("OggS"), nullptr);
    EXPECT_EQ(printed, "Error: No Vorbis audio in the Ogg stream\n");
    EXPECT_EQ(Load(bell.substr(0, 200)), nullptr);
    // Which message appears depends on how far the headers reach, so just the presence of an error
    // line is checked.
    EXPECT_NE(printed.find("Error: "), std::string::npos);
    EXPECT_EQ(Load(bell.substr(0, 200), LOAD_QUIET), nullptr);
    EXPECT_EQ(printed, "");
}

TEST_F(SoundLoaderTest, LameMp3sMatchMpg123)
{
    if (!Have("sox") || !Have("lame") || !Have("mpg123")) GTEST_SKIP() << "sox, lame or mpg123 missing";
    struct Case
    {
        const char* name;
        int channels, rate;
        const char* lameoptions;
        // The 23616 of the two 22050 Hz rows is 41 MPEG-2 frames of 576 samples. That is 1566 more
        // than the 22050 of the tone, so these files last about 1.071 s and not 1 s.
        int samples; // per channel
    } cases[] = {{"mono", 1, 44100, "", 44100}, {"stereo", 2, 44100, "", 44100},
                 // mpg123 keeps lame's padding of MPEG-2 files at 22050 Hz; the loader gives what it gives.
                 {"lowrate", 1, 22050, "--add-id3v2 --tt Title", 23616}, {"mpeg25", 2, 8000, "-b 32", 8000},
                 // Free format (bit-rate index 0): frames as long as the distance between headers.
                 {"free", 2, 44100, "--freeformat -b 200", 44100}, {"freelow", 1, 22050, "--freeformat -b 40", 23616}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string base = c.name;
        ASSERT_TRUE(Run("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b 16 " + base +
                        ".wav synth 1 sine 440"));
        ASSERT_TRUE(Run("lame --quiet " + std::string(c.lameoptions) + " " + base + ".wav " + base + ".mp3"));
        ASSERT_TRUE(Run("mpg123 -q -w " + base + ".ref.wav " + base + ".mp3"));
        auto sound = Load(Slurp(base + ".mp3"));
        ASSERT_NE(sound, nullptr) << printed;
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->frequency, c.rate);
        // Gapless: the encoder's delay and padding are gone (a 1 s file lasts 1.0 s).
        EXPECT_EQ(sound->GetLength(), float(double(c.samples) / c.rate));
        const std::string reference = Slurp(base + ".ref.wav");
        // This guards the substr below, which throws when the file is shorter than 44 bytes. It
        // also rules out a reference without samples, which an empty upload would match.
        ASSERT_GT(reference.size(), 44u);
        // The reference is a WAVE file whose samples begin after 44 bytes of header.
        EXPECT_TRUE(sound->uploaded == reference.substr(44)) << sound->uploaded.size() << " against " << reference.size() - 44;
    }
}

TEST_F(SoundLoaderTest, TheMp3LoaderDeclinesWhatIsNotMpegAudio)
{
    std::string noise(100000, '\0');
    std::uint32_t x = 12345;
    // A linear congruential generator with a fixed seed gives the same noise on each run. The top
    // byte is taken because the low bits of such a generator repeat after short periods; the
    // multiplication wraps in unsigned arithmetic, which is well defined.
    for (auto& b : noise) b = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    // The inputs try different ways to be mistaken for MP3: noise with chance sync patterns, bytes
    // that look like a sync at each position but make no valid header, a well-formed ID3 tag with
    // noise behind it, and a WAVE of a depth its own loader refuses.
    for (std::string bytes : {noise, std::string(5000, '\xff'), std::string("ID3\x03\0\0\0\0\0\x10", 10) + noise,
                              WaveFile({{"fmt ", FmtBody(1, 8000, 24)}, {"data", noise.substr(0, 30000)}})})
    {
        auto sound = Load(bytes);
        EXPECT_EQ(sound, nullptr);
    }
    // One sync word at the start is not enough: the frames must chain.
    std::string lone = std::string("\xff\xfb\x90\x64", 4) + noise;
    // FindFrames is called directly because a null sound alone could also come from a later
    // decoding failure. The negative result shows that the search itself found no chain of frames.
    EXPECT_LT(Core::Mp3SoundLoader::FindFrames(reinterpret_cast<const std::uint8_t*>(lone.data()), lone.size()), 0);
    EXPECT_EQ(Load(lone), nullptr);
}

TEST_F(SoundLoaderTest, TheMp3LoaderKeepsNothingOfAFileItFailedToLoad)
{
    // The bytes the C heap holds, mapped blocks included.
    auto held = [] {
        // Big blocks are mapped outside the heap arena and counted in hblkhd, so uordblks alone
        // would miss a buffer of this size.
        const struct mallinfo2 m = mallinfo2();
        return std::int64_t(m.uordblks + m.hblkhd);
    };
    // 48 MiB of noise make a kept copy stand out clearly from ordinary small allocations.
    std::string bytes(48u << 20, '\0');
    std::uint32_t x = 99;
    for (auto& b : bytes) b = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    // Measured after the noise is built, so the test's own 48 MiB are in both readings and cancel
    // out.
    const std::int64_t before = held();
    EXPECT_EQ(Load(bytes), nullptr);
    // The stream and the sound of the failed load are gone by now. The 4 MiB leave room for small
    // leftovers, yet a single kept copy of the input would be twelve times as much.
    EXPECT_LT(held() - before, std::int64_t(4u << 20));
}

TEST_F(SoundLoaderTest, FilesByPathThroughLoadSound)
{
    if (!Have("sox")) GTEST_SKIP() << "sox missing";
    ASSERT_TRUE(Run("sox -n -r 16000 -c 2 -b 16 s.wav synth 0.25 sine 200"));
    // The pointer is held to the end of the test, since the cache gives a sound back only while
    // somebody holds it; the last check relies on that.
    auto sound = LoadSound(WString("s.wav"), LOAD_QUIET);
    ASSERT_NE(sound, nullptr);
    // 0.25 s at 16000 Hz is exactly 4000 frames, so no tolerance is needed.
    EXPECT_EQ(sound->GetLength(), 0.25f);
    EXPECT_NE(sound->GetBuffer(), 0u);
    // ".." above the root stays at the root.
    EXPECT_EQ(LoadSound(WString(WString(u"/../..") + RealPath(u"s.wav")), LOAD_QUIET), sound);
}

TEST_F(SoundLoaderTest, FilesShorterThanAnyHeaderAnswerNilWithAnErrorLine)
{
    // Under the 12 bytes of a RIFF header, empty included: no loader reads past the end.
    for (const std::string bytes : {std::string(), std::string("R"), std::string("OggS"), std::string("RIFF\x04\0\0\0WAV"),
                                    std::string("\xff\xfb\x90\x64\0\0\0\0")})
    {
        // The inputs have no names, so their length marks which one failed.
        SCOPED_TRACE(bytes.size());
        {
            // The inner block closes the file, which writes out the buffered bytes before
            // LoadSound opens it.
            std::ofstream out("short.wav", std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        std::shared_ptr<Sound> sound;
        testing::internal::CaptureStdout();
        // The assignment sits inside the macro, so the pointer is declared outside to be checked
        // afterwards.
        EXPECT_NO_THROW(sound = LoadSound(WString("short.wav")));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(sound, nullptr);
        EXPECT_NE(out.find("Error: Failed to load sound"), std::string::npos) << out;
        // The same bytes go straight to the loaders too, without the file and the cache in
        // between.
        EXPECT_EQ(Load(bytes), nullptr);
    }
}
