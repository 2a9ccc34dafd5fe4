// The world's passes over its light list with real lights: shadow refreshes around moved
// casters, the shadow quality, tessellation and light quality.
#include "LightTestSupport.h"
#include "Render/RenderWorld.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    class ShadowBox : public TestBox
    {
    public:
        ShadowBox() { selfrenderable = true; }
    };

    class LightPasses : public LightFixture
    {
    protected:
        std::shared_ptr<PointLight> Point(const Vec3& at, float range)
        {
            // The range is fixed at creation and the position set before the octree update, so a
            // test gets the light already filed where it stands.
            auto light = CreatePointLight(world, range);
            light->SetPosition(at, true);
            world->UpdateOctree();
            return light;
        }
        // The count is a running total, so tests take a value first and compare differences.
        // Syncing comes before the read, or the mirror could still lag behind the world.
        static int Refreshes(const std::shared_ptr<Light>& l)
        {
            SyncRender();
            return Mirror(l).refreshes;
        }
    };
}

TEST_F(LightPasses, AMovedCasterRefreshesOnlyTheLightsThatReachIt)
{
    // The box will stand 10 units below this light, within its range of 12, and 80 units from the
    // other, far beyond its 10. The one-unit move changes the near distance only to about 10.05.
    auto near = Point(Vec3(100, 100, 110), 12.0f);
    auto far = Point(Vec3(100, 100, 180), 10.0f);
    auto e = Make<ShadowBox>(world, Vec3(100, 100, 100));
    e->SetShadows(true);
    world->UpdateOctree();
    world->UpdatePendingBounds();
    // Taken after the box's own arrival is processed, so only the move below counts.
    const int nearbefore = Refreshes(near), farbefore = Refreshes(far);

    e->SetPosition(Vec3(101, 100, 100), true);
    world->UpdateOctree();
    world->UpdatePendingBounds();
    EXPECT_EQ(Refreshes(near), nearbefore + 1);
    EXPECT_EQ(Refreshes(far), farbefore);
}

TEST_F(LightPasses, ShadowQualitySendsEachLightsSizeAtTheNewQuality)
{
    auto light = Point(Vec3(0, 0, 0), 5.0f);
    Sent(light);
    world->SetShadowQuality(0.5f);
    auto calls = Sent(light);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetShadowmapSize(512)"), 1);
    EXPECT_EQ(Mirror(light).shadowMapSize.x, 512);
    world->SetShadowQuality(2.0f);
    calls = Sent(light);
    // Size follows quality linearly: 1024 x 0.5 = 512 and 1024 x 2 = 2048.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetShadowmapSize(2048)"), 1);
}

TEST_F(LightPasses, TessellationAndLightQualityRefreshTheLights)
{
    auto caster = Point(Vec3(0, 0, 0), 5.0f);
    auto plain = Point(Vec3(50, 0, 0), 5.0f);
    plain->SetShadows(false);
    const int c0 = Refreshes(caster), p0 = Refreshes(plain);
    world->SetTessellation(2.0f);
    EXPECT_EQ(Refreshes(caster), c0 + 1);
    EXPECT_EQ(Refreshes(plain), p0 + 1);
    // Picks a value that differs from the current one, whatever it is.
    world->SetLightQuality(world->lightquality == 2 ? 0 : 2);
    EXPECT_EQ(Refreshes(caster), c0 + 2);
    // Still only the tessellation's refresh: light quality adds none for a light without shadows.
    EXPECT_EQ(Refreshes(plain), p0 + 1);
}
