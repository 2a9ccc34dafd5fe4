// Decoding a 3-minute stereo Ogg Vorbis and MP3 file into a sound (LoadSound, unmanaged)
// against oggdec and mpg123 -w decoding the same file, run as programs writing to /dev/null.
// The files are made at start with sox, oggenc and lame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Audio/AudioDevice.h"
#include "Audio/Sound.h"
#include "Engine/GameEngine.h"

using namespace Korvelund;

namespace
{
    const std::string& Folder()
    {
        static const std::string folder = [] {
            Core::GameEngine::Get();
            AudioOptions options;
            options.output = AudioOutput::Loopback;
            SetAudioOptions(options);
            InitializeAudio();
            char pattern[] = "/tmp/korvelund-soundbench-XXXXXX";
            const char* made = mkdtemp(pattern);
            std::string f = made ? made : "/tmp";
            const std::string make = "cd " + f +
                                     " && sox -n -r 44100 -c 2 -b 16 music.wav synth 180 pinknoise sine 330 gain -8 "
                                     "&& oggenc -Q -q 5 -o music.ogg music.wav && lame --quiet -V 2 music.wav music.mp3";
            if (std::system(make.c_str()) != 0) std::fprintf(stderr, "sound files could not be made\n");
            return f;
        }();
        return folder;
    }

    void Engine(benchmark::State& state, const char* file)
    {
        const WString path(Folder() + "/" + file);
        double seconds = 0;
        for (auto _ : state)
        {
            auto sound = LoadSound(path, LOAD_UNMANAGED | LOAD_QUIET);
            if (!sound)
            {
                state.SkipWithError("the file did not load");
                return;
            }
            seconds = sound->GetLength();
        }
        state.counters["audio_s"] = seconds;
    }

    void Program(benchmark::State& state, const char* command, const char* file)
    {
        const std::string line = std::string(command) + " " + Folder() + "/" + file + " >/dev/null 2>&1";
        for (auto _ : state)
            if (std::system(line.c_str()) != 0)
            {
                state.SkipWithError("the program failed");
                return;
            }
    }
}

BENCHMARK_CAPTURE(Engine, Ogg, "music.ogg")->Name("Decode/Ogg/Engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Program, Ogg, "oggdec -Q -o /dev/null", "music.ogg")->Name("Decode/Ogg/oggdec")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Engine, Mp3, "music.mp3")->Name("Decode/Mp3/Engine")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Program, Mp3, "mpg123 -q -w /dev/null", "music.mp3")->Name("Decode/Mp3/mpg123")->Unit(benchmark::kMillisecond)->UseRealTime();
int main(int argc, char** argv)
{
    Folder(); // the files are made before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // 37 MB of sound files, in the folder made for them (never the fallback /tmp).
    if (Folder().starts_with("/tmp/korvelund-soundbench-")) std::filesystem::remove_all(Folder());
    return 0;
}
