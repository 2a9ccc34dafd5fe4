// The engine's rendering thread for tests: commands run there and their answers come back;
// frames are stepped as the world will step them. KORVELUND_TEST_SINGLETHREADED=1 in the
// environment runs the same tests with the engine's multithreading off.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Events/Event.h"
#include "Graphics/Pixmap.h"
#include "Render/FrameCapture.h"
#include "Render/FrameStep.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderContext.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"

namespace KorvelundTest
{
    using namespace Korvelund;

    // Collects the captures handed to it by the frame step.
    class CaptureSink : public Object, public Render::CaptureTarget
    {
    public:
        void ReceiveCapture(const FrameCapture& capture) override { captures.push_back(capture); }
        std::vector<FrameCapture> captures;
    };

    class RenderTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite();
        void SetUp() override;
        void TearDown() override;

        static Render::RenderingThreadManager& Manager() { return *Render::RenderingThreadManager::Get(); }
        // Queues the call and waits until the rendering thread ran it.
        static void OnRenderThread(std::function<void()> f);
        template <class T> static T Ask(std::function<T()> f)
        {
            T out{};
            OnRenderThread([&] { out = f(); });
            return out;
        }
        static void Queue(std::function<void()> f) { Manager().AddCommand(std::move(f)); }
        // Steps the main thread's frame n times.
        static void Step(int n = 1);
        // Runs the check on the culling thread after everything queued for it so far; false
        // when it fails or never ran.
        static bool OnCulling(std::function<bool()> check);
        // The lines printed since SetUp.
        static std::vector<std::string>& Printed();
        static std::vector<std::string>& PrintedSinceStart();
        // The EVENT_STARTRENDERER events the frames handed back.
        static const std::vector<Event>& StartEvents();
        static bool PrintedContains(const std::string& part);
        static bool GLStarted();

        // A pixmap of the size and format filled with a repeatable pattern.
        static std::shared_ptr<Pixmap> Pattern(int width, int height, int format, unsigned seed = 1);
        static std::shared_ptr<Buffer> Copy(const std::shared_ptr<Pixmap>& pixmap);
        // A render texture initialised with the arguments and level 0 uploaded from the pixmap.
        static std::shared_ptr<Render::RenderTexture> Upload(const std::shared_ptr<Pixmap>& pixmap, int type = 1,
                                                             int samples = 0);
        static bool SameBytes(const std::shared_ptr<Pixmap>& a, const std::shared_ptr<Pixmap>& b);
    };
}
