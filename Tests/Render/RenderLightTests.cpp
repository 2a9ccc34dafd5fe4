// Render lights on the driver: a directional light's cascades, a probe's cube maps, and the
// release of a removed light that still holds textures.
#include "RenderTestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Culling/CullingLight.h"
#include "Graphics/TextureFormat.h"
#include "Render/RenderLight.h"
#include "Render/RenderTexture.h"
#include "Render/RenderWorld.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    class RenderLightTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
            world = std::make_shared<Render::RenderWorld>();
            Queue([w = world] { w->Initialize(); });
            Step();
        }
        void TearDown() override
        {
            world.reset();
            RenderTest::TearDown();
        }

        std::shared_ptr<Render::RenderLight> Light(int type)
        {
            auto l = std::make_shared<Render::RenderLight>();
            Queue([l, w = world, type] { l->Initialize(w, type); });
            return l;
        }

        std::shared_ptr<Render::RenderWorld> world;
    };
}

TEST_F(RenderLightTest, CascadesKnowTheirDirectionalLight)
{
    auto sun = Light(6);
    auto a = Light(4), b = Light(4);
    Queue([sun, a, b] {
        sun->AddCascade(a);
        sun->AddCascade(b);
        // Neither nothing nor the light itself is a cascade.
        sun->AddCascade(nullptr);
        sun->AddCascade(sun);
    });
    Step();
    EXPECT_TRUE(Ask<bool>([sun, a, b] {
        return sun->cascades.size() == 2 && sun->cascades[0] == a && sun->cascades[1] == b && a->isCascade && b->isCascade &&
               !sun->isCascade;
    }));
    // The cascades' culling twins know the directional light's as their owner.
    auto suntwin = std::dynamic_pointer_cast<Culling::CullingLight>(sun->cullingNode);
    auto atwin = std::dynamic_pointer_cast<Culling::CullingLight>(a->cullingNode);
    ASSERT_TRUE(suntwin && atwin);
    EXPECT_TRUE(OnCulling([suntwin, atwin] { return atwin->ownerlight.lock() == suntwin && !suntwin->ownerlight.lock(); }));
    Queue([sun, a, b] {
        sun->Remove();
        a->Remove();
        b->Remove();
    });
    Step();
}

TEST_F(RenderLightTest, ARemovedProbeReleasesItsCubeMapsAtTheFramesEnd)
{
    auto probe = Light(1);
    auto specular = std::make_shared<Render::RenderTexture>();
    auto diffuse = std::make_shared<Render::RenderTexture>();
    Queue([specular, diffuse] {
        specular->Initialize(TEXTURE_CUBE, TEXTURE_RGBA, 8, 8, 1, 0, false, 0, 0, -1);
        diffuse->Initialize(TEXTURE_CUBE, TEXTURE_RGBA, 4, 4, 1, 0, false, 0, 0, -1);
    });
    Queue([probe, specular, diffuse] { probe->SetProbeTextures(specular, diffuse); });
    Step();
    EXPECT_TRUE(Ask<bool>([probe, specular, diffuse] {
        return probe->probeTexture1 == specular && probe->probeTexture2 == diffuse && specular->texture != 0;
    }));
    // The light holds the last references: its release at the frame's end lets the textures'
    // names go back while the release list is being emptied.
    Queue([probe] { probe->Remove(); });
    probe.reset();
    specular.reset();
    diffuse.reset();
    // A frame that never ends would hang the run: the watchdog ends it with a message.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread([finished] {
        for (int i = 0; i < 600 && !*finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (*finished) return;
        std::fprintf(stderr, "Failure: releasing a removed light that holds textures never finished\n");
        std::_Exit(1);
    }).detach();
    Step(2);
    *finished = true;
    EXPECT_TRUE(OnCulling([] { return true; }));
}

TEST_F(RenderLightTest, AProbeClearsToTransparentBlack)
{
    auto probe = Light(1), box = Light(4);
    Step();
    EXPECT_TRUE(Ask<bool>([probe, box] {
        return probe->clearColor == Vec4(0.0f, 0.0f, 0.0f, 0.0f) && box->clearColor == Vec4(0.0f, 0.0f, 1.0f, 1.0f);
    }));
    Queue([probe, box] {
        probe->Remove();
        box->Remove();
    });
    Step();
}
