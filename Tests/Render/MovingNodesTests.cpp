// The walk over a world's moving nodes: each node comes out with the render state and record
// its own Interpolate gives it, whichever way the walk takes it.
#include "RenderTestSupport.h"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "Engine/IDSystem.h"
#include "Render/NodeRecords.h"
#include "Render/RenderNode.h"
#include "Render/RenderWorld.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    using NodePtr = std::shared_ptr<Render::RenderNode>;

    // Fixture that owns one world and keeps a reference to each node Moved makes. Moved is public
    // because the case lambdas call it through a MovingNodesTest&, and a derived test class may
    // not reach a protected member through a reference to its base.
    class MovingNodesTest : public RenderTest
    {
    protected:
        void SetUp() override
        {
            RenderTest::SetUp();
            world = std::make_shared<Render::RenderWorld>();
            // The command captures its own reference to the world, so it doesn't depend on the
            // member still being set when it runs.
            Queue([w = world] { w->Initialize(); });
            Step();
        }
        void TearDown() override
        {
            // Each queued command holds a reference to its node, so clearing the list and dropping
            // the world right after can't destroy a node before its Remove has run. Parents and
            // children made by the cases are in the list too. A node that a case already removed
            // gets a second Remove here.
            for (auto& n : nodes) Queue([n] { n->Remove(); });
            nodes.clear();
            world.reset();
            RenderTest::TearDown();
        }

    public:
        // Rendering thread: a drawable node of the world with a record range, moved between two
        // states (the previous one shifted, turned, scaled and recoloured).
        NodePtr Moved()
        {
            // Two calls give nodes with the same state and separate record ranges. The tests rely
            // on this: they shape both alike, send one through the walk and interpolate the other
            // alone.
            auto n = std::make_shared<Render::RenderNode>();
            nodes.push_back(n);
            n->SetWorld(world);
            n->SetRenderable();
            n->AllocateRecord();
            n->previousPosition = Vec3(1.0f, 2.0f, 3.0f);
            n->position = Vec3(-4.0f, 6.0f, 0.5f);
            n->previousRotation = Quat(Vec3(10.0f, 20.0f, 30.0f));
            n->rotation = Quat(Vec3(-40.0f, 100.0f, 5.0f));
            n->previousScale = Vec3(1.0f, 2.0f, 0.5f);
            n->scale = Vec3(3.0f, 1.0f, 1.5f);
            n->previousColor = Vec4(1.0f, 0.0f, 0.5f, 1.0f);
            n->color = Vec4(0.0f, 1.0f, 0.25f, 0.5f);
            // Emission is one at both ends, so a plain node shows no emission change; the cases
            // that want one set their own values.
            n->previousEmission = Vec3(1.0f);
            n->emission = Vec3(1.0f);
            // Built from the values above. A case that changes position, rotation or scale
            // afterwards leaves this matrix as it is, and does so for both nodes of a pair, so the
            // comparison stays fair.
            n->matrix = Mat4(n->position, n->rotation, n->scale);
            return n;
        }

        std::shared_ptr<Render::RenderWorld> world;
        std::vector<NodePtr> nodes;
    };

    // Turns floats into their bit patterns so that comparisons are exact. With ==, a NaN would
    // differ from itself and -0.0f would equal 0.0f; as words, two NaNs with the same bits match,
    // while 0x80000000 and 0 don't.
    std::vector<std::uint32_t> Words(const std::vector<float>& floats)
    {
        std::vector<std::uint32_t> out;
        for (float f : floats) out.push_back(std::bit_cast<std::uint32_t>(f));
        return out;
    }

    std::vector<std::uint32_t> Words(const Mat4& m)
    {
        return Words(std::vector<float>{m.i.x, m.i.y, m.i.z, m.i.w, m.j.x, m.j.y, m.j.z, m.j.w, m.k.x, m.k.y, m.k.z, m.k.w, m.t.x, m.t.y, m.t.z, m.t.w});
    }

    // The walked node has the render state, record and marks of the node interpolated alone.
    void ExpectSameInterpolation(const NodePtr& walked, const NodePtr& own)
    {
        // The two nodes own different ranges, so what is compared is the content and mark found at
        // each index, not the indices themselves.
        auto& records = Render::RenderingThreadManager::Instance()->noderecords;
        EXPECT_EQ(Words(walked->renderMatrix), Words(own->renderMatrix));
        EXPECT_EQ(Words(std::vector<float>{walked->renderColor.x, walked->renderColor.y, walked->renderColor.z, walked->renderColor.w}),
                  Words(std::vector<float>{own->renderColor.x, own->renderColor.y, own->renderColor.z, own->renderColor.w}));
        EXPECT_EQ(Words(std::vector<float>{walked->renderEmission.x, walked->renderEmission.y, walked->renderEmission.z}),
                  Words(std::vector<float>{own->renderEmission.x, own->renderEmission.y, own->renderEmission.z}));
        EXPECT_EQ(walked->recordWritten, own->recordWritten);
        // An index below zero means the node has no range to read. The values are then compared in
        // the node's own record member, the path taken by the case without a record range.
        if (walked->GetIndex() >= 0 && own->GetIndex() >= 0)
        {
            EXPECT_EQ(Words(records.Read(walked->GetIndex(), 2)), Words(records.Read(own->GetIndex(), 2)));
            EXPECT_EQ(records.IsMarked(walked->GetIndex()), records.IsMarked(own->GetIndex()));
        }
        else
            EXPECT_EQ(Words(walked->record), Words(own->record));
    }
}

TEST_F(MovingNodesTest, TheWalkGivesEveryKindOfNodeTheRecordAndRenderStateOfItsOwnInterpolation)
{
    if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        // Runs once for each node of a pair, so a case that adds a parent or child makes a
        // separate one for each.
        std::function<void(MovingNodesTest&, const NodePtr&)> shape;
    } cases[] = {
        {"plain", [](MovingNodesTest&, const NodePtr&) {}},
        {"static", [](MovingNodesTest&, const NodePtr& n) { n->isStatic = true; }},
        {"extended: emission, texture, custom values, layers, rectangle",
         [](MovingNodesTest&, const NodePtr& n) {
             n->previousEmission = Vec3(0.5f, 2.0f, 1.0f);
             n->emission = Vec3(3.0f, 0.25f, 1.0f);
             n->textureOffset = Vec2(0.5f, -0.25f);
             n->textureScale = Vec2(2.0f, 3.0f);
             n->customValues = Vec2(7.0f, -1.5f);
             n->decalLayers = 5;
             n->rectEnabled = true;
             n->rect = iVec4(3, 4, 10, 20);
         }},
        {"sprite", [](MovingNodesTest&, const NodePtr& n) {
             n->sprite = true;
             n->spriteViewMode = 2;
         }},
        {"flags and a mirrored scale", [](MovingNodesTest&, const NodePtr& n) {
             // The previous scale stays (1, 2, 0.5), so x goes from 1 to -2 and only the current
             // end is mirrored.
             n->flags = Render::RenderNode::FlagNoFog | Render::RenderNode::FlagCamera;
             n->scale = Vec3(-2.0f, 1.0f, 1.0f);
         }},
        {"NaN colour", [nan](MovingNodesTest&, const NodePtr& n) { n->color = Vec4(nan, 0.5f, nan, 1.0f); }},
        {"with a parent", [](MovingNodesTest& t, const NodePtr& n) {
             // The parent isn't in the list given to the walk, so nothing here interpolates it.
             // Its renderMatrix is set by hand to give the node a parent transform with a shift, a
             // turn and a scale.
             auto up = t.Moved();
             up->renderMatrix = Mat4(Vec3(5.0f, 0.0f, 0.0f), Quat(Vec3(0.0f, 90.0f, 0.0f)), Vec3(2.0f));
             n->SetParent(up);
         }},
        {"with a child", [](MovingNodesTest& t, const NodePtr& n) { t.Moved()->SetParent(n); }},
        {"removed while moving", [](MovingNodesTest&, const NodePtr& n) { n->Remove(); }},
        {"without a record range", [](MovingNodesTest&, const NodePtr& n) {
             // Undoes the allocation made in Moved, which sends ExpectSameInterpolation to its
             // branch for nodes without an index.
             n->idHandle.reset();
             n->index = -1;
             n->rangeUnits = 0;
         }},
    };
    // Both ends, two points between them, and 1.05, which lies past the current state.
    for (const float t : {0.0f, 0.3f, 0.5f, 1.0f, 1.05f})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(t));
            OnRenderThread([this, &c, t] {
                // A fresh pair for each case and time, so no render state or record from an
                // earlier interpolation can carry over.
                auto walked = Moved(), own = Moved();
                c.shape(*this, walked);
                c.shape(*this, own);
                // The null entry checks that the walk passes over an empty slot in its list.
                Render::RenderNode::InterpolateMoving({walked, nullptr}, t);
                own->Interpolate(t);
                ExpectSameInterpolation(walked, own);
            });
        }
}

// Many nodes in one walk, as a frame has them: the plain ones go through the walk several at a
// time, with nodes it takes one by one between them; each still matches its own interpolation,
// whatever its neighbours' rotations (equal ends, opposite signs, a right angle, NaN) and scales.
TEST_F(MovingNodesTest, AWalkOverManyNodesGivesEachTheRecordAndRenderStateOfItsOwnInterpolation)
{
    if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first and last times lie just inside the ends, where a blend is almost, but not exactly,
    // one of the two states.
    for (const float t : {1e-6f, 0.3f, 0.5f, 0.999f})
    {
        SCOPED_TRACE("at " + std::to_string(t));
        OnRenderThread([this, t, nan] {
            // The generator is created anew with a fixed seed for each time, so every t sees the
            // same random nodes and a failure can be repeated.
            std::mt19937 random(3);
            std::uniform_real_distribution<float> u(-1.0f, 1.0f);
            std::vector<NodePtr> walked, own;
            // With i % 8 choosing the kind, kinds 0 to 6 come up three times and kind 7 twice. As
            // 23 is odd, groups of any even size leave a remainder to be handled.
            for (int i = 0; i < 23; ++i)
            {
                // Random values are drawn before the inner loop, so the walked node and its twin
                // share them. Drawing inside it would give the two nodes different states.
                const Vec3 turn0(u(random) * 180.0f, u(random) * 180.0f, u(random) * 180.0f);
                const Vec3 turn1(u(random) * 180.0f, u(random) * 180.0f, u(random) * 180.0f);
                // u lies in [-1, 1), so the x size runs from 0.5 to 2.5 and z from 1 to 3; zero
                // and negative scales come from case 4 alone.
                const Vec3 at(u(random) * 50.0f, u(random) * 50.0f, u(random) * 50.0f), size(1.5f + u(random), 1.0f, 2.0f + u(random));
                const Vec4 tint(0.5f + 0.5f * u(random), 0.25f, 1.0f, 0.5f + 0.5f * u(random));
                for (auto* list : {&walked, &own})
                {
                    auto n = Moved();
                    n->previousRotation = Quat(turn0);
                    n->rotation = Quat(turn1);
                    n->position = at;
                    n->previousScale = size;
                    n->color = tint;
                    switch (i % 8)
                    {
                        case 0: n->rotation = n->previousRotation; break;
                        // Negating a quaternion keeps its rotation but makes its dot product with
                        // the original negative. Halving w as well leaves the end off unit length,
                        // so the two ends aren't plain negatives of each other.
                        case 1: n->rotation = Quat(-n->previousRotation.x, -n->previousRotation.y, -n->previousRotation.z, -n->previousRotation.w * 0.5f); break;
                        case 2: n->rotation.y = nan; break;
                        // The child goes into neither list; it is there so that the node has one
                        // while it is interpolated.
                        case 3: Moved()->SetParent(n); break;
                        case 4: n->scale = Vec3(-1.0f, 1.0f, 1.0f), n->previousScale = Vec3(0.0f); break;
                        case 5: n->emission = Vec3(2.0f, 0.5f, 1.0f), n->textureScale = Vec2(2.0f, 1.0f); break;
                        case 6: n->previousRotation = Quat(0.0f, 0.0f, 0.0f, 1.0f), n->rotation = Quat(0.0f, 0.0f, 0.0f, 1.0f); break;
                        // No turn against a half turn about x: the dot product of the two
                        // quaternions is 0.
                        default: n->previousRotation = Quat(0.0f, 0.0f, 0.0f, 1.0f), n->rotation = Quat(1.0f, 0.0f, 0.0f, 0.0f); break;
                    }
                    list->push_back(n);
                }
            }
            // The whole list goes through one call, while the twins are interpolated one at a
            // time. Both lists were filled in the same order, so index i names the same state in
            // each.
            Render::RenderNode::InterpolateMoving(walked, t);
            for (const auto& n : own) n->Interpolate(t);
            for (std::size_t i = 0; i < walked.size(); ++i)
            {
                // The index printed on a failure also gives the kind of node, as i % 8: node 11 is
                // kind 3, one with a child.
                SCOPED_TRACE("node " + std::to_string(i));
                ExpectSameInterpolation(walked[i], own[i]);
            }
        });
    }
}
