// Copies and instances of entities, pivots and models: the common state, children and their
// start order, shared script fields, the "Copy" script function, copied script components,
// hidden copies, conversion to models and the meshes gathered for an imposter.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "Entities/Component.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Entities/Pivot.h"
#include "Events/Event.h"
#include "Graphics/Lod.h"
#include "Graphics/Mesh.h"
#include "LuaTestSupport.h"
#include "Physics/CollisionTypes.h"
#include "SceneTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Builds a triangle with corners (x, 0, 0), (x, 1, 0) and (x + 1, 0, 0), so the x of the first
    // vertex tells which source mesh a result came from.
    std::shared_ptr<Mesh> TriangleAt(float x)
    {
        auto m = CreateMesh(MESH_TRIANGLES);
        m->AddVertex(Vec3(x, 0, 0), Vec3(0, 0, -1), Vec2(0, 0), 1.0f);
        m->AddVertex(Vec3(x, 1, 0), Vec3(0, 0, -1), Vec2(0, 1), 1.0f);
        m->AddVertex(Vec3(x + 1, 0, 0), Vec3(0, 0, -1), Vec2(1, 0), 1.0f);
        m->AddPrimitive(0u, 1u, 2u);
        // The bounds are brought up to date by hand after the vertices are added; the copy test
        // compares the bounds of models built from these meshes.
        m->UpdateBounds();
        return m;
    }

    class EntityCopy : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        lua_State* L = GetLuaState();

        void SetUp() override
        {
            // The list must exist before a Start hook runs, since table.insert raises on nil, and
            // names from an earlier run must not remain.
            ASSERT_EQ(LuaRun(L, "started = {}"), "");
        }

        // A Lua function value from an expression.
        Lua::Value Eval(const std::string& code)
        {
            EXPECT_EQ(luaL_dostring(L, ("return " + code).c_str()), 0) << lua_tostring(L, -1);
            Lua::Value v(L, -1);
            lua_pop(L, 1);
            return v;
        }
        // A pivot whose "Start" notes its name in the global list started.
        std::shared_ptr<Pivot> Noting(const char16_t* name)
        {
            auto p = CreatePivot(world);
            p->name = WString(std::u16string(name));
            // The hook reads the name from self, so a copy that shares this function notes the
            // name it was given as a copy.
            p->SetField(std::string("Start"), Eval("function(self) table.insert(started, self.name) end"));
            return p;
        }
        std::string Started() { return LuaEval(L, "return table.concat(started, ',')"); }
    };
}

TEST_F(EntityCopy, CopyRunsStartOnTheCopyAloneOrAfterItsChildren)
{
    auto root = Noting(u"root");
    auto a = Noting(u"a");
    auto b = Noting(u"b");
    a->SetParent(root, false);
    b->SetParent(root, false);

    // The arguments are the world, whether children are copied, and whether Start runs on the
    // result.
    auto alone = root->Copy(world, false, true);
    EXPECT_TRUE(alone->kids.empty());
    EXPECT_EQ(Started(), "root");

    ASSERT_EQ(LuaRun(L, "started = {}"), "");
    auto whole = root->Copy(world, true, true);
    ASSERT_EQ(whole->kids.size(), 2u);
    EXPECT_EQ(Started(), "a,b,root") << "children start before their parent";
    EXPECT_EQ(whole->kids[0]->name, WString(u"a"));
    EXPECT_EQ(whole->kids[0]->GetParent(), whole);

    ASSERT_EQ(LuaRun(L, "started = {}"), "");
    // The children are made as before, but with the last argument false no Start runs, so the list
    // stays empty.
    auto quiet = root->Instantiate(world, true, false);
    EXPECT_EQ(quiet->kids.size(), 2u);
    EXPECT_EQ(Started(), "");
}

TEST_F(EntityCopy, PivotsCopyAsPivotsWithTheirSettingsAndChildrenWithLocalTransforms)
{
    auto p = CreatePivot(world);
    EXPECT_EQ(p->GetCollisionType(), COLLISION_NONE);
    p->SetPosition(1, 2, 3);
    p->SetPickRadius(2.0f);
    p->AddTag(u"Door");
    p->SetColor(0.5f, 0.25f, 1.0f, 1.0f);
    p->name = u"door";
    // Local positions of 1 and 2 tell the children apart and show whether their order is kept.
    for (float x : {1.0f, 2.0f})
    {
        auto k = CreatePivot(world);
        k->SetParent(p, false);
        k->SetPosition(x, 0, 0);
    }
    // Called without arguments, Copy uses the entity's own world and takes the children along.
    auto copy = std::dynamic_pointer_cast<Pivot>(p->Copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->GetWorld(), world);
    EXPECT_EQ(copy->GetPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(copy->GetPickRadius(), 2.0f);
    EXPECT_TRUE(copy->HasTag(u"Door"));
    EXPECT_EQ(copy->GetColor(), Vec4(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ(copy->name, WString(u"door"));
    EXPECT_EQ(copy->GetCollisionType(), COLLISION_NONE);
    ASSERT_EQ(copy->kids.size(), 2u);
    EXPECT_EQ(copy->kids[1]->GetPosition(), Vec3(2, 0, 0));
    // The copied parent sits at (1, 2, 3) and the child at a local x of 2, so the global x is 1 +
    // 2 = 3.
    EXPECT_EQ(copy->kids[1]->GetPosition(true), Vec3(3, 2, 3));
    EXPECT_TRUE(std::dynamic_pointer_cast<Pivot>(copy->kids[0]));
    EXPECT_TRUE(p->Copy(world, false, false)->kids.empty());
    // A copy gets its own uuid.
    EXPECT_NE(copy->GetUuid(), p->GetUuid());
}

TEST_F(EntityCopy, ScriptFieldsAreSharedAndTheCopyFunctionReplacesThemOrIsDroppedAfterItFails)
{
    auto p = CreatePivot(world);
    p->SetField(std::string("data"), Eval("{n = 1}"));
    p->SetField(std::string("Update"), Eval("function() end"));
    auto c = p->Copy();
    // The same table through both.
    Lua::Table t(c->GetField(std::string("data")));
    // Writing through the copy's field changes the table the source sees, because fields are
    // copied as references.
    t.Set("n", 5);
    EXPECT_EQ(Lua::Table(p->GetField(std::string("data"))).Get<int>("n"), 5);
    EXPECT_TRUE(world->updateset.count(std::weak_ptr<Entity>(c))) << "an Update field registers the copy for updates";

    // A hook's table replaces string-keyed fields; numeric keys are no fields.
    p->SetField(std::string("Copy"), Eval("function(self) return {data = 'own', [1] = 'x'} end"));
    auto d = p->Copy();
    EXPECT_EQ(d->GetField(std::string("data")).As<std::string>(), "own");
    EXPECT_TRUE(d->GetField(std::string("1")).IsNil());
    // Nothing returned: the shared values stay.
    p->SetField(std::string("Copy"), Eval("function(self) end"));
    EXPECT_EQ(p->Copy()->GetField(std::string("data")).Type(), LUA_TTABLE);

    // The hook counts its call before it raises, so the count shows whether a later copy runs it
    // again.
    p->SetField(std::string("Copy"), Eval("function(self) calls = (calls or 0) + 1 error('broken hook') end"));
    ::testing::internal::CaptureStdout();
    auto e = p->Copy();
    // The hook's error is printed and not thrown, so the captured output is where the test can see
    // it.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetField(std::string("data")).Type(), LUA_TTABLE) << "a failing hook leaves the shared values";
    EXPECT_TRUE(p->GetField(std::string("Copy")).IsNil()) << "the failing hook is removed from the source";
    EXPECT_NE(printed.find("sol: runtime error: "), std::string::npos) << printed;
    EXPECT_NE(printed.find("broken hook"), std::string::npos);
    p->Copy();
    // The failing call was the first and the last: the second Copy found no hook, so the count
    // stays at 1.
    EXPECT_EQ(LuaEval(L, "return calls"), "1");
}

TEST_F(EntityCopy, ACopiedScriptComponentBecomesAFieldNamedAfterItsFile)
{
    struct Case
    {
        const char16_t* path;
        const char* field;
    };
    // The field name is the file name without folder and extension, in lower case and without
    // spaces: "Scripts/My Door.lua" gives "mydoor". A name of one space leaves nothing, so that
    // case expects no field.
    for (const Case& c : {Case{u"Scripts/My Door.lua", "mydoor"}, Case{u"Lift.lua", "lift"}, Case{u"Scripts/ .lua", nullptr}})
    {
        auto p = CreatePivot(world);
        auto component = std::make_shared<LuaComponent>();
        component->path = WString(std::u16string(c.path));
        component->table = Lua::Table(Eval("{speed = 2}"));
        p->AddComponent(component, false);
        // Start is left out so that the table is compared just as it was copied.
        auto copy = p->Copy(world, true, false);
        ASSERT_EQ(copy->components.size(), 1u);
        auto copied = std::dynamic_pointer_cast<LuaComponent>(copy->components[0]);
        ASSERT_TRUE(copied);
        EXPECT_NE(copied, component);
        EXPECT_EQ(copied->GetEntity(), copy);
        EXPECT_EQ(copied->table.Get<int>("speed"), 2);
        // The copy's table is its own.
        copied->table.Set("speed", 3);
        // Unlike script fields, which are shared, a component's table is duplicated, so setting 3
        // on the copy leaves 2 in the source.
        EXPECT_EQ(component->table.Get<int>("speed"), 2);
        if (c.field)
        {
            // The field holds the copied component as a userdata, not its Lua table.
            EXPECT_EQ(copy->GetField(std::string(c.field)).Type(), LUA_TUSERDATA) << c.field;
        }
        EXPECT_EQ(copy->CountFields(), c.field ? 1 : 0);
    }
}

TEST_F(EntityCopy, AHiddenSourceGivesAHiddenCopyWithAHiddenRenderNode)
{
    auto p = CreatePivot(world);
    p->SetHidden(true);
    auto c = p->Copy();
    EXPECT_TRUE(c->GetHidden());
    // The render side learns of the change when it is synchronised, so the render node is read
    // after this call.
    SyncRender();
    EXPECT_TRUE(c->rendernode->IsHidden());
    EXPECT_FALSE(c->octreenode) << "a hidden root is not in the octree";
}

TEST_F(EntityCopy, InstancesShareTheLoadedMeshesAndCopiesGetTheirOwn)
{
    // The prototype needs no world; it holds two levels with one mesh each, and the instances made
    // from it are placed in a world.
    auto prototype = CreateModel(nullptr);
    prototype->AddMesh(TriangleAt(0), 0);
    prototype->AddMesh(TriangleAt(2), 1);
    // A flag set on the prototype alone, so finding it on the instance shows that entity settings
    // are carried over with the meshes.
    prototype->islimb = true;
    auto limb = CreateModel(nullptr);
    limb->AddMesh(TriangleAt(5), 0);
    limb->SetParent(prototype, false);
    // The base keeps the prototype, and Instantiate makes models that point at its meshes and
    // remember the base.
    auto base = std::make_shared<ModelBase>();
    base->model = prototype;

    auto instance = base->Instantiate(world);
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->GetBase(), base);
    EXPECT_EQ(instance->GetMesh(0, 0), prototype->GetMesh(0, 0));
    EXPECT_EQ(instance->GetMesh(0, 1), prototype->GetMesh(0, 1));
    EXPECT_TRUE(instance->islimb) << "the instance carries the prototype's entity settings";
    ASSERT_EQ(instance->kids.size(), 1u) << "and its children";
    EXPECT_EQ(std::dynamic_pointer_cast<Model>(instance->kids[0])->GetMesh(0, 0), limb->GetMesh(0, 0));

    // An instance of an instance still refers to the first base and shares its meshes.
    auto again = std::static_pointer_cast<Model>(instance->Instantiate());
    EXPECT_EQ(again->GetBase(), base);
    EXPECT_EQ(again->GetMesh(0, 0), prototype->GetMesh(0, 0));

    auto copy = std::static_pointer_cast<Model>(instance->Copy());
    // A copy is cut loose from the base, since its meshes are its own and may be changed without
    // touching other models.
    EXPECT_FALSE(copy->GetBase());
    ASSERT_EQ(copy->CountLods(), 2);
    EXPECT_NE(copy->GetMesh(0, 0), prototype->GetMesh(0, 0));
    EXPECT_EQ(copy->GetMesh(0, 0)->vertices.size(), 3u);
    // Equal bounds show that the new meshes carry the same geometry in both levels.
    EXPECT_EQ(copy->GetBounds(BOUNDS_LOCAL).max, instance->GetBounds(BOUNDS_LOCAL).max);
    ASSERT_EQ(copy->kids.size(), 1u);
    // Duplicating the meshes goes down into the children as well.
    EXPECT_NE(std::dynamic_pointer_cast<Model>(copy->kids[0])->GetMesh(0, 0), limb->GetMesh(0, 0));
    EXPECT_EQ(copy->GetWorld(), world);
}

TEST_F(EntityCopy, ConvertingToModelsSkipsSubtreesThatAreNotSaved)
{
    auto root = CreatePivot(world);
    root->SetPosition(1, 0, 0);
    // The number says what to store under "save": 1 for true, 0 for false, and -1 for no entry,
    // which counts as saved.
    const std::vector<std::pair<const char16_t*, int>> kids{{u"saved", 1}, {u"skipped", 0}, {u"unmarked", -1}};
    for (const auto& [name, save] : kids)
    {
        auto k = CreatePivot(world);
        k->name = WString(std::u16string(name));
        if (save >= 0) k->extras["save"] = lumetra::table(save == 1);
        k->SetParent(root, false);
        k->SetPosition(0, 2, 0);
        // The parent's list keeps this grandchild alive after the temporary pointer is gone; it
        // lets the test check that conversion goes below the first level.
        CreatePivot(world)->SetParent(k, false);
    }
    auto model = root->ConvertToModel(world, true);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->GetPosition(), Vec3(1, 0, 0));
    // Of the three children the one marked false is left out with its own child, and the order of
    // the other two is kept.
    ASSERT_EQ(model->kids.size(), 2u);
    EXPECT_EQ(model->kids[0]->name, WString(u"saved"));
    EXPECT_EQ(model->kids[1]->name, WString(u"unmarked"));
    EXPECT_TRUE(std::dynamic_pointer_cast<Model>(model->kids[0]));
    EXPECT_EQ(model->kids[0]->kids.size(), 1u);
    // The root's x of 1 and the child's local y of 2 add up to (1, 2, 0), so the converted tree
    // keeps its local transforms.
    EXPECT_EQ(model->kids[1]->GetPosition(true), Vec3(1, 2, 0));
    EXPECT_EQ(root->kids.size(), 3u) << "the source is untouched";
    EXPECT_TRUE(root->ConvertToModel(world, false)->kids.empty());

    // A model converts to an instance of itself.
    auto m = CreateModel(world);
    m->AddMesh(TriangleAt(0), 0);
    auto converted = m->ConvertToModel(world, true);
    EXPECT_EQ(converted->GetMesh(0, 0), m->GetMesh(0, 0));
}

TEST_F(EntityCopy, ImposterMeshesComeFromTheLastLevelOfVisibleModels)
{
    auto single = CreateModel(world);
    auto m = TriangleAt(0);
    m->name = u"Imposter";
    single->AddMesh(m, 0);
    std::vector<std::shared_ptr<Mesh>> meshes;
    single->GatherImposterMeshes(meshes, single, true, true);
    ASSERT_EQ(meshes.size(), 1u) << "a single level is used whatever its name";
    EXPECT_EQ(meshes[0]->vertices.size(), 3u);
    // The result is a new mesh, so work on it leaves the model's mesh as it was.
    EXPECT_NE(meshes[0], m);

    // Two levels, the last an imposter: the one before it, in the reference's space.
    auto two = CreateModel(world);
    two->AddMesh(TriangleAt(0), 0);
    auto imposter = TriangleAt(9);
    imposter->name = u"imposter";
    // The first vertex of this mesh is at x = 9, so choosing the wrong level would show in the
    // position checked below.
    two->AddMesh(imposter, 1);
    auto reference = CreatePivot(world);
    reference->SetPosition(0, 0, 1);
    two->SetPosition(1, 0, 0);
    auto hidden = CreateModel(world);
    hidden->AddMesh(TriangleAt(0), 0);
    hidden->SetHidden(true);
    // The hidden model is a child of the visible one, so the search does reach it and has to turn
    // it away.
    hidden->SetParent(two, false);
    meshes.clear();
    two->GatherImposterMeshes(meshes, reference, true, true);
    ASSERT_EQ(meshes.size(), 1u) << "a hidden model gives nothing";
    // The vertex (0, 0, 0) lies at (1, 0, 0) in the world; seen from the reference at z = 1 it is
    // (1, 0, -1).
    EXPECT_EQ(meshes[0]->vertices[0].position, Vec3(1, 0, -1));

    // Without merging, everything goes into the caller's mesh.
    std::vector<std::shared_ptr<Mesh>> into{CreateMesh(MESH_TRIANGLES)};
    two->GatherImposterMeshes(into, two, false, false);
    // Three vertices are one triangle: neither the imposter level nor the hidden child was added.
    EXPECT_EQ(into[0]->vertices.size(), 3u);
    std::vector<std::shared_ptr<Mesh>> none;
    two->GatherImposterMeshes(none, two, false, false);
    EXPECT_TRUE(none.empty()) << "no mesh given, nothing to append into";
}

TEST_F(EntityCopy, ScriptsCopyAndInstantiateInTheEntitysWorld)
{
    // The first argument of the script's Copy and Instantiate is whether to take the children, as
    // the world comes from the entity, here none. The Model casts check that the result keeps its
    // kind in Lua.
    EXPECT_EQ(LuaRun(L, R"(
        local p = CreatePivot(nil)
        p.name = "door"
        CreatePivot(nil):SetParent(p)
        local c = p:Copy()
        assert(c ~= p and c.name == "door" and #c.kids == 1, "copy")
        assert(#p:Copy(false).kids == 0, "not recursive")
        assert(#p:Instantiate(true, false).kids == 1, "instance")
        local m = CreateBox(nil, 1)
        assert(Model(m:Copy()) ~= nil and Model(m:Instantiate()) ~= nil, "models stay models")
        c:Detach()
    )"),
              "");
}

TEST_F(EntityCopy, ACopyFunctionThatCopiesItsEntityEndsInAnErrorNotACrash)
{
    ::testing::internal::CaptureStdout();
    // The hook copies its own entity, which calls the hook again, until the nesting ends in an
    // error. That error is printed, the first copy still succeeds and the hook is dropped, so
    // before, read after the first copy, must not change.
    const std::string error = LuaRun(L, R"(
        local p = CreatePivot(nil)
        p:AddComponent({Copy = function(self) calls = (calls or 0) + 1 return {twin = self:Copy()} end})
        assert(p:Copy() ~= nil, "a copy is made")
        local before = calls
        p:Copy()
        assert(calls == before, "the failing function is gone")
    )");
    // Capturing ends before the checks, so that a failure message is not swallowed with the
    // script's output.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "");
    EXPECT_NE(printed.find("sol: runtime error: "), std::string::npos);
}
