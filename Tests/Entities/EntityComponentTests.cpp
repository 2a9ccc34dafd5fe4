// Components, script tables and files, the enabled test, uuids, script fields and the debugger table.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "Entities/Component.h"
#include "Physics/PhysicsThreadManager.h"
#include "SceneTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Counts the hooks an entity calls on its components, and lets a test choose through handles
    // whether a contact counts as handled.
    class CountingComponent : public Component
    {
    public:
        int starts = 0;
        int transforms = 0;
        bool handles = false;
        void Start() override { ++starts; }
        void TransformChanged() override { ++transforms; }
        bool Collide(const std::shared_ptr<Entity>&, const Vec3&, const Vec3&, float) override { return handles; }
    };

    // The result belongs to no entity yet; its name is what RemoveComponent searches by.
    std::shared_ptr<CountingComponent> Named(const char16_t* name)
    {
        auto c = std::make_shared<CountingComponent>();
        c->name = WString(std::u16string(name));
        return c;
    }

    class EntityComponents : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        lua_State* L = GetLuaState();
        std::filesystem::path dir;

        void SetUp() override
        {
            // The process id and the test name keep the directories of tests running at the same
            // time apart.
            dir = std::filesystem::temp_directory_path() /
                  ("korvelund-components-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
            // Script needs the directory to exist, because an ofstream does not create missing
            // folders.
            std::filesystem::create_directories(dir);
        }
        void TearDown() override { std::filesystem::remove_all(dir); }

        WString Script(const std::string& file, const std::string& code)
        {
            // The stream is a temporary, so it is closed at the end of this statement and the file
            // is complete before a caller loads it.
            std::ofstream(dir / file) << code;
            return WString((dir / file).string());
        }
        Lua::Value Eval(const std::string& code)
        {
            // The code must be a single expression, since "return " is put in front of it. The
            // error text is read just when the check fails.
            EXPECT_EQ(luaL_dostring(L, ("return " + code).c_str()), 0) << lua_tostring(L, -1);
            // The value takes its own hold on the result, which is why the stack slot can be
            // popped before returning.
            Lua::Value v(L, -1);
            lua_pop(L, 1);
            return v;
        }
        bool InUpdateSet(const std::shared_ptr<Entity>& e)
        {
            return world->updateset.count(std::weak_ptr<Entity>(e)) == 1;
        }
    };
}

TEST_F(EntityComponents, ScriptFilesBecomeFields)
{
    auto e = Make<Entity>(world);
    WString path = Script("first.lua", "return {n = 3, Update = function() end}");
    EXPECT_EQ(e->AddComponent(path, false), nullptr);
    EXPECT_EQ(e->GetField(std::string("n")).As<int>(), 3);
    EXPECT_EQ(e->GetField(std::string("Update")).Type(), LUA_TFUNCTION);
    EXPECT_EQ(e->GetField(std::string("path")).As<std::string>(), (dir / "first.lua").string());
    // The three fields are n, Update and path; the last is added by the loader and is not in the
    // script's table.
    EXPECT_EQ(e->CountFields(), 3);
    EXPECT_EQ(world->updateset.size(), 1u);
    EXPECT_TRUE(InUpdateSet(e));

    // The later script's hook is the one kept.
    e->AddComponent(Script("second.lua", "second = function() end return {Update = second}"));
    // The script left its function in a global so that the field can be compared with it by
    // identity, not just by type.
    lua_getglobal(L, "second");
    Lua::Value second(L, -1);
    lua_pop(L, 1);
    e->GetField(std::string("Update")).Push(L);
    second.Push(L);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 2);
    // Two scripts with an Update hook still make one entry, as the set holds the entity and not
    // its hooks.
    EXPECT_EQ(world->updateset.size(), 1u);

    // Results that are not a table set nothing; several results take the last table.
    auto f = Make<Entity>(world);
    struct Case
    {
        const char* code;
        // A loaded table adds its string keys plus path, so {b = 2} counts as 2. A 7 on either
        // side of a table gives 0.
        int fields;
    } cases[] = {
        {"return 5", 0},
        {"return", 0},
        {"return {a = 1}, 7", 0},
        {"return 7, {a = 1}", 0},
        {"return {a = 1}, {b = 2}", 2},
        {"", 0},
    };
    int i = 0;
    for (const Case& c : cases)
    {
        // A new entity for each case keeps the fields of one script from being counted in the
        // next.
        auto g = Make<Entity>(world);
        EXPECT_EQ(g->AddComponent(Script("case" + std::to_string(i++) + ".lua", c.code)), nullptr);
        EXPECT_EQ(g->CountFields(), c.fields) << c.code;
    }
    // A missing file gives nothing and touches no Lua; a failing chunk raises and sets nothing.
    const int top = lua_gettop(L);
    EXPECT_EQ(f->AddComponent(WString((dir / "missing.lua").string())), nullptr);
    // The script fills a table before it fails, but that is a global and not a result, so f gains
    // no field.
    EXPECT_THROW(f->AddComponent(Script("bad.lua", "x = {n = 1} error('boom')")), std::runtime_error);
    EXPECT_THROW(f->AddComponent(Script("syntax.lua", "return {")), std::runtime_error);
    EXPECT_EQ(f->CountFields(), 0);
    // Loads that raise must leave the Lua stack as high as they found it, or repeated failures
    // would fill it.
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(EntityComponents, TablesGiveTheirStringKeys)
{
    auto e = Make<Entity>(world);
    EXPECT_EQ(e->AddComponent(Lua::Table(Eval("{[1] = 'one', x = 2, [true] = 3}")), true), nullptr);
    // The keys 1 and true are passed over, and a table that came from no file gets no path field,
    // which leaves x alone.
    EXPECT_EQ(e->CountFields(), 1);
    EXPECT_EQ(e->GetField(std::string("x")).As<int>(), 2);
    // A plain table enrols the entity only through an "Update" function.
    EXPECT_FALSE(InUpdateSet(e));
}

TEST_F(EntityComponents, EnabledAnswers)
{
    auto e = Make<Entity>(world);
    EXPECT_TRUE(e->GetEnabled());
    e->Disable();
    EXPECT_FALSE(e->GetEnabled());
    e->Enable();
    struct Case
    {
        // A boolean from the script function wins over the flag. With any other result, or an
        // error, the flag decides: returning 1 answers true with the flag set and false without
        // it.
        const char* function;
        bool flag;
        bool expected;
    } cases[] = {
        {"function() return false end", true, false},
        {"function() return true end", false, true},
        {"function() return 1 end", true, true},
        {"function() return 1 end", false, false},
        {"function() end", false, false},
        {"function() error('no') end", true, true},
        {"function(self) return self ~= nil end", false, true},
    };
    for (const Case& c : cases)
    {
        e->enabled = c.flag;
        e->SetField(std::string("GetEnabled"), Eval(c.function));
        EXPECT_EQ(e->GetEnabled(), c.expected) << c.function << " " << c.flag;
    }
    // A field that is not a function cannot be called, so the flag answers here too.
    e->SetField(std::string("GetEnabled"), Eval("5"));
    e->enabled = false;
    EXPECT_FALSE(e->GetEnabled());
}

TEST_F(EntityComponents, StartHooks)
{
    auto e = Make<Entity>(world);
    // Without a Start field the call has nothing to run and must simply return.
    e->CallStart();
    Eval("0");
    ASSERT_EQ(luaL_dostring(L, "starts = 0"), 0);
    e->SetField(std::string("Start"), Eval("function(self) starts = starts + 1 end"));
    e->CallStart();
    e->SetField(std::string("Start"), Eval("function(self) starts = starts + 10 error('start failed') end"));
    // A failing start is reported and does not unwind.
    EXPECT_NO_THROW(e->CallStart());
    lua_getglobal(L, "starts");
    // The first hook adds 1 and the second adds 10 before it raises, so 11 shows that each ran
    // once.
    EXPECT_EQ(lua_tointeger(L, -1), 11);
    lua_pop(L, 1);
}

TEST_F(EntityComponents, ComponentLists)
{
    auto e = Make<Entity>(world);
    // Two equal names and one that differs in case show which component a removal picks.
    auto a = Named(u"Door"), b = Named(u"Door"), c = Named(u"door");
    e->AddComponent(a, true);
    e->AddComponent(b, false);
    e->AddComponent(c, true);
    EXPECT_EQ(a->starts, 1);
    // The second argument of AddComponent decides whether Start runs at once; b was added with
    // false.
    EXPECT_EQ(b->starts, 0);
    EXPECT_EQ(a->GetEntity(), e);
    EXPECT_TRUE(InUpdateSet(e));
    EXPECT_TRUE(e->collisionreporting);

    // One call takes out the first match alone: a goes, b with the same name stays, and
    // firstcomponent still points at a.
    e->RemoveComponent("Door");
    ASSERT_EQ(e->components.size(), 2u);
    EXPECT_EQ(e->components[0], b);
    EXPECT_EQ(e->components[1], c);
    EXPECT_EQ(e->firstcomponent, a);
    // Neither a name in another case nor an unknown one removes anything, and no error is raised.
    e->RemoveComponent("DOOR");
    e->RemoveComponent("Nothing");
    EXPECT_EQ(e->components.size(), 2u);

    // Transform changes reach every component.
    e->SetPosition(1, 2, 3);
    EXPECT_EQ(b->transforms, 1);
    EXPECT_EQ(c->transforms, 1);

    auto d = Named(u"Lift");
    // Replacing starts the new component without being asked to, and the old ones lose their link
    // to the entity.
    e->ReplaceComponents(d);
    EXPECT_EQ(d->starts, 1);
    EXPECT_EQ(e->components.size(), 1u);
    EXPECT_EQ(e->firstcomponent, d);
    EXPECT_EQ(b->GetEntity(), nullptr);
    e->ClearComponents();
    EXPECT_TRUE(e->components.empty());
    EXPECT_EQ(e->firstcomponent, nullptr);
    EXPECT_EQ(d->GetEntity(), nullptr);

    // Without a world the component starts but the entity is never enrolled.
    auto lone = Make<Entity>(nullptr);
    auto s = Named(u"Solo");
    lone->AddComponent(s, true);
    EXPECT_EQ(s->starts, 1);
    EXPECT_FALSE(lone->collisionreporting);
    // Joining a world later does not make up for the enrolment that was skipped when the component
    // was added.
    lone->AddToWorld(world, nullptr);
    EXPECT_FALSE(InUpdateSet(lone));

    // A component outliving its entity finds none.
    auto held = Named(u"Held");
    {
        // The block ends the last strong reference held here; if the component owned its entity,
        // the two would keep each other alive.
        auto gone = Make<Entity>(world);
        gone->AddComponent(held);
    }
    EXPECT_EQ(held->GetEntity(), nullptr);
}

TEST_F(EntityComponents, CallbackComponents)
{
    // The callbacks are plain function pointers, so their lambdas can capture nothing and the
    // counters must be static. They are reset because statics outlive one run of the test.
    static int starts = 0, collides = 0;
    starts = collides = 0;
    ComponentCallbacks cb;
    cb.start = [](void* u) { starts += *static_cast<int*>(u); };
    cb.collide = [](void*, Entity*, const float* p, const float*, float) { collides += int(p[0]); };
    // Start reads this through the user pointer, so it must outlive the calls; its value makes
    // starts come out as 2.
    int weight = 2;
    auto e = Make<Entity>(world);
    auto other = Make<Entity>(world);
    auto c = e->AddComponent(cb, &weight, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(e->firstcomponent, c);
    EXPECT_TRUE(InUpdateSet(e));
    // The empty update pointer is skipped.
    c->Update();
    // The position reaches the callback as an array of floats, so p[0] is 4 and collides becomes
    // 4.
    EXPECT_TRUE(e->DispatchCollision(other, Vec3(4, 0, 0), Vec3(), 1));
    EXPECT_EQ(collides, 4);
    EXPECT_TRUE(e->collisionreporting);

    // Only components without handlers: nobody wants the contact.
    auto f = Make<Entity>(world);
    f->AddComponent(Named(u"Quiet"));
    EXPECT_TRUE(f->collisionreporting);
    EXPECT_FALSE(f->DispatchCollision(other, Vec3(), Vec3(), 0));
    // Adding a component switches reporting on; a dispatch that finds no handler switches it off
    // again, which spares later contacts the search.
    EXPECT_FALSE(f->collisionreporting);
    auto h = Named(u"Handler");
    h->handles = true;
    f->AddComponent(h);
    EXPECT_TRUE(f->DispatchCollision(other, Vec3(), Vec3(), 0));
    // A disabled handler does not count.
    h->Disable();
    EXPECT_FALSE(f->DispatchCollision(other, Vec3(), Vec3(), 0));
}

TEST_F(EntityComponents, LuaComponentsForwardToTheirTable)
{
    auto e = Make<Entity>(world);
    auto c = std::make_shared<LuaComponent>();
    // The table is set before AddComponent because Start runs inside that call and looks there.
    // One start leaves calls at 1, so GetEnabled answers false; the second makes it 2 and the
    // answer true.
    c->table = Lua::Table(Eval("{calls = 0, Start = function(self) self.calls = self.calls + 1 end, "
                               "GetEnabled = function(self) return self.calls > 1 end}"));
    e->AddComponent(c, true);
    EXPECT_EQ(c->table.Get<int>("calls"), 1);
    EXPECT_FALSE(c->GetEnabled());
    c->Start();
    EXPECT_TRUE(c->GetEnabled());
    // No Update function: nothing happens; no Collide: no handler.
    c->Update();
    EXPECT_FALSE(c->Collide(e, Vec3(), Vec3(), 0));
}

TEST_F(EntityComponents, Uuids)
{
    auto e = Make<Entity>(world);
    auto other = Make<Entity>(world);
    String a = e->GetUuid();
    EXPECT_EQ(std::string(e->GetUuid()), std::string(a));
    // The form is 8-4-4-4-12 lowercase hex digits, which gives 36 characters with the four
    // hyphens.
    EXPECT_TRUE(std::regex_match(std::string(a), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
        << std::string(a);
    EXPECT_NE(std::string(other->GetUuid()), std::string(a));
    // The world finds the entity by uuid through a weak reference, so this index does not keep it
    // alive.
    EXPECT_EQ(world->entitiesbyuuid[a].lock(), e);
}

TEST_F(EntityComponents, FieldHooks)
{
    auto e = Make<Entity>(world);
    EXPECT_TRUE(e->GetField(std::string("never")).IsNil());
    for (const char* plain : {"update", "Update "})
    {
        // Hook names must match exactly: lower case or a trailing space makes an ordinary field.
        e->SetField(std::string(plain), Eval("function() end"));
        EXPECT_FALSE(InUpdateSet(e)) << plain;
    }
    e->SetField(std::string("Update"), Eval("function() end"));
    e->SetField(std::string("Update"), Eval("function() end"));
    EXPECT_EQ(world->updateset.size(), 1u);
    // Clearing the hook empties the field but does not take the entity out of the set.
    e->SetField(std::string("Update"), Lua::Value());
    EXPECT_TRUE(InUpdateSet(e));
    EXPECT_TRUE(e->GetField(std::string("Update")).IsNil());

    // For contacts the type matters: a number under this name leaves reporting off, and a function
    // turns it on.
    e->SetField(std::string("Collide"), Eval("5"));
    EXPECT_FALSE(e->collisionreporting);
    e->SetField(WString(std::string("Collide")), Eval("function() end"));
    EXPECT_TRUE(e->collisionreporting);

    // A world-less entity's "Update" registers nowhere.
    auto lone = Make<Entity>(nullptr);
    lone->SetField(std::string("Update"), Eval("function() end"));
    lone->AddToWorld(world, nullptr);
    EXPECT_FALSE(InUpdateSet(lone));
}

TEST_F(EntityComponents, DebugTable)
{
    auto e = Make<Entity>(world);
    auto keys = [&](const Lua::Table& t) {
        std::set<std::string> out;
        t.Push(L);
        lua_pushnil(L);
        // lua_next replaces the key with the next one and needs the old key on the stack, so just
        // the value is popped in the loop. After the last key the table alone is left.
        while (lua_next(L, -2))
        {
            // Fit for tables with string keys: lua_tostring would turn a numeric key into a string
            // in place and upset lua_next.
            out.insert(lua_tostring(L, -2));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return out;
    };
    // A fresh entity shows little; uuid joins the table after GetUuid has been called, so the
    // debugger view does not create one.
    EXPECT_EQ(keys(e->debug(Lua::ThisState{L})), (std::set<std::string>{"transform", "world"}));
    e->GetUuid();
    EXPECT_EQ(keys(e->debug(Lua::ThisState{L})), (std::set<std::string>{"transform", "uuid", "world"}));

    e->SetColor(1, 1, 1, 0.5f);
    e->SetEmissionColor(1, 1, 1);
    e->SetField(std::string("_hidden"), Eval("1"));
    e->name = WString(std::string("crate"));
    auto kid = Make<Entity>(world);
    kid->SetParent(e);
    e->SetPosition(1, 0, 0);
    Lua::Table t = e->debug(Lua::ThisState{L});
    EXPECT_EQ(keys(t), (std::set<std::string>{"color", "fields", "kids", "name", "transform", "uuid", "world"}));
    // The fields table is present because a field was set, yet it is empty, as "_hidden" starts
    // with an underscore and is left out.
    EXPECT_TRUE(keys(t.Get<Lua::Table>("fields")).empty());
    EXPECT_EQ(t.Get<std::string>("name"), "crate");
    EXPECT_EQ(keys(kid->debug(Lua::ThisState{L})).count("parent"), 1u);
    // The matrix is global, the position local.
    kid->SetPosition(0, 2, 0);
    Lua::Table tr = kid->debug(Lua::ThisState{L}).Get<Lua::Table>("transform");
    EXPECT_EQ(tr.Get<Vec3>("position"), Vec3(0, 2, 0));
    // The parent was moved to x = 1 after the child joined it, so the child's matrix has x = 1
    // while its own position keeps x = 0.
    EXPECT_EQ(tr.Get<Mat4>("matrix").t.x, 1.0f);
}
