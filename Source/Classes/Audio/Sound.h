// A piece of audio: decoded PCM samples uploaded into one OpenAL buffer, with its channel
// count, rate, sample size and length. Loaded by path through the asset cache or from a
// stream; the sound loaders fill the sample fields and call Upload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Assets/Asset.h"

struct lua_State;

namespace Korvelund
{
    class Buffer;
    class Speaker;
    class Stream;

    enum SoundFormat : int
    {
        SOUND_MONO8 = 1,
        SOUND_STEREO8 = 2,
        SOUND_MONO16 = 3,
        SOUND_STEREO16 = 4,
        SOUND_MONO32 = 7,
        SOUND_STEREO32 = 8,
    };

    class Sound : public Asset
    {
    public:
        Sound();

        // The Asset table plus "length", "channels", "frequency" and "bitrate".
        Lua::Table debug(Lua::ThisState ts) const override;
        ~Sound() override;
        // A new empty OpenAL buffer; the samples and their description are dropped.
        void Reset() override;
        // From the loading stream, else from the path.
        bool Reload(int flags) override;
        // Offers the stream to the sound loaders in order, putting it back after each refusal.
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // A new sound with a copy of the samples not yet uploaded (none after a load).
        std::shared_ptr<Asset> Copy() override;

        // Hands the samples to OpenAL (8 or 16 bits, 1 or 2 channels) and releases them. On a
        // refused layout or an OpenAL error the sound is reset and the answer is false.
        virtual bool Upload();
        virtual std::uint32_t GetBuffer() const;
        virtual float GetLength() const;
        // Plays the sound once on its one-shot speaker; null without audio.
        virtual std::shared_ptr<Speaker> Play();

        // The one-shot speaker, while it plays.
        const std::shared_ptr<Speaker>& GetPlaySpeaker() const { return playspeaker; }
        // Lets go of the one-shot speaker when it is that one.
        void ReleasePlaySpeaker(const Speaker& speaker);

        // "Sound", LoadSound and the SOUND_ constants.
        static void BindClass(lua_State* L);

        // Filled by a loader before Upload.
        std::shared_ptr<Buffer> samples;
        float length = 0.0f;
        int channels = 0;
        int format = 0;
        int frequency = 0;
        int bitrate = 0;

    private:
        // Clears the description a failed load may have left.
        void Forget();

        std::uint32_t buffer = 0;
        std::uint32_t generation = 0;
        std::shared_ptr<Speaker> playspeaker;
    };

    // By path through the asset cache: null for an empty path, without audio, for a path
    // cached as another kind, or when no loader reads the file ("Error: Failed to load sound"
    // unless LOAD_QUIET).
    std::shared_ptr<Sound> LoadSound(const WString& path, int flags = LOAD_DEFAULT);
    // From an open stream, outside the cache.
    std::shared_ptr<Sound> LoadSound(std::shared_ptr<Stream> stream, int flags = LOAD_DEFAULT);

    // A read callback for C decoders: up to size * count bytes from the stream; the bytes read,
    // 0 only when nothing was left.
    std::size_t StreamReadCallback(void* destination, std::size_t size, std::size_t count, Stream* stream);
}
