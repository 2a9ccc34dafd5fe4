/*
 * Turns a file or stream into an OpenAL buffer and plays it. Reload starts the audio, makes an
 * empty buffer and lets Load offer the stream to the sound loaders until one accepts it; Upload
 * moves decoded samples into the buffer and drops the program's copy. A buffer name counts only
 * together with the audio generation it was made in, so each use compares the two first.
 */
#include "Audio/Sound.h"

#include "Assets/AssetKind.h"
#include "Audio/AudioDevice.h"
#include "Audio/Detail/AudioLibraries.h"
#include "Audio/SoundLoaders/SoundLoaderRegistry.h"
#include "Audio/Speaker.h"
#include "Core/Buffer.h"
#include "Engine/Loader.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    Sound::Sound() = default;

    Sound::~Sound()
    {
        if (!pathtext.empty()) Print(u"Deleting sound \"" + RelativePath(pathtext) + u"\"");
        // A name from an earlier generation is left alone: in the present context the same number
        // may belong to another sound.
        if (buffer != 0 && generation == AudioGeneration()) AudioDetail::Lib().alDeleteBuffers(1, &buffer);
        buffer = 0;
        samples.reset();
        playspeaker.reset();
    }

    Lua::Table Sound::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Asset::debug(ts);
        table.Set("length", static_cast<double>(length));
        table.Set("channels", channels);
        table.Set("frequency", frequency);
        table.Set("bitrate", bitrate);
        return table;
    }

    // Clears the samples and their description but keeps the buffer; Reset replaces the buffer
    // too. With channels and bitrate at 0, Upload refuses until a loader fills them in again.
    void Sound::Forget()
    {
        samples.reset();
        length = 0.0f;
        channels = format = frequency = bitrate = 0;
    }

    void Sound::Reset()
    {
        if (buffer != 0 && generation == AudioGeneration()) AudioDetail::Lib().alDeleteBuffers(1, &buffer);
        buffer = 0;
        if (AudioStarted())
        {
            // OpenAL keeps an error until it is read, so an old one is cleared first; otherwise
            // the check below could blame alGenBuffers for it.
            AudioDetail::Lib().alGetError();
            ALuint name = 0;
            AudioDetail::Lib().alGenBuffers(1, &name);
            if (AudioDetail::Lib().alGetError() == AL_NO_ERROR) buffer = name;
            generation = AudioGeneration();
        }
        Forget();
    }

    bool Sound::Reload(int flags)
    {
        // Has to come before Reset, which makes a buffer only once the audio has started. After
        // Reset the former contents are gone, even when the load then fails.
        if (!InitializeAudio()) return false;
        Reset();
        // A sound read from a stream takes the stream's path (and forgets it when it fails).
        const bool adopted = loadingstream && pathtext.empty() && !loadingstream->path.empty();
        if (adopted) SetPath(loadingstream->path, loadingstream->origin);
        if ((flags & LOAD_QUIET) == 0 && !pathtext.empty()) Print(u"Loading sound \"" + RelativePath(pathtext) + u"\"");
        auto stream = loadingstream;
        if (!stream) stream = ReadFile(pathtext, true);
        const bool loaded = stream && Load(stream, flags);
        // Only a path taken from the stream is cleared; one the sound had before stays, so it can
        // be loaded again.
        if (!loaded && adopted) SetPath(WString());
        return loaded;
    }

    bool Sound::Load(std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream) return false;
        // The stream need not be at 0, as a sound may lie inside a larger one. Each loader that
        // fails has moved the position, so the next gets it back from here.
        std::uint64_t start = stream->GetPosition();
        auto self = As<Sound>();
        for (const auto& loader : Core::GetSoundLoaders())
        {
            if (loader->Load(stream, self, flags))
            {
                this->loader = loader;
                return true;
            }
            stream->Seek(start);
        }
        // No half-filled sound: what a loader set before it failed goes.
        Forget();
        this->loader.reset();
        return false;
    }

    // Copies only samples still held in memory, into a buffer of its own. After a successful
    // Upload there are none, and path, length and format are not carried over.
    std::shared_ptr<Asset> Sound::Copy()
    {
        auto copy = std::make_shared<Sound>();
        if (samples)
        {
            copy->samples = CreateBuffer(samples->GetSize());
            copy->samples->PokeMem(0, samples->Data(), samples->GetSize());
        }
        return copy;
    }

    bool Sound::Upload()
    {
        ALenum alformat = 0;
        if (bitrate == 8 && channels == 1) alformat = AL_FORMAT_MONO8;
        else if (bitrate == 8 && channels == 2) alformat = AL_FORMAT_STEREO8;
        else if (bitrate == 16 && channels == 1) alformat = AL_FORMAT_MONO16;
        else if (bitrate == 16 && channels == 2) alformat = AL_FORMAT_STEREO16;
        const std::uint64_t bytes = samples ? samples->GetSize() : 0;
        // OpenAL takes sizes as int and whole frames only.
        const std::uint64_t frame = static_cast<std::uint64_t>(channels) * static_cast<std::uint64_t>(bitrate / 8);
        // The format test must come first: with 0 channels the frame size is 0, and the remainder
        // at the end would divide by zero. For 16-bit stereo a frame is 4 bytes, so 10 bytes leave
        // 2 over and are refused. No bytes at all pass and give an empty buffer.
        if (alformat == 0 || frequency <= 0 || buffer == 0 || generation != AudioGeneration() || bytes > 0x7fffffffu ||
            bytes % frame != 0)
        {
            Reset();
            return false;
        }
        AudioDetail::Lib().alGetError();
        AudioDetail::Lib().alBufferData(buffer, alformat, bytes ? samples->Data() : nullptr, static_cast<ALsizei>(bytes), frequency);
        if (AudioDetail::Lib().alGetError() != AL_NO_ERROR)
        {
            Reset();
            return false;
        }
        // alBufferData has made its own copy, so this one is no longer needed.
        samples.reset();
        return true;
    }

    std::uint32_t Sound::GetBuffer() const { return generation == AudioGeneration() ? buffer : 0; }

    float Sound::GetLength() const { return length; }

    std::shared_ptr<Speaker> Sound::Play()
    {
        // One speaker per sound, kept for the next call: playing again restarts it rather than
        // overlapping. If none could be made, the next call tries again.
        if (!playspeaker)
        {
            playspeaker = CreateSpeaker(nullptr);
            if (!playspeaker) return nullptr;
        }
        // Held here: the update may let go of the play speaker.
        auto speaker = playspeaker;
        speaker->SetSound(As<Sound>());
        speaker->Play();
        AddPlayedSound(speaker);
        UpdatePlayingSounds();
        return speaker;
    }

    // Compares identity, so a speaker the script created for the same sound does not release this
    // one.
    void Sound::ReleasePlaySpeaker(const Speaker& speaker)
    {
        if (playspeaker.get() == &speaker) playspeaker.reset();
    }

    namespace
    {
        const AssetKind& SoundKind()
        {
            static const AssetKind kind = [] {
                auto k = AssetKind::Of<Sound>(WString(u"sound"));
                // A function rather than a stored path, so the current directory is read when
                // asked for, not when the kind is first made.
                k.shownbase = [] { return CurrentDir(); };
                return k;
            }();
            return kind;
        }
    }

    std::shared_ptr<Sound> LoadSound(const WString& path, int flags)
    {
        if (path.empty() || !InitializeAudio()) return nullptr;
        return LoadAssetAs<Sound>(path, flags, SoundKind());
    }

    std::shared_ptr<Sound> LoadSound(std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream) return nullptr;
        auto sound = LoadAssetAs<Sound>(stream, flags, SoundKind());
        return sound;
    }

    // Takes its arguments like fread. With 10 bytes left, size 1 and count 64 read at most 10.
    std::size_t StreamReadCallback(void* destination, std::size_t size, std::size_t count, Stream* stream)
    {
        if (!stream || !destination || size == 0 || count == 0) return 0;
        std::uint64_t position = stream->GetPosition(), total = stream->GetSize();
        std::uint64_t left = total > position ? total - position : 0;
        std::uint64_t wanted = static_cast<std::uint64_t>(size) * count;
        // A product that wrapped does not divide back: 2^32 times 2^32 becomes 0 in 64 bits, and 0
        // / 2^32 is not 2^32.
        if (count != 0 && wanted / count != size) wanted = left; // overflow: as much as there is
        // The bytes read, also those of the last read: a decoder that stops at 0 gets them all.
        return static_cast<std::size_t>(stream->Read(destination, wanted < left ? wanted : left));
    }
}
