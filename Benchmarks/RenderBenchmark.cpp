// The rendering thread against bare peers on the same driver: texture uploads (RGBA8 and BC7)
// through Render::RenderTexture against a plain EGL context calling glTextureSubImage2D on a
// thread of its own, and commands through the rendering thread's queue against a plain
// std::function queue between two threads. Run with LIBGL_ALWAYS_SOFTWARE=1 (llvmpipe).
#include <benchmark/benchmark.h>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Graphics/TextureFormat.h"
#include "Render/Device.h"
#include "Render/FrameStep.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"
#include "PlainQueue.h"

using namespace Korvelund;
using KorvelundBenchmark::PlainQueueCommands;

namespace
{
    // Runs during static initialisation, before main and so before any GL or EGL call. The last
    // argument 0 means a value already set in the environment stays as it is.
    const bool software = [] { return setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0) == 0; }();

    Render::RenderingThreadManager& Manager()
    {
        Core::GameEngine::Get();
        return *Render::RenderingThreadManager::Get();
    }

    // Test data of the given size from a linear congruential generator with a fixed seed, so each
    // run uploads the same bytes. The top byte of x is taken because the low bits of such a
    // generator modulo 2^32 repeat quickly: the lowest one merely alternates.
    std::shared_ptr<Buffer> Bytes(std::uint64_t size, bool bc7)
    {
        auto b = CreateBuffer(size);
        std::uint32_t x = 12345;
        for (std::uint64_t i = 0; i < size; ++i)
        {
            x = x * 1664525u + 1013904223u;
            b->Data()[i] = static_cast<std::uint8_t>(x >> 24);
        }
        // BC7 reads a block's mode from the lowest set bit of its first byte. 0x40 has bit 6 as
        // its lowest, so every 16-byte block is in mode 6 and the random bytes after it still make
        // a decodable block.
        if (bc7)
            for (std::uint64_t i = 0; i < size; i += 16) b->Data()[i] = 0x40;
        return b;
    }

    // The peer: its own EGL context (surfaceless, or on the X display when one is set) on a
    // thread of its own, running whatever it is handed.
    class BareGL
    {
    public:
        BareGL()
            : worker([this] { Run(); })
        {
        }
        // The stop flag is set by a task on the worker itself, so the loop sees it right after
        // that task and returns. Only then can the join finish.
        ~BareGL()
        {
            Do([this] { stop = true; });
            worker.join();
        }
        bool ok = false;
        // Runs f on the worker and blocks until it has run, which is why callers may capture their
        // locals by reference. An exception thrown by f stays in the future and is not rethrown
        // here.
        void Do(std::function<void()> f)
        {
            std::packaged_task<void()> task(std::move(f));
            auto done = task.get_future();
            {
                std::lock_guard g(m);
                work.push_back(std::move(task));
            }
            cv.notify_one();
            done.wait();
        }

    private:
        // The context is made current on this thread, so the GL calls have to come through Do.
        // When EGL fails, ok stays false but the loop still serves tasks; otherwise the first Do
        // would wait for ever.
        void Run()
        {
            EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            EGLint major, minor;
            if (d != EGL_NO_DISPLAY && eglInitialize(d, &major, &minor) && eglBindAPI(EGL_OPENGL_API))
            {
                const EGLint ca[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
                EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, ca);
                ok = c != EGL_NO_CONTEXT && eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c);
            }
            for (;;)
            {
                std::packaged_task<void()> task;
                {
                    std::unique_lock lock(m);
                    cv.wait(lock, [&] { return !work.empty(); });
                    task = std::move(work.front());
                    work.pop_front();
                }
                // Runs with the lock released, so another thread can queue work meanwhile. Both
                // the write and the read of stop happen on this thread and need no lock.
                task();
                if (stop) return;
            }
        }
        std::mutex m;
        std::condition_variable cv;
        std::deque<std::packaged_task<void()>> work;
        bool stop = false;
        // Declared last because members are initialised in this order: the thread starts at once
        // and uses the mutex, the queue and both flags.
        std::thread worker;
    };

    BareGL& Peer()
    {
        static BareGL peer;
        peer.Do([] {}); // its start-up has run
        return peer;
    }

    struct Case
    {
        int format;
        int side;
        std::uint32_t glformat;
    };
    // Indexed by the benchmark's argument. RGBA8 takes 2048 * 2048 * 4 bytes and BC7 takes 1024 *
    // 1024 blocks of 16 bytes, so both cases move 16777216 bytes.
    const Case Cases[] = {{TEXTURE_RGBA, 2048, GL_RGBA8}, {TEXTURE_BC7, 4096, GL_COMPRESSED_RGBA_BPTC_UNORM}};

    void EngineUpload(benchmark::State& state)
    {
        const Case c = Cases[state.range(0)];
        auto& m = Manager();
        const std::uint64_t size = GetImageDataSize(c.side, c.side, 1, c.format);
        auto pixels = Bytes(size, c.format == TEXTURE_BC7);
        auto t = std::make_shared<Render::RenderTexture>();
        // Creation is queued and waited for before the loop, which keeps it out of the measured
        // time. The commands hold t by value, so the texture lives until they have run.
        m.AddCommand([t, c] { t->Initialize(1, c.format, c.side, c.side, 1, 0, false, 0, 1, -1); });
        m.Sync();
        for (auto _ : state)
        {
            m.AddCommand([t, pixels] { t->SetPixels(pixels, 0, 0); });
            // Queued behind the upload so that the Sync below covers the device's finish too, as
            // the peer's time covers its glFinish.
            m.AddCommand([] { Render::RenderingThreadManager::Instance()->GetDevice()->Finish(); });
            m.Sync();
        }
        Render::StepFrame();
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    }

    void BareUpload(benchmark::State& state)
    {
        const Case c = Cases[state.range(0)];
        auto& peer = Peer();
        // Peer has already waited for one task, so the worker's EGL start-up is over and ok has
        // its final value.
        if (!peer.ok)
        {
            state.SkipWithError("no EGL context for the peer");
            return;
        }
        const std::uint64_t size = GetImageDataSize(c.side, c.side, 1, c.format);
        auto pixels = Bytes(size, c.format == TEXTURE_BC7);
        GLuint name = 0;
        // Immutable storage is allocated once, so the loop measures the copy into an existing
        // texture. The unpack alignment is context state and holds for the later uploads.
        peer.Do([&] {
            glCreateTextures(GL_TEXTURE_2D, 1, &name);
            glTextureStorage2D(name, 1, c.glformat, c.side, c.side);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        });
        for (auto _ : state)
        {
            peer.Do([&] {
                if (c.format == TEXTURE_BC7)
                    glCompressedTextureSubImage2D(name, 0, 0, 0, c.side, c.side, c.glformat, static_cast<GLsizei>(size),
                                                  pixels->Data());
                else
                    glTextureSubImage2D(name, 0, 0, 0, c.side, c.side, GL_RGBA, GL_UNSIGNED_BYTE, pixels->Data());
                // GL may return from an upload before the work is done; this makes each pass wait
                // for it.
                glFinish();
            });
        }
        peer.Do([&] { glDeleteTextures(1, &name); });
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    }

    // The rendering thread's queue as the measurement sees a queue.
    struct RenderingQueue
    {
        Render::RenderingThreadManager& m;
        void Add(Core::Command c) { m.AddCommand(std::move(c)); }
        void Submit() { m.Submit(); }
    };

    void RenderingThreadCommands(benchmark::State& state)
    {
        auto& m = Manager();
        // Work queued earlier is drained first, so it does not run inside the measurement.
        m.Sync();
        RenderingQueue q{m};
        KorvelundBenchmark::MeasureCommands(state, q);
        m.Sync();
        Render::StepFrame();
    }

}

// Argument 0: 2048² RGBA8 (16 MiB); 1: 4096² BC7 (16 MiB).
BENCHMARK(EngineUpload)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BareUpload)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// Real time is used because the commands run on another thread, whose work the CPU time of the
// benchmark's own thread would leave out.
BENCHMARK(RenderingThreadCommands)->Arg(1000)->Arg(10000)->UseRealTime();
BENCHMARK(PlainQueueCommands)->Arg(1000)->Arg(10000)->UseRealTime();

BENCHMARK_MAIN();
