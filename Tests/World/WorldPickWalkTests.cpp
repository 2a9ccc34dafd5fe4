// World picks through a crowded octree against every entity picked one by one.
#include <gtest/gtest.h>

#include <random>

#include "SceneTestSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    struct Crowd
    {
        std::shared_ptr<World> world = CreateWorld();
        std::vector<std::shared_ptr<TestBox>> boxes;

        Crowd()
        {
            std::mt19937 random(11);
            // Small boxes sink to deep nodes, large ones and those across a centre plane stay
            // high; a few lie outside the world's box and stay at the root.
            std::uniform_real_distribution<float> place(-300.0f, 300.0f), extent(0.2f, 3.0f), far(520.0f, 700.0f);
            for (int i = 0; i < 600; ++i)
            {
                Vec3 at(place(random), place(random), place(random));
                if (i % 50 == 0) at.x = far(random);
                if (i % 7 == 0) at.y = 0.0f;
                const float e = i % 40 == 0 ? 60.0f : extent(random);
                auto b = Make<TestBox>(world, at);
                b->box = Aabb(Vec3(-e), Vec3(e));
                b->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
                boxes.push_back(b);
            }
            world->UpdateOctree();
        }

        // The nearest hit of any entity picked alone: its distance from p0, or -1.
        float Nearest(const Vec3& p0, const Vec3& p1, float radius) const
        {
            float best = -1.0f;
            for (const auto& b : boxes)
            {
                PickInfo r;
                if (!b->Pick(p0, p1, r, radius, true, nullptr, nullptr, true)) continue;
                const float d = r.position.DistanceToPoint(p0);
                if (best < 0.0f || d < best) best = d;
            }
            return best;
        }
    };
}

TEST(WorldPickWalk, FindsWhatEveryEntityAloneFinds)
{
    Crowd c;
    std::mt19937 random(4);
    std::uniform_real_distribution<float> place(-400.0f, 400.0f);
    struct Kind
    {
        const char* name;
        bool flat[3];
        float radius;
    };
    // Segments down every axis sign, along axes (zero direction components) and swept.
    const Kind kinds[] = {{"oblique", {false, false, false}, 0.0f},
                          {"swept", {false, false, false}, 0.75f},
                          {"along z", {true, true, false}, 0.0f},
                          {"in the x-y plane", {false, false, true}, 0.0f},
                          {"along y, swept", {true, false, true}, 0.5f}};
    int hits = 0;
    for (const Kind& k : kinds)
    {
        SCOPED_TRACE(k.name);
        for (int i = 0; i < 300; ++i)
        {
            Vec3 p0(place(random), place(random), place(random)), p1(place(random), place(random), place(random));
            for (int a = 0; a < 3; ++a)
                if (k.flat[a]) p1[a] = p0[a];
            const float expected = c.Nearest(p0, p1, k.radius);
            PickInfo closest = c.world->Pick(p0, p1, k.radius, true, nullptr, nullptr);
            ASSERT_EQ(closest.success, expected >= 0.0f) << i;
            PickInfo first = c.world->Pick(p0, p1, k.radius, false, nullptr, nullptr);
            ASSERT_EQ(first.success, expected >= 0.0f) << i;
            if (!closest.success) continue;
            ++hits;
            EXPECT_NEAR(closest.position.DistanceToPoint(p0), expected, 1e-3f) << i;
            EXPECT_GE(first.position.DistanceToPoint(p0), expected - 1e-3f) << i;
        }
    }
    // The cases reach many hits, not only misses.
    EXPECT_GT(hits, 300);
}

TEST(WorldPickWalk, AClosestHitAtTheStartEndsTheWalk)
{
    // A row of boxes down z, each in a leaf of its own (halfway between the leaves' planes);
    // the segment starts inside the last one and runs back along the row, or away from it.
    auto world = CreateWorld();
    std::vector<std::shared_ptr<TestBox>> row;
    for (int i = 0; i < 36; ++i)
    {
        auto b = Make<TestBox>(world, Vec3(37.0f, 21.0f, -296.0f + 16.0f * float(i)));
        row.push_back(b);
    }
    world->UpdateOctree();
    const Vec3 p0 = row.back()->GetPosition(true);
    for (const Vec3& end : {Vec3(37.0f, 21.0f, -400.0f), Vec3(37.0f, 21.0f, 400.0f)})
    {
        for (auto& b : row) b->picks = 0;
        PickInfo r = world->Pick(p0, end, 0.0f, true, nullptr, nullptr);
        ASSERT_TRUE(r.success);
        EXPECT_EQ(r.entity, row.back());
        EXPECT_EQ(r.position, p0);
        // The nodes are walked nearest first, so no box behind the start is reached.
        int tested = 0;
        for (std::size_t i = 0; i + 1 < row.size(); ++i) tested += row[i]->picks;
        EXPECT_EQ(tested, 0);
    }
}
