/*
 * Drives the engine's rendering thread from test cases and brings back what it did. Work goes in
 * as commands; answers return through a sync, through stepped frames, or through a promise filled
 * on the culling thread. The engine is set up once per process, and two listeners collect its
 * print and start events into lists shared by the tests. The list of a test's own lines is emptied
 * in SetUp, while the other two keep growing. The pixmap helpers make repeatable contents, upload
 * a private copy and compare results byte for byte.
 */
#include "RenderTestSupport.h"

#include <chrono>
#include <filesystem>
#include <future>

#include "Graphics/TextureFormat.h"

namespace KorvelundTest
{
    namespace
    {
        bool capturing = false;
        // Not cleared between tests, so a test can demand exactly one start event for the whole
        // process, whichever tests ran before it.
        std::vector<Event> startevents;
        bool OnStart(const Event& e, std::shared_ptr<Object>)
        {
            startevents.push_back(e);
            return false;
        }
        std::vector<std::string> printed, everything;
        bool OnPrint(const Event& e, std::shared_ptr<Object>)
        {
            everything.push_back(e.text.ToUtf8String());
            if (capturing) printed.push_back(e.text.ToUtf8String());
            return true;
        }

        // Initialised before the functions of this file can run, so the threading option is set
        // before SetUpTestSuite asks for the engine.
        const bool mode = [] {
            if (const char* s = std::getenv("KORVELUND_TEST_SINGLETHREADED"); s && std::strcmp(s, "1") == 0)
                Core::GameEngine::Options().multithreaded = false;
            // The last argument 0 keeps a value already in the environment, so a run can still
            // choose another driver.
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
            return true;
        }();
    }

    void RenderTest::SetUpTestSuite()
    {
        // The shipped data is the current folder: the first frame loads the renderer's default
        // materials' families from it.
        static const bool indata = [] {
            std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
            return true;
        }();
        (void)indata;
        Core::GameEngine::Get();
        // The suite set-up runs again for each fixture class built on this one; a second
        // registration would collect each line twice.
        static bool listening = false;
        if (!listening)
        {
            ListenEvent(EVENT_PRINT, nullptr, &OnPrint);
            ListenEvent(EVENT_STARTRENDERER, nullptr, &OnStart);
        }
        listening = true;
    }

    void RenderTest::SetUp()
    {
        printed.clear();
        capturing = true;
        // Whatever earlier tests left is handed back first.
        Step(2);
        // Capturing is already on during the two steps, so lines from earlier tests' leftovers are
        // dropped here.
        printed.clear();
    }

    void RenderTest::TearDown()
    {
        Step(2);
        capturing = false;
    }

    void RenderTest::OnRenderThread(std::function<void()> f)
    {
        Manager().AddCommand(std::move(f));
        Manager().Sync();
    }

    void RenderTest::Step(int n)
    {
        for (int i = 0; i < n; ++i) Render::StepFrame();
    }

    bool RenderTest::OnCulling(std::function<bool()> check)
    {
        // Shared, because std::function needs a copyable callable and the check may still run
        // after this function has given up waiting.
        auto answer = std::make_shared<std::promise<bool>>();
        auto result = answer->get_future();
        Queue([answer, check] {
            // Added from the rendering thread, so culling commands issued by rendering commands
            // queued earlier go in first.
            Render::RenderingThreadManager::Instance()->AddCullingCommand([answer, check] { answer->set_value(check()); });
        });
        // Waits up to 300 times 10 ms, about three seconds plus the time of the frames.
        for (int i = 0; i < 300; ++i)
        {
            Step();
            if (result.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return result.get();
        }
        return false;
    }

    std::vector<std::string>& RenderTest::Printed() { return printed; }
    std::vector<std::string>& RenderTest::PrintedSinceStart() { return everything; }
    const std::vector<Event>& RenderTest::StartEvents() { return startevents; }

    bool RenderTest::PrintedContains(const std::string& part)
    {
        for (auto& line : printed)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    bool RenderTest::GLStarted()
    {
        return Ask<bool>([] { return Render::RenderingThreadManager::Instance()->GetDevice() != nullptr; });
    }

    std::shared_ptr<Pixmap> RenderTest::Pattern(int width, int height, int format, unsigned seed)
    {
        auto p = CreatePixmap(width, height, format);
        if (!p) return p;
        std::uint8_t* d = p->pixels->Data();
        // The unsigned arithmetic wraps, so a seed gives the same bytes on each run. The format is
        // not considered: float formats may receive NaN patterns, which callers replace.
        std::uint32_t x = seed * 2654435761u + 12345u;
        for (std::uint64_t i = 0; i < p->pixels->GetSize(); ++i)
        {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            d[i] = static_cast<std::uint8_t>(x >> 7);
        }
        return p;
    }

    std::shared_ptr<Buffer> RenderTest::Copy(const std::shared_ptr<Pixmap>& pixmap)
    {
        // A separate buffer lets a test alter its pixmap after Upload while the upload command is
        // still queued.
        auto b = CreateBuffer(pixmap->pixels->GetSize());
        std::memcpy(b->Data(), pixmap->pixels->Data(), pixmap->pixels->GetSize());
        return b;
    }

    std::shared_ptr<Render::RenderTexture> RenderTest::Upload(const std::shared_ptr<Pixmap>& pixmap, int type, int samples)
    {
        auto t = std::make_shared<Render::RenderTexture>();
        const int w = pixmap->size.x, h = pixmap->size.y, f = pixmap->format;
        auto pixels = Copy(pixmap);
        Queue([t, type, f, w, h, samples] { t->Initialize(type, f, w, h, 1, samples, false, 0, 0, -1); });
        // OpenGL has no pixel upload for multisampled textures, so these get storage alone.
        if (!samples) Queue([t, pixels] { t->SetPixels(pixels, 0, 0); });
        return t;
    }

    bool RenderTest::SameBytes(const std::shared_ptr<Pixmap>& a, const std::shared_ptr<Pixmap>& b)
    {
        // A failed readback gives null and counts as different, even against another null.
        if (!a || !b || !a->pixels || !b->pixels) return false;
        if (a->size != b->size || a->format != b->format) return false;
        if (a->pixels->GetSize() != b->pixels->GetSize()) return false;
        return std::memcmp(a->pixels->Data(), b->pixels->Data(), a->pixels->GetSize()) == 0;
    }
}
