// Shared set-up of the fuzz targets: no dialogs, a quiet engine, the input as a stream, and a
// check that aborts with a message so that libFuzzer records the input.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <stdexcept>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Files/BufferStream.h"
#include "Render/FrameStep.h"

#define FUZZ_CHECK(condition)                                                                    \
    do                                                                                           \
    {                                                                                            \
        if (!(condition))                                                                        \
        {                                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

namespace KorvelundFuzz
{
    // Starts the engine once, with dialogs disabled.
    inline void Start()
    {
        setenv("KORVELUND_NO_DIALOGS", "1", 1);
        Korvelund::Core::GameEngine::Get();
    }

    // A folder of this process's own for files a target writes, removed at exit.
    inline const std::string& ScratchFolder()
    {
        static const struct Folder
        {
            std::string path;
            Folder()
            {
                char pattern[] = "/tmp/korvelund-fuzz-XXXXXX";
                if (!mkdtemp(pattern)) std::abort();
                path = pattern;
            }
            ~Folder()
            {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        } folder;
        return folder.path;
    }

    // The input as a stream over a copy of its bytes.
    inline std::shared_ptr<Korvelund::BufferStream> StreamOf(const std::uint8_t* data, std::size_t size)
    {
        auto buffer = Korvelund::CreateBuffer(size);
        if (size) buffer->PokeMem(0, data, size);
        return Korvelund::CreateBufferStream(buffer);
    }

    // Runs the body; a documented misuse error (std::runtime_error) is fine, anything else
    // that escapes aborts. Then a frame, as the event pump steps one when work waits: what the
    // input queued for the rendering thread (textures, materials, atlases) reaches it and lets
    // go of its data, else every input's commands stay queued. Targets that queue nothing
    // start no rendering thread.
    template <class F>
    void Guard(F&& body)
    {
        try
        {
            body();
        }
        catch (const std::runtime_error&)
        {
        }
        if (Korvelund::Render::FrameStepPending()) Korvelund::Render::StepFrame();
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KorvelundFuzz::Start();
    return 0;
}
