// The OpenAL, vorbisfile and mpg123 functions the audio code calls, from the audio-libraries
// module (libkorvelund-audio.so), loaded by the first sound device opened or sound decoded: a
// program without sound never loads those libraries.
#pragma once
#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include "Audio/Detail/OpenAL.h"

namespace Korvelund::AudioDetail
{
    struct AudioLibraries
    {
        decltype(&::alBufferData) alBufferData;
        decltype(&::alDeleteBuffers) alDeleteBuffers;
        decltype(&::alDeleteSources) alDeleteSources;
        decltype(&::alDistanceModel) alDistanceModel;
        decltype(&::alGenBuffers) alGenBuffers;
        decltype(&::alGenSources) alGenSources;
        decltype(&::alGetEnumValue) alGetEnumValue;
        decltype(&::alGetError) alGetError;
        decltype(&::alGetListenerfv) alGetListenerfv;
        decltype(&::alGetProcAddress) alGetProcAddress;
        decltype(&::alGetSourcef) alGetSourcef;
        decltype(&::alGetSourcei) alGetSourcei;
        decltype(&::alGetString) alGetString;
        decltype(&::alListener3f) alListener3f;
        decltype(&::alListenerfv) alListenerfv;
        decltype(&::alSource3f) alSource3f;
        decltype(&::alSource3i) alSource3i;
        decltype(&::alSourcePause) alSourcePause;
        decltype(&::alSourcePlay) alSourcePlay;
        decltype(&::alSourceStop) alSourceStop;
        decltype(&::alSourcef) alSourcef;
        decltype(&::alSourcei) alSourcei;
        decltype(&::alcCloseDevice) alcCloseDevice;
        decltype(&::alcCreateContext) alcCreateContext;
        decltype(&::alcDestroyContext) alcDestroyContext;
        decltype(&::alcGetError) alcGetError;
        decltype(&::alcGetIntegerv) alcGetIntegerv;
        decltype(&::alcGetProcAddress) alcGetProcAddress;
        decltype(&::alcGetString) alcGetString;
        decltype(&::alcIsExtensionPresent) alcIsExtensionPresent;
        decltype(&::alcMakeContextCurrent) alcMakeContextCurrent;
        decltype(&::alcOpenDevice) alcOpenDevice;
        decltype(&::mpg123_close) mpg123_close;
        decltype(&::mpg123_delete) mpg123_delete;
        decltype(&::mpg123_format) mpg123_format;
        decltype(&::mpg123_format_none) mpg123_format_none;
        decltype(&::mpg123_getformat) mpg123_getformat;
        decltype(&::mpg123_init) mpg123_init;
        decltype(&::mpg123_length) mpg123_length;
        decltype(&::mpg123_new) mpg123_new;
        decltype(&::mpg123_open_handle) mpg123_open_handle;
        decltype(&::mpg123_outblock) mpg123_outblock;
        decltype(&::mpg123_param) mpg123_param;
        decltype(&::mpg123_rates) mpg123_rates;
        decltype(&::mpg123_read) mpg123_read;
        decltype(&::mpg123_replace_reader_handle) mpg123_replace_reader_handle;
        decltype(&::ov_clear) ov_clear;
        decltype(&::ov_info) ov_info;
        decltype(&::ov_open_callbacks) ov_open_callbacks;
        decltype(&::ov_read) ov_read;
    };

    // The module's table; null when it cannot be loaded (an "Error: " line the first time).
    const AudioLibraries* LoadAudioLibraries();
    // The table once LoadAudioLibraries succeeded; before, or without the module, functions that
    // do nothing and give zero values, so that a path that skipped the check fails cleanly.
    const AudioLibraries& Lib();
}
