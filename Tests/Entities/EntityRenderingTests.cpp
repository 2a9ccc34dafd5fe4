// An entity's appearance settings: what each setter stores, the one command it sends (or none),
// how far the recursive forms reach, hiding and the octree, and the node an entity gets late.
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "SceneTestSupport.h"
#include "Culling/CullingNode.h"
#include "Graphics/Material.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // NaN compares unequal to everything, itself included, so a setter that tests with a plain !=
    // would take it for a new value and send it.
    constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
    using Log = std::vector<std::string>;

    // Records the appearance calls the rendering thread runs on it, with their arguments.
    class LoggingNode : public Render::RenderNode
    {
    public:
        // Swapping under the lock hands over the log and empties it in one step, so no call noted
        // meanwhile is lost and the next look starts from here.
        Log Take()
        {
            std::lock_guard lock(mutex);
            Log out;
            out.swap(calls);
            return out;
        }
        // Each override notes the call first and then forwards it, so the node still ends up in
        // the state the base class gives it.
        void SetHidden(bool v) override { Note("SetHidden", v), RenderNode::SetHidden(v); }
        void SetShadows(bool v) override { Note("SetShadows", v), RenderNode::SetShadows(v); }
        void SetReflection(bool v) override { Note("SetReflection", v), RenderNode::SetReflection(v); }
        void SetFog(bool v) override { Note("SetFog", v), RenderNode::SetFog(v); }
        void SetViewRange(float v) override { Note("SetViewRange", v), RenderNode::SetViewRange(v); }
        void SetRenderLayers(std::uint32_t v) override { Note("SetRenderLayers", v), RenderNode::SetRenderLayers(v); }
        void SetDecalLayers(std::uint32_t v) override { Note("SetDecalLayers", v), RenderNode::SetDecalLayers(v); }
        void SetOcclusionCulling(bool v) override { Note("SetOcclusionCulling", v), RenderNode::SetOcclusionCulling(v); }
        void SetRenderableCount(int v) override { Note("SetRenderableCount", v), RenderNode::SetRenderableCount(v); }
        void SetTextureTransform(float ox, float oy, float sx, float sy) override
        {
            Note("SetTextureTransform", ox, oy, sx, sy);
            RenderNode::SetTextureTransform(ox, oy, sx, sy);
        }

    private:
        // Builds text such as "SetTextureTransform(0.5,0.25,1,1)". The stream's defaults matter to
        // the expected strings: a bool prints as 0 or 1, and 25.0f prints as 25. The counter i is
        // 0 for the first argument, which therefore gets no comma before it.
        template <class... A> void Note(const char* name, A... args)
        {
            std::ostringstream s;
            s << name << '(';
            int i = 0;
            ((s << (i++ ? "," : "") << args), ...);
            s << ')';
            // The text is built before the lock is taken. The lock covers just the list, which the
            // rendering thread fills here and the test's thread empties in Take.
            std::lock_guard lock(mutex);
            calls.push_back(s.str());
        }
        std::mutex mutex;
        Log calls;
    };

    // A kind that keeps the material it is given.
    class MaterialHolder : public Entity
    {
    public:
        std::shared_ptr<Material> held;
        void SetMaterial(std::shared_ptr<Material> m, bool recursive) override
        {
            // Keeps the material before handing on to the base, which passes it to the children
            // when recursive. Without the base call the walk would end at this entity.
            held = m;
            Entity::SetMaterial(m, recursive);
        }
        std::shared_ptr<Material> GetMaterial() override { return held; }
    };

    class EntityRendering : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();

        // An entity with a logging node, under parent when given, its set-up calls taken.
        template <class T = Entity> std::shared_ptr<T> Logged(const std::shared_ptr<Entity>& parent = nullptr)
        {
            // The second template argument makes the entity's node a LoggingNode, which the cast
            // in Sent relies on. The parent is set before the log is emptied, so commands from
            // joining it do not show up in a test's first expectation.
            auto e = Make<T, LoggingNode>(world);
            if (parent) e->SetParent(parent);
            Sent(*e);
            return e;
        }
        // What the rendering thread ran on the entity's node since the last look.
        static Log Sent(const Entity& e)
        {
            // The commands run on the rendering thread, so the test has to wait for it; otherwise
            // the log could be read before they arrive.
            SyncRender();
            // The cast is unchecked: the entity must have been made with a LoggingNode, through
            // Logged or by naming it to Make.
            return static_cast<LoggingNode&>(*e.rendernode).Take();
        }
        // True when the entity is listed for the next sync, which is how a colour change travels
        // instead of by a command.
        bool Syncs(const std::shared_ptr<Entity>& e) const { return world->rendersync.count(e) == 1; }
    };
}

TEST_F(EntityRendering, EachSetterSendsOneCommandWhenItChangesItsValueAndNothingWhenRepeated)
{
    // One row per setter: set is applied twice, first is the log expected after the first time,
    // and stored must hold after both. An empty first means that the value counts as no change
    // from the start.
    struct Case
    {
        const char* name;
        std::function<void(Entity&)> set;
        Log first;
        std::function<bool(const Entity&)> stored;
    } cases[] = {
        {"shadows", [](Entity& e) { e.SetShadows(true); }, {"SetShadows(1)"}, [](const Entity& e) { return e.GetShadows(); }},
        {"reflection off", [](Entity& e) { e.SetReflection(false); }, {"SetReflection(0)"},
         [](const Entity& e) { return !e.GetReflection(); }},
        // A new entity's 2 is neither 0 nor 1: the first explicit value is sent.
        {"reflection on", [](Entity& e) { e.SetReflection(true); }, {"SetReflection(1)"},
         [](const Entity& e) { return e.GetReflection() && e.reflection == 1; }},
        {"fog off", [](Entity& e) { e.SetFog(false); }, {"SetFog(0)"}, [](const Entity& e) { return !e.GetFog(); }},
        {"view range", [](Entity& e) { e.SetViewRange(25.0f); }, {"SetViewRange(25)"},
         [](const Entity& e) { return e.GetViewRange() == 25.0f; }},
        {"view range NaN", [](Entity& e) { e.SetViewRange(Nan); }, {}, [](const Entity& e) { return e.GetViewRange() == 0.0f; }},
        {"render layers", [](Entity& e) { e.SetRenderLayers(6); }, {"SetRenderLayers(6)"},
         [](const Entity& e) { return e.GetRenderLayers() == 6u; }},
        {"decal layers", [](Entity& e) { e.SetDecalLayers(0); }, {"SetDecalLayers(0)"},
         [](const Entity& e) { return e.GetDecalLayers() == 0u; }},
        {"occlusion culling", [](Entity& e) { e.SetOcclusionCulling(true); }, {"SetOcclusionCulling(1)"},
         [](const Entity& e) { return e.GetOcclusionCulling(); }},
        {"texture offset", [](Entity& e) { e.SetTextureOffset(0.5f, 0.25f); }, {"SetTextureTransform(0.5,0.25,1,1)"},
         [](const Entity& e) { return e.GetTextureOffet() == Vec2(0.5f, 0.25f); }},
        {"texture scale", [](Entity& e) { e.SetTextureScale(Vec2(2.0f, 3.0f)); }, {"SetTextureTransform(0,0,2,3)"},
         [](const Entity& e) { return e.GetTextureScale() == Vec2(2.0f, 3.0f); }},
        {"texture offset NaN", [](Entity& e) { e.SetTextureOffset(Nan, 0.0f); }, {},
         [](const Entity& e) { return e.GetTextureOffet() == Vec2(0.0f, 0.0f); }},
        {"hidden", [](Entity& e) { e.SetHidden(true); }, {"SetHidden(1)"}, [](const Entity& e) { return e.GetHidden(); }},
        {"defaults", [](Entity& e) {
             // These are the values a new entity already has, so not one command may go out.
             // Reflection is left out of the row because its first explicit value is sent even
             // when it is true.
             e.SetShadows(false), e.SetFog(true), e.SetViewRange(0.0f), e.SetRenderLayers(1), e.SetDecalLayers(1);
             e.SetOcclusionCulling(false), e.SetTextureOffset(0.0f, 0.0f), e.SetTextureScale(1.0f, 1.0f), e.SetHidden(false);
         }, {}, [](const Entity& e) { return e.GetReflection() && e.GetFog() && e.GetRenderLayers() == 1u; }},
    };
    for (const auto& c : cases)
    {
        // A new entity for each row, so that no row starts from values an earlier one has set.
        auto e = Logged();
        c.set(*e);
        EXPECT_EQ(Sent(*e), c.first) << c.name;
        EXPECT_TRUE(c.stored(*e)) << c.name;
        c.set(*e);
        EXPECT_EQ(Sent(*e), Log()) << c.name << " repeated";
        EXPECT_TRUE(c.stored(*e)) << c.name << " repeated";
    }

    // Sent as given, stored nowhere: the next change of a pair sends the stored pairs again.
    auto e = Logged();
    // The numbers reach the node but not the entity. When the scale then changes to 2,2 the
    // command carries the stored offset 0,0 and not the 9,8 sent here.
    e->SendTextureTransform(9.0f, 8.0f, 7.0f, 6.0f);
    EXPECT_EQ(Sent(*e), Log{"SetTextureTransform(9,8,7,6)"});
    EXPECT_EQ(e->GetTextureOffet(), Vec2(0.0f, 0.0f));
    e->SetTextureScale(2.0f, 2.0f);
    EXPECT_EQ(Sent(*e), Log{"SetTextureTransform(0,0,2,2)"});
}

TEST_F(EntityRendering, ColourAndEmissionWaitForTheSyncAndTheRecursiveFormsRecolourChildrenOfAnUnchangedParent)
{
    auto parent = Logged();
    auto child = Logged(parent);
    auto grandchild = Logged(child);
    parent->SetColor(1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(parent->GetColor(), Vec4(1, 0, 0, 1));
    EXPECT_TRUE(Syncs(parent));
    EXPECT_EQ(Sent(*parent), Log()) << "no command of its own";

    world->rendersync.clear();
    // The parent has this colour already, so it is not listed again, but the walk still goes down.
    // Child and grandchild change and are listed. The list was cleared by hand just before, so
    // what it holds now comes from this call.
    parent->SetColor(1, 0, 0, 1, true);
    EXPECT_EQ(child->color, Vec4(1, 0, 0, 1));
    EXPECT_EQ(grandchild->color, Vec4(1, 0, 0, 1));
    EXPECT_FALSE(Syncs(parent));
    EXPECT_TRUE(Syncs(child));
    EXPECT_TRUE(Syncs(grandchild));

    // A NaN component is no change; the other forms go through the same setter.
    world->rendersync.clear();
    parent->SetColor(Nan, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(parent->GetColor(), Vec4(1, 0, 0, 1));
    EXPECT_FALSE(Syncs(parent));
    // One number fills red, green and blue and leaves alpha at 1.
    parent->SetColor(0.5f);
    EXPECT_EQ(parent->GetColor(), Vec4(0.5f, 0.5f, 0.5f, 1.0f));
    child->SetColor(Vec4(0.1f, 0.2f, 0.3f, 0.4f), true);
    EXPECT_EQ(grandchild->GetColor(), Vec4(0.1f, 0.2f, 0.3f, 0.4f));

    world->rendersync.clear();
    EXPECT_EQ(parent->GetEmissionColor(), Vec3(1, 1, 1));
    // White emission is the starting value for the whole chain, so the recursive form finds
    // nothing to change and lists nobody.
    parent->SetEmissionColor(1, 1, 1, true);
    EXPECT_FALSE(Syncs(parent));
    EXPECT_FALSE(Syncs(child));
    parent->SetEmissionColor(Vec3(2, 0, 0), true);
    EXPECT_EQ(grandchild->GetEmissionColor(), Vec3(2, 0, 0));
    EXPECT_TRUE(Syncs(parent) && Syncs(child) && Syncs(grandchild));
    child->SetEmissionColor(2, 0, Nan);
    EXPECT_EQ(child->GetEmissionColor(), Vec3(2, 0, 0));

    // Without a render node there is nothing to sync.
    auto bare = std::make_shared<Entity>();
    bare->AddToWorld(world, nullptr);
    bare->SetColor(0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(bare->GetColor(), Vec4(0, 1, 0, 1));
    EXPECT_FALSE(Syncs(bare));
}

TEST_F(EntityRendering, LayersStopAtAnEntityThatKeepsItsMaskWhileOcclusionCullingReachesEveryChild)
{
    using Setter = void (Entity::*)(std::uint32_t, bool);
    // Pointers to the setter and to the field let the same steps run for both masks, which must
    // behave alike.
    struct Case
    {
        const char* name;
        Setter set;
        std::uint32_t Entity::*field;
        const char* command;
    } cases[] = {{"render layers", &Entity::SetRenderLayers, &Entity::renderlayers, "SetRenderLayers"},
                 {"decal layers", &Entity::SetDecalLayers, &Entity::decallayers, "SetDecalLayers"}};
    for (const auto& c : cases)
    {
        auto parent = Logged();
        auto child = Logged(parent);
        auto grandchild = Logged(child);
        auto name = [&](int m) { return std::string(c.command) + "(" + std::to_string(m) + ")"; };
        ((*parent).*c.set)(4, false);
        EXPECT_EQ(child.get()->*c.field, 1u) << c.name;
        Sent(*parent);
        // The parent has 4 already: nobody below it is visited.
        ((*parent).*c.set)(4, true);
        EXPECT_EQ(child.get()->*c.field, 1u) << c.name;
        EXPECT_EQ(Sent(*parent), Log()) << c.name;
        EXPECT_EQ(Sent(*child), Log()) << c.name;
        // A new mask reaches the whole subtree, once each.
        ((*parent).*c.set)(8, true);
        EXPECT_EQ(Sent(*parent), Log{name(8)}) << c.name;
        EXPECT_EQ(Sent(*child), Log{name(8)}) << c.name;
        EXPECT_EQ(Sent(*grandchild), Log{name(8)}) << c.name;
        // A child that keeps the mask stops the walk there.
        ((*grandchild).*c.set)(2, false);
        ((*parent).*c.set)(2, false);
        // The parent and the grandchild now hold 2, and the next call gives the child 16. The
        // recursive 16 then changes the parent, finds it already set on the child and stops, so
        // the grandchild keeps 2. The logs are emptied so that just that last walk is seen.
        Sent(*parent), Sent(*grandchild);
        ((*child).*c.set)(16, false);
        Sent(*child);
        ((*parent).*c.set)(16, true);
        EXPECT_EQ(Sent(*parent), Log{name(16)}) << c.name;
        EXPECT_EQ(Sent(*child), Log()) << c.name;
        EXPECT_EQ(grandchild.get()->*c.field, 2u) << c.name;
    }

    auto parent = Logged();
    auto child = Logged(parent);
    auto grandchild = Logged(child);
    parent->SetOcclusionCulling(true, false);
    EXPECT_EQ(Sent(*parent), Log{"SetOcclusionCulling(1)"});
    // The parent's flag is already on, so it sends nothing, yet both levels below it are still
    // reached. With the layer masks the same call would have stopped at the parent.
    parent->SetOcclusionCulling(true, true);
    EXPECT_EQ(Sent(*parent), Log());
    EXPECT_EQ(Sent(*child), Log{"SetOcclusionCulling(1)"});
    EXPECT_EQ(Sent(*grandchild), Log{"SetOcclusionCulling(1)"});

    // A filed entity has its node's contents sent again with the new flag.
    world->UpdateOctree();
    ASSERT_TRUE(parent->octreenode);
    // The list has to be empty before the change, so that the single node found in it afterwards
    // is due to the setter.
    EXPECT_TRUE(world->modifiedoctreenodes.empty());
    parent->SetOcclusionCulling(false);
    ASSERT_EQ(world->modifiedoctreenodes.size(), 1u);
    EXPECT_EQ(world->modifiedoctreenodes.front(), parent->octreenode);
}

TEST_F(EntityRendering, AHiddenRootLeavesTheOctreeAndReturnsAmongThePendingEntitiesWhileAChildOnlyChangesItsFlag)
{
    auto root = Make<TestBox, LoggingNode>(world, Vec3(100, 100, 100));
    auto child = Make<TestBox, LoggingNode>(world, Vec3(101, 100, 100));
    child->SetParent(root);
    auto grandchild = Logged(child);
    world->UpdateOctree();
    ASSERT_TRUE(root->octreenode);
    // Throws away the commands from set-up and filing, so that the later logs show the effect of
    // hiding alone.
    Sent(*root), Sent(*child);
    const Aabb everywhere(Vec3(-1000.0f), Vec3(1000.0f));
    // Asks the world and not the entity. The area spans 1000 units to each side of the origin and
    // so covers the positions near 100 used here; an entity it does not return is missing from the
    // search, not out of range.
    auto listed = [&](const std::shared_ptr<Entity>& e) {
        auto all = world->GetEntitiesInArea(everywhere);
        return std::find(all.begin(), all.end(), e) != all.end();
    };
    ASSERT_TRUE(listed(root));

    root->SetHidden(true);
    EXPECT_FALSE(root->octreenode);
    // Leaving the octree must not put the root among the pending entities, or the next update
    // would file it again.
    EXPECT_EQ(world->pendingoctree.count(root), 0u);
    EXPECT_FALSE(listed(root));
    EXPECT_EQ(Sent(*root), Log{"SetHidden(1)"});
    EXPECT_EQ(Sent(*child), Log()) << "the children keep their own flags";
    EXPECT_FALSE(child->GetHidden(false));
    // With true the ancestors' flags count as well, so the child is hidden through the root
    // although its own flag is off. The grandchild is reached through two levels.
    EXPECT_TRUE(child->GetHidden(true));
    EXPECT_FALSE(grandchild->GetHidden(false));
    EXPECT_TRUE(grandchild->GetHidden(true));
    // Moving a hidden root does not file it again.
    root->SetPosition(120, 100, 100);
    world->UpdateOctree();
    EXPECT_FALSE(root->octreenode);

    root->SetHidden(false);
    // Showing the root does not file it at once. It waits in the pending set until UpdateOctree
    // gives it a node.
    EXPECT_EQ(world->pendingoctree.count(root), 1u);
    world->UpdateOctree();
    EXPECT_TRUE(root->octreenode);
    EXPECT_FALSE(grandchild->GetHidden(true));

    child->SetHidden(true);
    EXPECT_EQ(Sent(*child), Log{"SetHidden(1)"});
    EXPECT_EQ(world->pendingoctree.count(child), 0u);
    EXPECT_FALSE(child->octreenode);
    // The child had no octree node of its own and the root keeps its node. Hiding works downwards:
    // the grandchild below counts as hidden, the root above does not.
    EXPECT_TRUE(root->octreenode);
    EXPECT_TRUE(grandchild->GetHidden(true));
    EXPECT_FALSE(root->GetHidden(true));
}

TEST_F(EntityRendering, ShadowsOfTheChainAreOnOnlyWhenTheEntityAndEveryAncestorCast)
{
    // The first three are set on the entities; own and chain are what GetShadows(false) and
    // GetShadows(true) must give for the leaf. In the third row the leaf casts but the middle one
    // does not, so own is true and chain is false.
    struct Case
    {
        bool top, middle, leaf, own, chain;
    } cases[] = {{true, true, true, true, true},
                 {false, true, true, true, false},
                 {true, false, true, true, false},
                 {true, true, false, false, false},
                 {false, false, false, false, false}};
    for (const auto& c : cases)
    {
        auto top = Make<Entity>(world);
        auto middle = Make<Entity>(world);
        auto leaf = Make<Entity>(world);
        middle->SetParent(top);
        leaf->SetParent(middle);
        top->SetShadows(c.top);
        middle->SetShadows(c.middle);
        leaf->SetShadows(c.leaf);
        EXPECT_EQ(leaf->GetShadows(false), c.own) << c.top << c.middle << c.leaf;
        EXPECT_EQ(leaf->GetShadows(true), c.chain) << c.top << c.middle << c.leaf;
        // A caster's children never make it cast.
        EXPECT_EQ(top->GetShadows(true), c.top);
    }
}

TEST_F(EntityRendering, AnEntityWithoutANodeKeepsItsValuesAndHandsThemToTheNodeItGetsLater)
{
    // Neither a world nor a render node, so the setters below can do no more than store their
    // values.
    auto e = std::make_shared<Entity>();
    e->AddToWorld(nullptr, nullptr);
    e->SetHidden(true);
    e->SetShadows(true);
    e->SetReflection(false);
    e->SetFog(false);
    e->SetViewRange(40.0f);
    e->SetRenderLayers(12);
    e->SetDecalLayers(3);
    e->SetOcclusionCulling(true);
    e->SetTextureOffset(0.5f, 0.0f);
    e->SetTextureScale(4.0f, 2.0f);
    e->SetColor(0.25f, 0.5f, 0.75f, 1.0f);
    e->selfrenderable = true;
    // The count includes the entity itself, which was marked renderable just before. So there are
    // 1 - 1 = 0 renderable descendants, while the node made later gets the full count of 1.
    e->AddRenderableCount(1);
    EXPECT_TRUE(e->GetHidden());
    EXPECT_TRUE(e->GetShadows());
    EXPECT_FALSE(e->GetReflection());
    EXPECT_FALSE(e->GetFog());
    EXPECT_EQ(e->GetViewRange(), 40.0f);
    EXPECT_EQ(e->GetRenderLayers(), 12u);
    EXPECT_EQ(e->GetDecalLayers(), 3u);
    EXPECT_TRUE(e->GetOcclusionCulling());
    EXPECT_EQ(e->GetTextureOffet(), Vec2(0.5f, 0.0f));
    EXPECT_EQ(e->GetTextureScale(), Vec2(4.0f, 2.0f));
    EXPECT_EQ(e->GetColor(), Vec4(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(e->CountRenderableDescendants(), 0);
    // The largest 32-bit value stands for no index. It is the answer here without a node, and
    // again at the end with a node that has no record.
    EXPECT_EQ(e->GetRenderIndex(), 0xFFFFFFFFu);

    // World-less: nothing is queued, so the new node can be read here.
    e->EnsureRenderNode();
    auto node = e->rendernode;
    ASSERT_TRUE(node);
    EXPECT_EQ(node->renderableCount, 1);
    EXPECT_TRUE(node->hidden);
    EXPECT_TRUE(node->castShadows);
    EXPECT_EQ(node->renderLayers, 12u);
    EXPECT_EQ(node->decalLayers, 3u);
    EXPECT_TRUE(node->occlusionCulling);
    EXPECT_EQ(node->textureOffset, Vec2(0.5f, 0.0f));
    EXPECT_EQ(node->textureScale, Vec2(4.0f, 2.0f));
    // The node holds fog the other way round, as a bit that is set when fog is off. Masking with
    // the flag leaves its other bits out of the comparison.
    EXPECT_EQ(node->flags & Render::RenderNode::FlagNoFog, Render::RenderNode::FlagNoFog);
    // View range and reflection are checked on the culling node, the others on one or both. If the
    // cast gives null, this block is skipped.
    if (auto twin = std::dynamic_pointer_cast<Culling::CullingNode>(node->cullingNode))
    {
        EXPECT_EQ(twin->renderablecount, 1);
        EXPECT_TRUE(twin->hidden);
        EXPECT_TRUE(twin->shadows);
        EXPECT_EQ(twin->renderlayers, 12u);
        EXPECT_TRUE(twin->occlusionculling);
        EXPECT_EQ(twin->viewrange, 40.0f);
        EXPECT_FALSE(twin->reflection);
    }
    e->EnsureRenderNode();
    EXPECT_EQ(e->rendernode, node) << "made once";
    EXPECT_EQ(e->GetRenderIndex(), 0xFFFFFFFFu) << "no record yet";
}

TEST_F(EntityRendering, ANodeMadeForAParentJoinsTheNodesOfItsOwnAncestors)
{
    auto top = std::make_shared<Entity>();
    top->AddToWorld(world, nullptr);
    auto middle = std::make_shared<Entity>();
    middle->AddToWorld(world, nullptr);
    middle->SetParent(top);
    // Set while the top entity has no node yet, so the flag has to be handed over when the leaf's
    // arrival makes one.
    top->SetHidden(true);
    auto leaf = Logged();
    // Parenting the leaf, which has a node, makes nodes for the middle entity and for the top one
    // above it.
    leaf->SetParent(middle);
    ASSERT_TRUE(middle->rendernode);
    ASSERT_TRUE(top->rendernode);
    EXPECT_TRUE(Syncs(middle) && Syncs(top)) << "their transforms go with the next sync";
    bool linked = false, hidden = false;
    auto l = leaf->rendernode, m = middle->rendernode, t = top->rendernode;
    // The links are read on the rendering thread, behind the commands that set them. The nodes are
    // captured by value and stay alive for it; linked and hidden are captured by reference, so
    // SyncRender must run before they are read or go out of scope.
    Render::RenderingThreadManager::Get()->AddCommand([&, l, m, t] {
        linked = l->parent.lock() == m && m->parent.lock() == t;
        hidden = l->IsHidden();
    });
    SyncRender();
    EXPECT_TRUE(linked);
    EXPECT_TRUE(hidden) << "a hidden ancestor hides the leaf's node";
}

TEST_F(EntityRendering, RenderableCountsReachTheNodesOfTheChain)
{
    auto parent = Logged();
    // Each counts itself once made.
    auto child = Logged<TestRenderable>();
    // Made without a parent, so that joining the tree happens below, where the logs can show it.
    auto grandchild = Logged<TestRenderable>();
    child->SetParent(parent);
    EXPECT_EQ(Sent(*parent), Log{"SetRenderableCount(1)"});
    // The child goes from 1 to 2 with itself counted, and the parent, which is not renderable,
    // from 1 to 2.
    grandchild->SetParent(child);
    EXPECT_EQ(Sent(*child), Log{"SetRenderableCount(2)"});
    EXPECT_EQ(Sent(*parent), Log{"SetRenderableCount(2)"});
    EXPECT_EQ(parent->CountRenderableDescendants(), 2);
    EXPECT_EQ(child->CountRenderableDescendants(), 1);
    EXPECT_EQ(grandchild->CountRenderableDescendants(), 0);
    child->AddRenderableCount(0);
    EXPECT_EQ(Sent(*child), Log());
    // Leaving takes the grandchild's 1 off the parent again, 2 - 1 = 1.
    grandchild->SetParent(nullptr);
    EXPECT_EQ(Sent(*parent), Log{"SetRenderableCount(1)"});
    EXPECT_EQ(parent->CountRenderableDescendants(), 1);
}

TEST_F(EntityRendering, MaterialsPassThroughTheBaseOnlyWhenRecursive)
{
    auto parent = Make<Entity>(world);
    auto holder = Make<MaterialHolder>(world);
    holder->SetParent(parent);
    auto deep = Make<MaterialHolder>(world);
    deep->SetParent(holder);
    auto material = CreateMaterial();
    parent->SetMaterial(material, false);
    EXPECT_FALSE(holder->held);
    EXPECT_FALSE(parent->GetMaterial());
    // The base keeps nothing for the parent itself. The first holder stores the material and
    // passes it on through its own call to the base, which is how it gets to the deep one.
    parent->SetMaterial(material, true);
    EXPECT_EQ(holder->GetMaterial(), material);
    EXPECT_EQ(deep->GetMaterial(), material);
    EXPECT_FALSE(parent->GetMaterial());
}

TEST_F(EntityRendering, TheStoredPairTakesANewPairOrMarksTheFirstValue)
{
    auto e = Make<Entity>(world);
    // The steps run on one entity, so each starts from the pair before it. A new second number
    // takes the whole pair: (1,5) becomes (3,6). If it is equal, or NaN, the second stays and the
    // first becomes a mark: 3 gives 1, 0 gives 0, and 7 with NaN gives (1,6).
    struct Step
    {
        float a, b;
        Vec2 after;
    } steps[] = {{2, 5, Vec2(2, 5)}, {3, 5, Vec2(1, 5)}, {3, 6, Vec2(3, 6)}, {0, 6, Vec2(0, 6)}, {7, Nan, Vec2(1, 6)}};
    for (const auto& s : steps)
    {
        e->SetStoredPair(s.a, s.b);
        EXPECT_EQ(e->GetStoredPair(), s.after) << s.a << "," << s.b;
    }
    // The second number changes from 6 to 1, so the pair is taken as given, and the NaN in first
    // place is stored and not turned into a mark.
    e->SetStoredPair(Nan, 1.0f);
    EXPECT_TRUE(std::isnan(e->GetStoredPair().x));
    EXPECT_EQ(e->GetStoredBox().radius, 0.0f);
}
