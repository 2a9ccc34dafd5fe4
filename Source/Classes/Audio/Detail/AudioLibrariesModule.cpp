// The audio-libraries module's entry point: OpenAL's, vorbisfile's and mpg123's functions.
#include "Audio/Detail/AudioLibraries.h"
#include "Platform/EngineModule.h"

namespace Korvelund::AudioDetail
{
    namespace
    {
        // Filled by position like the stubs, in the order of AudioLibraries. The compiler catches
        // a misplaced entry only where the types differ: alSourcePlay and alSourceStop both take
        // one source, so swapping them would build and then stop sounds instead of starting them.
        // The program reads this table through the same struct, so after a change to it the module
        // and the program must be rebuilt together.
        const AudioLibraries table{
            &::alBufferData,
            &::alDeleteBuffers,
            &::alDeleteSources,
            &::alDistanceModel,
            &::alGenBuffers,
            &::alGenSources,
            &::alGetEnumValue,
            &::alGetError,
            &::alGetListenerfv,
            &::alGetProcAddress,
            &::alGetSourcef,
            &::alGetSourcei,
            &::alGetString,
            &::alListener3f,
            &::alListenerfv,
            &::alSource3f,
            &::alSource3i,
            &::alSourcePause,
            &::alSourcePlay,
            &::alSourceStop,
            &::alSourcef,
            &::alSourcei,
            &::alcCloseDevice,
            &::alcCreateContext,
            &::alcDestroyContext,
            &::alcGetError,
            &::alcGetIntegerv,
            &::alcGetProcAddress,
            &::alcGetString,
            &::alcIsExtensionPresent,
            &::alcMakeContextCurrent,
            &::alcOpenDevice,
            &::mpg123_close,
            &::mpg123_delete,
            &::mpg123_format,
            &::mpg123_format_none,
            &::mpg123_getformat,
            &::mpg123_init,
            &::mpg123_length,
            &::mpg123_new,
            &::mpg123_open_handle,
            &::mpg123_outblock,
            &::mpg123_param,
            &::mpg123_rates,
            &::mpg123_read,
            &::mpg123_replace_reader_handle,
            &::ov_clear,
            &::ov_info,
            &::ov_open_callbacks,
            &::ov_read,
        };
    }
}

// Outside the namespace, hence the full name. The word audio is the one LoadAudioLibraries asks
// for, and the table is local to this file, so the line has to stay here.
KORVELUND_ENGINE_MODULE(audio, Korvelund::AudioDetail::table)
