// Visibility lists: surface batches' instance entries and their finalising, camera list resets
// and the list counter, the visibility list's finalising (skeleton union, padding, cluster
// stream) and reset.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingContext.h"
#include "Culling/VisibilityList.h"
#include "Render/RenderCamera.h"
#include "Render/RenderLight.h"
#include "Render/RenderWorld.h"

using namespace Korvelund;

namespace
{
    // One row of the sorting test. Entry i of ids and depths together makes one AddInstance call,
    // so both must have the same length; indices and leaddepth are what Finalize should leave
    // behind.
    struct InstanceCase
    {
        std::vector<std::int32_t> ids;
        std::vector<float> depths;
        std::vector<std::uint32_t> indices;
        // Depth of the entry that sorts first, not the smallest depth: in the first row id 2 leads
        // with depth 9 although id 6 lies at depth 1.
        float leaddepth;
    };
}

TEST(SurfaceBatchTest, FinalisingSortsByIdThenDepth)
{
    // An index is the id halved, in ascending order. Ids 8, 2, 6 sort to 2, 6, 8 and give 1, 3, 4.
    // Duplicates are kept, so 4, 4, 2 gives 1, 2, 2 with three instances.
    const std::vector<InstanceCase> cases = {
        {{8, 2, 6}, {5, 9, 1}, {1, 3, 4}, 9.0f},
        // The same id twice: the nearer first.
        {{4, 4, 2}, {3, 1, 7}, {1, 2, 2}, 7.0f},
        // Past 65,535 instances (id / 2) the index keeps every bit.
        {{200000, 131072, 131070}, {1, 2, 3}, {65535, 65536, 100000}, 3.0f},
        {{0}, {0.5f}, {0}, 0.5f},
    };
    for (const auto& c : cases)
    {
        Culling::SurfaceBatch batch;
        Culling::CameraVisibilityList list;
        // AddInstance returns the position of the new entry in call order; the sorting waits for
        // Finalize.
        for (std::size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(batch.AddInstance(list, c.ids[i], c.depths[i]), std::int32_t(i));
        EXPECT_EQ(batch.Finalize(), c.indices.size());
        EXPECT_EQ(batch.instanceindices, c.indices);
        EXPECT_EQ(batch.instancecount, c.indices.size());
        EXPECT_EQ(batch.leaddepth, c.leaddepth);
        // Finalize uses up the entries. Only the indices, the count and the lead depth remain to
        // be read from the batch.
        EXPECT_TRUE(batch.instances.empty());
        EXPECT_TRUE(list.messages.empty());
    }
}

TEST(SurfaceBatchTest, AnOddOrNegativeIdIsAMessageAndAddsNothing)
{
    Culling::SurfaceBatch batch;
    Culling::CameraVisibilityList list;
    EXPECT_EQ(batch.AddInstance(list, 4, 1.0f), 0);
    EXPECT_EQ(batch.AddInstance(list, 7, 2.0f), -1);
    ASSERT_EQ(list.messages.size(), 1u);
    EXPECT_EQ(list.messages[0], "Error: Expecting even instance ID");
    // -2 passes the even test, so it is the sign check that refuses it, with a message of its own.
    EXPECT_EQ(batch.AddInstance(list, -2, 2.0f), -1);
    EXPECT_EQ(list.messages.size(), 2u);
    EXPECT_EQ(list.messages[1].rfind("Error: ", 0), 0u);
    // Refused ids take no position: after two refusals the next good id still lands at 1, right
    // behind id 4.
    EXPECT_EQ(batch.AddInstance(list, 6, 3.0f), 1);
    EXPECT_EQ(batch.Finalize(), 2u);
    EXPECT_EQ(batch.instanceindices, (std::vector<std::uint32_t>{2, 3}));
}

TEST(SurfaceBatchTest, EveryIdIsEnteredOrRefusedAlikeHoweverFullTheEntriesAre)
{
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min(), highest = std::numeric_limits<std::int32_t>::max();
    // The extremes matter for the order of the checks: the lowest int is even and so refused as
    // negative, the highest is odd, and the highest minus one is the largest id that can be
    // accepted.
    const std::int32_t ids[] = {0, 2, 7, -3, -2, lowest, highest, highest - 1, lowest + 1, 131072, -1, 65536 * 2 + 1};
    // Each id at every fill from empty to past two growths, so some come with the entries full.
    for (std::size_t fill = 0; fill < 40; ++fill)
        for (const std::int32_t id : ids)
        {
            SCOPED_TRACE(testing::Message() << "id " << id << " after " << fill << " entries");
            Culling::SurfaceBatch batch;
            Culling::CameraVisibilityList list;
            for (std::size_t n = 0; n < fill; ++n) ASSERT_EQ(batch.AddInstance(list, std::int32_t(2 * n), 1.0f), std::int32_t(n));
            // A quarter and small whole numbers are exact in a float, so the bit comparison below
            // has no rounding to allow for, and the depth differs at each fill.
            const float depth = 0.25f + float(fill);
            const std::int32_t at = batch.AddInstance(list, id, depth);
            // The remainder of a negative odd number is -1 in C++, so the test has to be "not 0";
            // comparing with 1 would let -3 and -1 through as even.
            if (id % 2 != 0 || id < 0)
            {
                EXPECT_EQ(at, -1);
                EXPECT_EQ(batch.instances.size(), fill);
                ASSERT_EQ(list.messages.size(), 1u);
                // Oddness is reported ahead of the sign: -3 is both odd and negative and gets the
                // even-ID message.
                EXPECT_EQ(list.messages[0], id % 2 != 0 ? "Error: Expecting even instance ID" : "Error: Negative instance ID");
                continue;
            }
            EXPECT_EQ(at, std::int32_t(fill));
            ASSERT_EQ(batch.instances.size(), fill + 1);
            std::uint32_t bits;
            // Copying the bytes reads the float's bits without converting its value.
            std::memcpy(&bits, &depth, sizeof bits);
            // An entry is one 64-bit key with the index in the upper half and the depth's bits in
            // the lower. Id 6 at depth 1.0 becomes 0x000000033F800000. Bits of non-negative floats
            // rise with their value, so comparing keys as plain integers orders by id first and by
            // depth within an id.
            EXPECT_EQ(batch.instances.back(), (std::uint64_t(std::uint32_t(id / 2)) << 32) | bits);
            EXPECT_TRUE(list.messages.empty());
        }
}

TEST(SurfaceBatchTest, FinalisingWithoutEntriesKeepsTheIndicesAndSkeletonIdsStayInOrder)
{
    Culling::SurfaceBatch batch;
    Culling::CameraVisibilityList list;
    batch.AddInstance(list, 2, 1.0f);
    batch.Finalize();
    // The first call emptied the entries, so the second finds nothing to sort. It must then return
    // the existing count and not rebuild the indices from nothing.
    EXPECT_EQ(batch.Finalize(), 1u) << "a second finalising leaves the indices";
    EXPECT_EQ(batch.AddIndex(12), 0);
    // The returned 2 is the position of the last id added; the first of the pair landed at 1.
    EXPECT_EQ(batch.AddIndices({70000, 3}), 2);
    // Skeleton ids are stored in 16 bits, so 70000 wraps to 70000 - 65536 = 4464. They also keep
    // call order: 3 stays last.
    EXPECT_EQ(batch.skeletonids, (std::vector<std::uint16_t>{12, std::uint16_t(70000), 3}));
    batch.Clear();
    EXPECT_EQ(batch.instancecount, 0u);
    EXPECT_TRUE(batch.instanceindices.empty());
    EXPECT_TRUE(batch.skeletonids.empty());
    // After Clear there are no kept indices to fall back on, so finalising without entries now
    // gives 0.
    EXPECT_EQ(batch.Finalize(), 0u);
}

TEST(SurfaceBatchTest, EntriesGrowByAThirdWhenFull)
{
    Culling::SurfaceBatch batch;
    Culling::CameraVisibilityList list;
    batch.instances.reserve(10);
    for (int i = 0; i < 10; ++i) batch.AddInstance(list, 2 * i, 0.0f);
    // The growth check only means something if the vector is exactly full here, hence an assertion
    // that stops the test.
    ASSERT_EQ(batch.instances.capacity(), 10u);
    batch.AddInstance(list, 20, 0.0f);
    // 10 plus a third of 10, rounded down, is 13. It is a lower bound because a vector may reserve
    // more than it was asked for.
    EXPECT_GE(batch.instances.capacity(), 13u);
}

TEST(CameraVisibilityListTest, ResetEmptiesTheListKeepsTheClusterBufferLengthAndAdvancesTheCounter)
{
    auto list = std::make_shared<Culling::CameraVisibilityList>();
    list->clusterbuffer.assign(3076, 7);
    list->visibleskeletons = {1, 2};
    list->directionallightids = {4};
    list->passmaps[0][nullptr] = std::make_shared<Culling::SurfaceBatch>();
    // Null entries are enough here, since only the lengths of these lists are checked.
    list->lightlists[2].push_back(nullptr);
    list->lightgrid.hits.push_back({1, 2, 0, 5});
    list->sortedobjects.emplace_back();
    list->messages.push_back("Error: x");
    list->extraindices[3] = 9;
    list->extracount = 4;
    list->hasrefraction = true;
    list->visibleterrains.push_back(nullptr);

    // The counter is shared by the whole process, so other tests may have advanced it; only the
    // difference from this value can be checked.
    const std::int32_t before = Culling::CurrentListCounter();
    EXPECT_NE(before, 0);
    list->Reset();
    EXPECT_EQ(Culling::CurrentListCounter(), before + 1);
    list->Reset();
    EXPECT_EQ(Culling::CurrentListCounter(), before + 2);

    // The length survives and the contents become zero, unlike the other containers, which are
    // emptied.
    EXPECT_EQ(list->clusterbuffer, std::vector<std::int32_t>(3076, 0));
    EXPECT_TRUE(list->visibleskeletons.empty());
    EXPECT_TRUE(list->directionallightids.empty());
    EXPECT_TRUE(list->passmaps[0].empty());
    EXPECT_TRUE(list->lightlists[2].empty());
    EXPECT_TRUE(list->lightgrid.empty());
    EXPECT_TRUE(list->sortedobjects.empty());
    EXPECT_TRUE(list->messages.empty());
    EXPECT_EQ(list->extraindices[3], -1);
    // The unset value is -1 for the count as well as for the indices, so a reader must not take it
    // for an empty count of 0.
    EXPECT_EQ(list->extracount, -1);
    EXPECT_FALSE(list->hasrefraction);
    EXPECT_EQ(list->visibleterrains.size(), 1u) << "the terrains listed themselves; a reset keeps them";
}

namespace
{
    // A render world with one camera and one light of it, for finalising.
    struct Scene
    {
        std::shared_ptr<Render::RenderWorld> world = std::make_shared<Render::RenderWorld>();
        std::shared_ptr<Render::RenderCamera> camera = std::make_shared<Render::RenderCamera>();
        std::shared_ptr<Render::RenderCamera> other = std::make_shared<Render::RenderCamera>();
        std::shared_ptr<Render::RenderLight> light = std::make_shared<Render::RenderLight>();

        Scene()
        {
            // Finalising counts a camera as a view and appends its clusters only if it has a
            // world, so all three are tied to the one the scene holds.
            camera->world = world;
            other->world = world;
            light->world = world;
            light->lighttype = 2;
        }
    };
}

TEST(VisibilityListTest, FinalisingUnitesSkeletonsPadsTheStreamAndAppendsClusterBuffers)
{
    Scene scene;
    Culling::VisibilityList list;
    auto a = std::make_shared<Culling::CameraVisibilityList>();
    auto b = std::make_shared<Culling::CameraVisibilityList>();
    auto shadow = std::make_shared<Culling::CameraVisibilityList>();
    a->visibleskeletons = {12, 3};
    b->visibleskeletons = {12};
    a->clusterbuffer.assign(6, 1);
    b->clusterbuffer.assign(4, 2);
    shadow->clusterbuffer.assign(4, 3);
    list.cameralists[scene.camera] = a;
    list.cameralists[scene.other] = b;
    // A light can be a key here because it is itself a render camera. Finalising counts it under
    // shadows, not views.
    list.cameralists[scene.light] = shadow;
    // Leftovers from an earlier frame, which finalising has to drop before the camera lists write
    // their own.
    list.drawstream.assign(13, 1);
    list.drawcommands.resize(2);

    list.Finalize();
    ASSERT_TRUE(list.visibleskeletons);
    EXPECT_EQ(list.visibleskeletons->slots, (std::set<std::uint16_t>{3, 12}));
    EXPECT_TRUE(list.drawstream.empty() || list.drawstream.size() % 4 == 0);
    EXPECT_TRUE(list.drawcommands.empty());
    EXPECT_EQ(list.stats.views, 2);
    EXPECT_EQ(list.stats.shadows, 1);
    // The two cameras' buffers (padded to 4) in map order; the spot light's is not appended.
    ASSERT_EQ(list.clusterstream.size(), 12u);
    EXPECT_EQ(a->clusterbuffer.size(), 8u);
    // The map's order of the two cameras is not fixed by the test, so the expected offset is
    // summed along the way: 0 then 8 if the list padded from 6 to 8 comes first, 0 then 4
    // otherwise.
    std::int32_t offset = 0;
    for (auto& [camera, cl] : list.cameralists)
    {
        if (cl == shadow) continue;
        EXPECT_EQ(cl->lightgridoffset, offset);
        offset += std::int32_t(cl->clusterbuffer.size());
    }
    EXPECT_NE(a->serial, b->serial);
    EXPECT_TRUE(a->flag);

    // Holding the old set keeps it alive, so the new one cannot reuse its address and the pointer
    // comparison is reliable.
    auto previous = list.visibleskeletons;
    list.Finalize();
    EXPECT_NE(list.visibleskeletons, previous) << "each finalising makes a new set";
    EXPECT_EQ(list.visibleskeletons->slots, previous->slots);
}

TEST(VisibilityListTest, AStreamOfThirteenEntriesIsPaddedToSixteen)
{
    // The finalising empties the stream before the camera lists append to it; padding is its
    // last step, seen here with a camera list that leaves 13 entries.
    class Appending : public Culling::CameraVisibilityList
    {
    public:
        // Finalize calls Build on the camera list, which makes this override the place to write to
        // the stream after it was emptied.
        void Build(const std::shared_ptr<Render::RenderCamera>&, Culling::VisibilityList& list) override
        {
            list.drawstream.assign(13, 5);
        }
    };
    Scene scene;
    Culling::VisibilityList list;
    list.cameralists[scene.camera] = std::make_shared<Appending>();
    list.Finalize();
    ASSERT_EQ(list.drawstream.size(), 16u);
    EXPECT_EQ(list.drawstream[12], 5);
    // The fill value 5 sets the list's own 13 entries apart from the three zeros added as padding.
    EXPECT_EQ(list.drawstream[13], 0);
    EXPECT_EQ(list.drawstream[15], 0);
}

TEST(VisibilityListTest, ACameraWhoseWorldHasGoneAddsNothing)
{
    // This camera is given no world at all, which finalising meets in the same way as one that has
    // gone.
    auto camera = std::make_shared<Render::RenderCamera>();
    Culling::VisibilityList list;
    auto cl = std::make_shared<Culling::CameraVisibilityList>();
    cl->clusterbuffer.assign(4, 1);
    cl->visibleskeletons = {5};
    list.cameralists[camera] = cl;
    list.Finalize();
    EXPECT_EQ(list.stats.views, 0);
    EXPECT_TRUE(list.clusterstream.empty());
    EXPECT_EQ(list.visibleskeletons->slots, (std::set<std::uint16_t>{5})) << "its skeletons were seen all the same";
}

TEST(VisibilityListTest, ResetEmptiesEverythingAndResetsTheCameraLists)
{
    Scene scene;
    Culling::VisibilityList list;
    // The test keeps its own pointer to the list, so it can still be inspected once the map has
    // let go of it.
    auto cl = std::make_shared<Culling::CameraVisibilityList>();
    cl->visibleskeletons = {1};
    list.cameralists[scene.camera] = cl;
    list.stats.cullingtime = 5;
    list.drawstream.assign(4, 1);
    list.clusterstream.assign(4, 1);
    list.extravalues.assign(2, 1);
    list.extravalues2.assign(2, 1);
    list.drawcommands.resize(1);
    list.Reset();
    EXPECT_EQ(list.stats.cullingtime, 0);
    EXPECT_TRUE(list.drawstream.empty());
    EXPECT_TRUE(list.clusterstream.empty());
    EXPECT_TRUE(list.extravalues.empty());
    EXPECT_TRUE(list.extravalues2.empty());
    EXPECT_TRUE(list.drawcommands.empty());
    EXPECT_TRUE(list.cameralists.empty());
    // Dropping the map entry alone would leave this set filled; it is empty because Reset also
    // resets each camera list.
    EXPECT_TRUE(cl->visibleskeletons.empty());
}

TEST(VisibilityListTest, TheRenderingThreadReadsItThroughItsLink)
{
    Scene scene;
    auto list = std::make_shared<Culling::VisibilityList>();
    list->buffer = std::make_shared<Culling::CullingBuffer>();
    auto cl = std::make_shared<Culling::CameraVisibilityList>();
    cl->inverseview.t = Vec4(1, 2, 3, 1);
    cl->messages = {"Error: one"};
    list->cameralists[scene.camera] = cl;
    // Messages sit in the camera lists until they are gathered; the link's own messages are read
    // below, so this has to come first.
    list->GatherMessages();
    std::shared_ptr<Render::VisibilityListLink> link = list;
    EXPECT_EQ(link->GetBuffer(), list->buffer);
    EXPECT_EQ(link->CountCameras(), 1u);
    EXPECT_EQ(link->messages, (std::vector<std::string>{"Error: one"}));
    int visits = 0;
    // The matrix handed to the visitor is the camera list's inverse view, recognised here by the y
    // of 2 set above.
    link->ForEachCamera([&](const std::shared_ptr<Render::RenderCamera>& c, const Mat4& view) {
        ++visits;
        EXPECT_EQ(c, scene.camera);
        EXPECT_EQ(view.t.y, 2.0f);
    });
    EXPECT_EQ(visits, 1);
}

TEST(CullingBufferTest, ANewBufferIsZeroAndReadersFollowTheSizeField)
{
    Culling::CullingBuffer buffer;
    EXPECT_EQ(buffer.GetSize(), iVec2(0, 0));
    buffer.size = iVec2(640, 480);
    EXPECT_EQ(buffer.GetSize(), iVec2(640, 480));
    // The reference points at the buffer's own size field, so writing the field directly, as
    // above, needs no setter to be seen by readers.
    EXPECT_EQ(buffer.sizereference, &buffer.size);
    Culling::CullingContext context;
    EXPECT_EQ(context.GetSize(), iVec2(0, 0));
    context.SetSize(iVec2(3, 4));
    EXPECT_EQ(context.GetSize(), iVec2(3, 4));
    context.SetSize(5, 6);
    EXPECT_EQ(context.GetSize(), iVec2(5, 6));
}
