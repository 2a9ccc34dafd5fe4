// The world's frame passes: shadows of local lights around moved shadow casters, the release
// set and the cameras' 3D interfaces.
#include <cmath>

#include "GUI/Interface.h"
#include "GUI/Widget.h"
#include "Graphics/Framebuffer.h"
#include "SceneTestSupport.h"
#include "GUI/InterfaceCamera.h"
#include "World/WorldLight.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // A light of a kind and range that counts its refreshes; its bounds are the cube around its
    // range (directional: everything).
    class CountingLight : public TestLight, public WorldLight
    {
    public:
        int type = 5;
        float range = 10.0f;
        int refreshes = 0;

        int GetShadowmapSize() const override { return 1024; }
        void SendShadowmapSize(int) override {}
        bool CastsShadows() const override { return true; }
        int GetLightType() const override { return type; }
        // A sphere counts as met when its centre is nearer than both radii together. With the
        // default range of 10, a caster 10 units away is met as soon as its own radius is above 0.
        bool IntersectsSphere(const Vec3& centre, float radius) const override
        {
            // Type 6 answers yes to every sphere, so a zero count on such a light cannot come from
            // this test.
            return type == 6 || (GetPosition(true) - centre).Length() < radius + range;
        }
        void RefreshCulling() override { ++refreshes; }
        void UpdateBounds(int kinds) override
        {
            const float r = type == 6 ? 5000.0f : range;
            if (kinds & BOUNDS_LOCAL) localbounds = Aabb(Vec3(-r), Vec3(r));
            // The local bit is masked off so that the base call cannot replace the cube set above;
            // the other kinds are left to it.
            Entity::UpdateBounds(kinds & ~BOUNDS_LOCAL);
        }
    };

    // Draws a unit box and casts shadows.
    class ShadowBox : public TestBox
    {
    public:
        ShadowBox() { selfrenderable = true; }
    };

    class Maintenance : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();

        // Type and range are set before the bounds are built, because the cube is derived from
        // them. The light is added to the world's list by hand, and that list does not keep it
        // alive.
        std::shared_ptr<CountingLight> Light(const Vec3& at, int type, float range = 10.0f)
        {
            auto light = std::make_shared<CountingLight>();
            light->type = type;
            light->range = range;
            light->AddToWorld(world, std::make_shared<Render::RenderNode>());
            light->SetPosition(at, true);
            light->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            world->UpdateOctree();
            world->lights.push_back(light);
            lights.push_back(light);
            return light;
        }

        // Owns the lights for the whole test, also past the loop pass or block that made them, and
        // gives Caster the counts to reset.
        std::vector<std::shared_ptr<CountingLight>> lights;

        // Placed, with the refreshes of its first appearance done and the counts at 0.
        std::shared_ptr<ShadowBox> Caster(const Vec3& at)
        {
            // Lights whose counts should start at 0 have to exist before this call. Appearing can
            // itself record a shadow move, so the bounds pass runs here first and the counts are
            // cleared after it.
            auto e = Make<ShadowBox>(world, at);
            e->SetShadows(true);
            world->UpdateOctree();
            world->UpdatePendingBounds();
            for (auto& light : lights) light->refreshes = 0;
            return e;
        }

        // Places the entity but leaves the bounds pass to the test, which can then look at the
        // recorded move or change the entity before the lights are refreshed.
        void Move(const std::shared_ptr<Entity>& e, const Vec3& to)
        {
            e->SetPosition(to, true);
            world->UpdateOctree();
        }
    };

    class CountingWidget : public Widget
    {
    public:
        int rebuilds = 0;
        void UpdateBlockObjects() override { ++rebuilds; }
    };

    class CountingInterface : public Interface
    {
    public:
        // The 3D form.
        CountingInterface() { threed = true; }
        int draws = 0;
        void Draw() override { ++draws; }
        // Marks a widget as waiting for its rebuild. The camera keeps a pending set of its own, so
        // a test has to enter the interface there as well.
        void Pend(const std::shared_ptr<Widget>& w) { pendingdraw.insert(w); }
        bool Pending() const { return !pendingdraw.empty(); }
    };

    class TestCamera : public InterfaceCamera
    {
    public:
        bool target = false;
        iVec2 targetsize;
        // The size is written only when there is a target; on false the caller's value stays as it
        // was.
        bool GetRenderTargetSize(iVec2& size) const override
        {
            if (target) size = targetsize;
            return target;
        }
        std::shared_ptr<Camera> GetTileCamera() override { return nullptr; }
    };

    class SizedFramebuffer : public Framebuffer
    {
    public:
        iVec2 GetSize() override { return iVec2(640, 480); }
    };
}

TEST_F(Maintenance, ASmallMoveRefreshesTheLocalLightsAroundItOnce)
{
    // The caster goes from x 100 to 101. This light is 10 units from the old place and about 10.05
    // from the new one, so its range of 10 plus the box's radius reaches both.
    auto near = Light(Vec3(100, 100, 110), 5);
    auto spot = Light(Vec3(100, 100, 95), 2, 8.0f);
    // 80 units away with a range of 10, so out of reach from either place.
    auto far = Light(Vec3(100, 100, 180), 5);
    auto sun = Light(Vec3(100, 100, 100), 6);
    // 3 units from the old place and 4 from the new, with a range of 3: close enough that the
    // box's own radius decides.
    auto probe = Light(Vec3(97, 100, 100), 1, 3.0f);
    // Well within reach at 1 unit or less, so its zero count below can only be due to its type.
    auto decal = Light(Vec3(101, 100, 100), 0, 3.0f);
    {
        // Dies at the end of the block and leaves an expired entry in the world's list, which the
        // bounds pass must get past and drop.
        auto gone = std::make_shared<CountingLight>();
        world->lights.push_back(gone);
    }
    auto e = Caster(Vec3(100, 100, 100));
    auto node = e->octreenode;

    Move(e, Vec3(101, 100, 100));
    ASSERT_EQ(world->shadowmoves.size(), 1u);
    EXPECT_EQ(e->octreenode, node);
    world->UpdatePendingBounds();
    EXPECT_TRUE(world->shadowmoves.empty());
    // The flag keeps a pending entity from being listed twice; unless the pass clears it, the
    // later move would go unrecorded.
    EXPECT_FALSE(e->shadowmovepending);
    EXPECT_EQ(near->refreshes, 1);
    EXPECT_EQ(spot->refreshes, 1);
    EXPECT_EQ(probe->refreshes, 1);
    EXPECT_EQ(far->refreshes, 0);
    EXPECT_EQ(sun->refreshes, 0);
    EXPECT_EQ(decal->refreshes, 0);
    // The expired entry left the list.
    EXPECT_EQ(world->lights.size(), 6u);

    // The next move is recorded again.
    Move(e, Vec3(100, 100, 100));
    EXPECT_EQ(world->shadowmoves.size(), 1u);
}

TEST_F(Maintenance, ALongMoveRefreshesTheOldAndTheNewPlace)
{
    // The two lights are 200 units apart with a range of 2, so each can be reached only from its
    // own end of the move.
    auto atold = Light(Vec3(100, 100, 100), 5, 2.0f);
    auto atnew = Light(Vec3(-100, 100, 100), 5, 2.0f);
    auto e = Caster(Vec3(100, 100, 100));
    Move(e, Vec3(-100, 100, 100));
    world->UpdatePendingBounds();
    EXPECT_EQ(atold->refreshes, 1);
    EXPECT_EQ(atnew->refreshes, 1);

    // Within one node but 8 units or more apart: two boxes, each refreshing the light once.
    auto both = Light(Vec3(-100, 100, 104), 5, 10.0f);
    const auto node = e->octreenode;
    // From z 100 to 108 is exactly 8 units, and the light at z 104 is 4 from both places. One
    // merged box would give a count of 1, two boxes give 2.
    Move(e, Vec3(-100, 100, 108));
    ASSERT_EQ(e->octreenode, node);
    world->UpdatePendingBounds();
    EXPECT_EQ(both->refreshes, 2);
}

TEST_F(Maintenance, AHiddenOrNonCastingEntityRefreshesOnlyAroundItsOldPlace)
{
    struct Case
    {
        const char* name;
        void (*change)(Entity&);
    };
    const Case cases[] = {
        {"hidden", [](Entity& e) { e.SetHidden(true); }},
        {"no shadows", [](Entity& e) { e.castshadows = false; }},
    };
    for (const auto& c : cases)
    {
        auto atold = Light(Vec3(100, 100, 100), 5, 2.0f);
        auto atnew = Light(Vec3(100, -100, 100), 5, 2.0f);
        auto e = Caster(Vec3(100, 100, 100));
        Move(e, Vec3(100, -100, 100));
        // The change comes after the move was recorded and placed but before the bounds pass, so
        // the pass has to judge the entity by its present state while the old place still comes
        // from the record.
        c.change(*e);
        world->UpdateOctree();
        world->UpdatePendingBounds();
        EXPECT_EQ(atold->refreshes, 1) << c.name;
        EXPECT_EQ(atnew->refreshes, 0) << c.name;
        EXPECT_FALSE(e->shadowmovepending) << c.name;
        // The fixture keeps these lights alive, and the next case puts new ones at the same
        // places; hiding the old ones takes them out of it.
        atold->SetHidden(true);
        atnew->SetHidden(true);
    }
}

TEST_F(Maintenance, AnEntityDeletedAfterItsMoveStillRefreshesItsOldPlace)
{
    auto light = Light(Vec3(100, 100, 100), 5, 2.0f);
    auto e = Caster(Vec3(100, 100, 100));
    Move(e, Vec3(100, 100, 101));
    // The record refers to the entity weakly, so once it is gone the old place has to come from
    // what the record itself stored.
    e.reset();
    world->UpdatePendingBounds();
    EXPECT_EQ(light->refreshes, 1);
    EXPECT_TRUE(world->shadowmoves.empty());
}

TEST_F(Maintenance, TheReleaseSetEmpties)
{
    auto kept = std::make_shared<Object>();
    world->releaseset.insert(kept);
    {
        auto gone = std::make_shared<Object>();
        world->releaseset.insert(gone);
    }
    world->ClearReleaseSet();
    EXPECT_TRUE(world->releaseset.empty());
    // A count of 1 leaves the test as the only owner, so clearing gave up the set's share without
    // touching the object's other owner.
    EXPECT_EQ(kept.use_count(), 1);
}

TEST_F(Maintenance, CamerasSizeTheirInterfacesAndRebuildThePendingWidgets)
{
    auto windowed = std::make_shared<TestCamera>();
    auto textured = std::make_shared<TestCamera>();
    textured->target = true;
    textured->targetsize = iVec2(256, 128);
    auto a = std::make_shared<CountingInterface>();
    auto b = std::make_shared<CountingInterface>();
    windowed->interfaces.push_back(a);
    textured->interfaces.push_back(b);
    auto widget = std::make_shared<CountingWidget>();
    b->Pend(widget);
    textured->pendinginterfaces.insert(b);
    {
        // Expires before the pass and stands first in the list, so the two live cameras are
        // reached only if the walk goes on past it.
        auto expired = std::make_shared<TestCamera>();
        world->cameras.push_back(expired);
    }
    world->cameras.push_back(windowed);
    world->cameras.push_back(textured);

    // Without a framebuffer the windowed camera's interface keeps its size.
    world->UpdateInterfaces(nullptr);
    EXPECT_EQ(a->GetSize(), iVec2(0, 0));
    EXPECT_EQ(b->GetSize(), iVec2(256, 128));
    EXPECT_EQ(widget->rebuilds, 1);
    EXPECT_EQ(b->draws, 1);
    EXPECT_FALSE(b->Pending());
    EXPECT_TRUE(textured->pendinginterfaces.empty());
    // Expired cameras are skipped, not removed.
    EXPECT_EQ(world->cameras.size(), 3u);

    // Nothing is pending in this second pass: the windowed interface takes the framebuffer's size,
    // the textured one keeps its target's, and neither the new size nor the pass causes another
    // rebuild or draw.
    world->UpdateInterfaces(std::make_shared<SizedFramebuffer>());
    EXPECT_EQ(a->GetSize(), iVec2(640, 480));
    EXPECT_EQ(b->GetSize(), iVec2(256, 128));
    EXPECT_EQ(widget->rebuilds, 1);
    EXPECT_EQ(a->draws + b->draws, 1);
}
