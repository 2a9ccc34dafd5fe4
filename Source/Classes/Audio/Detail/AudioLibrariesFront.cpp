// The audio-libraries module, loaded by the first device opened or sound decoded.
#include <atomic>
#include <string>
#include <type_traits>

#include "Audio/Detail/AudioLibraries.h"
#include "Core/Failure.h"
#include "Platform/EngineModule.h"

namespace Korvelund::AudioDetail
{
    namespace
    {
        // Left undefined on purpose of the specialisations below: a table member that is not a
        // plain function pointer stops the build here.
        template <class F> struct Stub;
        // Takes the result and parameter types apart from the pointer type, so Call has exactly
        // the signature of the function it stands in for and fits the table without a cast.
        template <class R, class... A> struct Stub<R (*)(A...)>
        {
            static R Call(A...)
            {
                // A void function gets an empty body; the others return zero or null. alGetError
                // thus gives AL_NO_ERROR, and variables passed by pointer stay as they were: in
                // Sound::Reset the buffer name keeps its 0.
                if constexpr (!std::is_void_v<R>) return R{};
            }
        };
        // Since C++17 noexcept is part of a function's type, so functions whose headers declare
        // them noexcept do not match the specialisation above.
        template <class R, class... A> struct Stub<R (*)(A...) noexcept>
        {
            static R Call(A...) noexcept
            {
                if constexpr (!std::is_void_v<R>) return R{};
            }
        };

        // Filled by position, in the order of the members of AudioLibraries. A function added to
        // the struct needs a line here as well: a missing last entry would be a null pointer, and
        // calling it through Lib() would crash.
        const AudioLibraries stubs{
            Stub<decltype(&::alBufferData)>::Call,
            Stub<decltype(&::alDeleteBuffers)>::Call,
            Stub<decltype(&::alDeleteSources)>::Call,
            Stub<decltype(&::alDistanceModel)>::Call,
            Stub<decltype(&::alGenBuffers)>::Call,
            Stub<decltype(&::alGenSources)>::Call,
            Stub<decltype(&::alGetEnumValue)>::Call,
            Stub<decltype(&::alGetError)>::Call,
            Stub<decltype(&::alGetListenerfv)>::Call,
            Stub<decltype(&::alGetProcAddress)>::Call,
            Stub<decltype(&::alGetSourcef)>::Call,
            Stub<decltype(&::alGetSourcei)>::Call,
            Stub<decltype(&::alGetString)>::Call,
            Stub<decltype(&::alListener3f)>::Call,
            Stub<decltype(&::alListenerfv)>::Call,
            Stub<decltype(&::alSource3f)>::Call,
            Stub<decltype(&::alSource3i)>::Call,
            Stub<decltype(&::alSourcePause)>::Call,
            Stub<decltype(&::alSourcePlay)>::Call,
            Stub<decltype(&::alSourceStop)>::Call,
            Stub<decltype(&::alSourcef)>::Call,
            Stub<decltype(&::alSourcei)>::Call,
            Stub<decltype(&::alcCloseDevice)>::Call,
            Stub<decltype(&::alcCreateContext)>::Call,
            Stub<decltype(&::alcDestroyContext)>::Call,
            Stub<decltype(&::alcGetError)>::Call,
            Stub<decltype(&::alcGetIntegerv)>::Call,
            Stub<decltype(&::alcGetProcAddress)>::Call,
            Stub<decltype(&::alcGetString)>::Call,
            Stub<decltype(&::alcIsExtensionPresent)>::Call,
            Stub<decltype(&::alcMakeContextCurrent)>::Call,
            Stub<decltype(&::alcOpenDevice)>::Call,
            Stub<decltype(&::mpg123_close)>::Call,
            Stub<decltype(&::mpg123_delete)>::Call,
            Stub<decltype(&::mpg123_format)>::Call,
            Stub<decltype(&::mpg123_format_none)>::Call,
            Stub<decltype(&::mpg123_getformat)>::Call,
            Stub<decltype(&::mpg123_init)>::Call,
            Stub<decltype(&::mpg123_length)>::Call,
            Stub<decltype(&::mpg123_new)>::Call,
            Stub<decltype(&::mpg123_open_handle)>::Call,
            Stub<decltype(&::mpg123_outblock)>::Call,
            Stub<decltype(&::mpg123_param)>::Call,
            Stub<decltype(&::mpg123_rates)>::Call,
            Stub<decltype(&::mpg123_read)>::Call,
            Stub<decltype(&::mpg123_replace_reader_handle)>::Call,
            Stub<decltype(&::ov_clear)>::Call,
            Stub<decltype(&::ov_info)>::Call,
            Stub<decltype(&::ov_open_callbacks)>::Call,
            Stub<decltype(&::ov_read)>::Call,
        };

        // Never null: it starts at the stubs and is replaced only by a table that was really
        // loaded, so Lib() needs no check.
        std::atomic<const AudioLibraries*> current{&stubs};
    }

    const AudioLibraries* LoadAudioLibraries()
    {
        // The static runs the lambda once, and other threads arriving meanwhile wait for it. A
        // failure is kept too: later calls return null without another attempt or another message.
        static const AudioLibraries* const loaded = [] {
            std::string error;
            const auto* table = Platform::EngineModuleTable<AudioLibraries>("audio", error);
            // Release here pairs with acquire in Lib(), so a thread that sees the new pointer also
            // sees the table's contents.
            if (table)
                current.store(table, std::memory_order_release);
            else
                Detail::Report("Error: Sound is not available: " + error);
            return table;
        }();
        return loaded;
    }

    // Reads the pointer afresh on each call. A reference kept from before the load would go on
    // naming the stubs.
    const AudioLibraries& Lib() { return *current.load(std::memory_order_acquire); }
}
