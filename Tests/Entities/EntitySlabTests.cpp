/*
 * Checks where entities live in memory: that their factories take them from slabs, and that the
 * fields used by two per-frame walks share few cache lines. The first test compares the slab's
 * live count before creation, after the last strong reference goes and after the last weak one
 * goes. The second collects the lines each walk prefetches and compares them with the lines its
 * listed fields occupy. Both need slabs to be enabled and skip themselves otherwise, and both
 * bring up the engine before making entities. A field added to one of these walks must also be
 * added to its list here, or the comparison says nothing about it.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SceneTestSupport.h"
#include "Core/Slab.h"
#include "Engine/GameEngine.h"
#include "Entities/Camera.h"
#include "Entities/EntitySlab.h"
#include "Entities/Light.h"
#include "Entities/Model.h"
#include "Entities/Pivot.h"
#include "Entities/Sprite.h"
#include "Render/RenderNode.h"

using namespace Korvelund;
using Core::Slab;

TEST(EntitySlab, EveryKindsFactoryTakesItsEntityFromASlabUntilTheLastWeakReferenceGoes)
{
    if (!Slab::Enabled) GTEST_SKIP() << "the heap keeps its checks in this build";
    // The engine comes up before the first count, so nothing it sets up is charged to a case.
    Core::GameEngine::Get();
    struct Case
    {
        const char* kind;
        std::function<std::shared_ptr<Entity>()> make;
    };
    const std::shared_ptr<World> none;
    const std::vector<Case> cases = {
        {"pivot", [&] { return std::shared_ptr<Entity>(CreatePivot(none)); }},
        {"model", [&] { return std::shared_ptr<Entity>(CreateModel(none)); }},
        {"camera", [&] { return std::shared_ptr<Entity>(CreateCamera(none)); }},
        {"sprite", [&] { return std::shared_ptr<Entity>(CreateSprite(none, 1.0f, 1.0f)); }},
        {"point light", [&] { return std::shared_ptr<Entity>(CreateLight(none, LIGHT_POINT)); }},
        {"spot light", [&] { return std::shared_ptr<Entity>(CreateLight(none, LIGHT_SPOT)); }},
        {"box light", [&] { return std::shared_ptr<Entity>(CreateLight(none, LIGHT_BOX)); }},
        {"directional light", [&] { return std::shared_ptr<Entity>(CreateLight(none, LIGHT_DIRECTIONAL)); }},
        {"probe", [&] { return std::shared_ptr<Entity>(CreateLight(none, LIGHT_PROBE)); }},
        {"copy of a pivot", [&] { return CreatePivot(none)->Copy(none, false, false); }},
        {"instance of a pivot", [&] { return CreatePivot(none)->Instantiate(none, false, false); }},
        {"copy of an entity", [&] {
             // The source is released when the lambda returns, so only the copy is left to be
             // counted. The two pivot cases above rely on the same thing with a temporary.
             auto e = MakeEntity<Entity>();
             e->AddToWorld(none, std::make_shared<Render::RenderNode>());
             return e->Copy(none, false, false);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // The count is taken again for each case, so only the difference matters and live pieces
        // from elsewhere do no harm.
        const std::size_t before = Slab::TotalLiveCount();
        auto e = c.make();
        ASSERT_TRUE(e);
        // Exactly one piece means the object and its reference count were allocated together; a
        // second slab piece for the count would give two.
        EXPECT_EQ(Slab::TotalLiveCount(), before + 1);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e.get()) % 16, 0u);
        std::weak_ptr<Entity> weak = e;
        e.reset();
        // The entity is already destroyed here although its piece is still counted.
        EXPECT_TRUE(weak.expired());
        // The memory of a made-together object and count stays while weak references do.
        EXPECT_EQ(Slab::TotalLiveCount(), before + 1);
        // The last weak reference gives the piece back. A weak reference kept for long therefore
        // holds the memory of a whole entity.
        weak.reset();
        EXPECT_EQ(Slab::TotalLiveCount(), before);
    }
    Testing::SyncRender();
}

// The frame's walks over moved entities (octree placement, transform sync) find each field they
// read or write in a line their prefetch asks for, and the fields stay in few lines (an entity
// starts 16 bytes into its line-aligned piece; a camera, aligned to 32, starts at 32 and is left
// out).
TEST(EntitySlab, TheFrameWalksFieldsLieInTheFewLinesTheirPrefetchesAskFor)
{
    if (!Slab::Enabled) GTEST_SKIP() << "the heap keeps its checks in this build";
    Core::GameEngine::Get();
    using Lines = std::set<std::uintptr_t>;
    // Addresses with the same quotient share a 64-byte line: 4112 and 4159 both give 64, while
    // 4160 gives 65.
    auto line = [](const void* at) { return reinterpret_cast<std::uintptr_t>(at) / 64; };
    struct Field
    {
        const char* name;
        // Gives the address and size of a field in a given entity, so that every byte can be
        // placed in a line.
        std::function<std::pair<const void*, std::size_t>(const Entity&)> span;
    };
// The field's name becomes the label in failure messages, and its size follows the declaration, so
// a changed type needs no change here.
#define FIELD(f) Field{#f, [](const Entity& e) { return std::pair<const void*, std::size_t>(&e.f, sizeof(e.f)); }}
    struct Walk
    {
        const char* name;
        // The set drops repeats, so several requests for one line count once. The number at the
        // end of a walk is the most lines its fields may occupy.
        std::function<Lines(const Entity&)> asked;
        std::vector<Field> fields;
        std::size_t lines;
    };
    const std::vector<Walk> walks = {
        {"transform sync",
         [&](const Entity& e) {
             Lines l;
             e.ForEachFrameLine([&](const void* at) { l.insert(line(at)); });
             return l;
         },
         {FIELD(isstatic), FIELD(syncedstatic), FIELD(syncflag), FIELD(firstsync), FIELD(rendersyncslot), FIELD(rendernode),
          FIELD(localposition), FIELD(localquaternion), FIELD(localscale), FIELD(globalmatrix), FIELD(syncposition),
          FIELD(colorvalue), FIELD(emissioncolor)},
         4},
        {"octree placement",
         [&](const Entity& e) {
             Lines l;
             // The callback's second argument plays no part in the comparison; the address alone
             // decides the line.
             e.ForEachPlacementLine([&](const void* at, auto) { l.insert(line(at)); });
             return l;
         },
         {Field{"kind", [](const Entity& e) { return std::pair<const void*, std::size_t>(&e, sizeof(void*)); }},
          FIELD(isstatic), FIELD(boundsdirty), FIELD(hidden), FIELD(octreelightlisted), FIELD(octreeclass),
          FIELD(pendingoctreeslot), FIELD(parent), FIELD(kids), FIELD(octreelink), FIELD(octreenode), FIELD(rendernode),
          FIELD(bounds), FIELD(recursivebounds)},
         5},
    };
#undef FIELD
    const std::shared_ptr<World> none;
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<Entity>()>>> kinds = {
        {"entity", [] { return std::shared_ptr<Entity>(MakeEntity<Entity>()); }},
        {"pivot", [&] { return std::shared_ptr<Entity>(CreatePivot(none)); }},
        {"model", [&] { return std::shared_ptr<Entity>(CreateModel(none)); }},
        {"sprite", [&] { return std::shared_ptr<Entity>(CreateSprite(none, 1.0f, 1.0f)); }},
        {"point light", [&] { return std::shared_ptr<Entity>(CreateLight(none, LIGHT_POINT)); }},
    };
    for (const auto& [kind, make] : kinds)
        for (const Walk& walk : walks)
        {
            SCOPED_TRACE(std::string(kind) + ", " + walk.name);
            auto e = make();
            // The line checks depend on this offset. If entities began elsewhere in their piece,
            // the same fields would fall into other lines.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e.get()) % 64, 16u);
            const Lines asked = walk.asked(*e);
            Lines used;
            for (const Field& f : walk.fields)
            {
                const auto [at, size] = f.span(*e);
                // Every byte is checked because a field can cross a line boundary: 64 bytes that
                // start 16 into a line end in the next one.
                for (std::size_t i = 0; i < size; ++i)
                {
                    const std::uintptr_t l = line(static_cast<const char*>(at) + i);
                    used.insert(l);
                    EXPECT_TRUE(asked.count(l)) << f.name << " byte " << i << " lies in a line the prefetch does not ask for";
                }
            }
            EXPECT_LE(used.size(), walk.lines);
            // The loop has shown that each used line is asked for. Equality adds the reverse, so a
            // prefetch of an unneeded line fails as well.
            EXPECT_EQ(asked, used) << "the prefetch asks for a line the walk does not use";
        }
    Testing::SyncRender();
}
