// "EntityClass" from scripts: forms and defaults, properties, casts, aliases and field fallbacks.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "Audio/Sound.h"
#include "Entities/Bindings/EntitiesBindings.h"
#include "Entities/Pivot.h"
#include "Physics/Collider.h"
#include "SceneTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // Records the arguments of the calls whose defaults the binding fills in.
    class RecordingEntity : public Entity
    {
    public:
        // Keeps angle, move, strafe, jump, maxaccel and maxdecel in that order so a test can
        // compare one vector; it stays empty until SetInput is called.
        std::vector<float> input;
        // Starts at the opposite of the value the test expects, so a false read afterwards proves
        // that SetInput ran; soundloop and collidelimit work the same way.
        bool crouch = true;
        int collidelimit = 0;
        void SetInput(float angle, float move, float strafe, float jump, bool c, float maxaccel, float maxdecel) override
        {
            input = {angle, move, strafe, jump, maxaccel, maxdecel};
            crouch = c;
        }
        std::vector<float> sound;
        bool soundloop = true;
        std::shared_ptr<Speaker> EmitSound(std::shared_ptr<Sound>, float range, float volume, float pitch, bool loop) override
        {
            sound = {range, volume, pitch};
            soundloop = loop;
            return nullptr;
        }
        std::vector<Collision> Collide(int limit) override
        {
            collidelimit = limit;
            return {};
        }
    };

    // A kind with a SetColor of its own.
    class TintedEntity : public Entity
    {
    public:
        // Raised by the SetColor that the test registers in Lua; the C++ class overrides nothing,
        // so an untouched colour shows that Entity's own setter was not called.
        int tints = 0;
    };

    class EntityBinding : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        lua_State* L = GetLuaState();

        // Kinds the state does not know go in as entities.
        template <class T> void SetGlobal(const char* name, const std::shared_ptr<T>& o)
        {
            // The compile-time test keeps the cast to Entity from being built for a World, which
            // takes the Object branch and gives the tests an object that is not an entity.
            if constexpr (std::is_base_of_v<Entity, T>)
                Lua::Value::From(L, std::shared_ptr<Entity>(o)).Push(L);
            else
                Lua::Value::From(L, std::shared_ptr<Object>(o)).Push(L);
            lua_setglobal(L, name);
        }
        // Runs the chunk; the error text, or empty.
        std::string Run(const std::string& code)
        {
            // Results of the chunk would stay on the stack here, so chunks passed to Run should
            // end without a return value.
            if (luaL_dostring(L, code.c_str()) == LUA_OK) return {};
            // The text is copied before the pop, because Lua may free the string once it leaves
            // the stack.
            std::string e = lua_tostring(L, -1);
            lua_pop(L, 1);
            return e;
        }
    };
}

TEST_F(EntityBinding, CastsAndDefaults)
{
    auto e = Make<RecordingEntity>(world);
    auto parent = Make<Entity>(world);
    SetGlobal("e", e);
    SetGlobal("p", parent);
    SetGlobal("w", world);
    // A failed assert raises an error, which Run turns into text, so the empty string means that
    // the whole chunk passed.
    EXPECT_EQ(Run(R"(
        assert(Entity(nil) == nil)
        assert(Entity(w) == nil)
        assert(Entity(e) == e)
        assert(e.entity == e)
        e:SetColor(0.5)
        local c = e:GetColor()
        assert(c.x == 0.5 and c.y == 0.5 and c.z == 0.5 and c.w == 1)
        e:SetColor(1, 0, 0)
        assert(e.color.w == 1 and e.color.y == 0)
        e:SetScale(2)
        local s = e:GetScale()
        assert(s.x == 2 and s.y == 2 and s.z == 2)
        e:SetGravity(-9.5)
        assert(e:GetGravity().x == 0 and e:GetGravity().y == -9.5)
        assert(e:GetDistance(nil) == 0 and e:GetDistance(w) == 0)
        e:SetInput(1, 0)
        e:EmitSound(nil)
        e:Collide()
        e:UpdateBounds()
        assert(e:GetBounds() ~= nil)
    )"),
              "");
    // The script gave angle 1 and move 0; the binding filled in strafe 0, jump 0, maxaccel 40 and
    // maxdecel 15.
    EXPECT_EQ(e->input, (std::vector<float>{1, 0, 0, 0, 40, 15}));
    EXPECT_FALSE(e->crouch);
    EXPECT_EQ(e->collidelimit, 1);
    EXPECT_EQ(e->sound, (std::vector<float>{50, 1, 1}));
    EXPECT_FALSE(e->soundloop);

    // Parenting: an object that is not an entity detaches.
    EXPECT_EQ(Run("e:SetParent(p) assert(e:GetParent() == p) e:SetParent(w) assert(e:GetParent() == nil) "
                  "e:SetParent(p, false) e:SetParent(nil) assert(e:GetParent() == nil)"),
              "");
    EXPECT_EQ(Run("e:SetCollider(nil) assert(e:GetCollider() == nil) e:SetMaterial(nil)"), "");
}

TEST_F(EntityBinding, PropertiesAndSpaces)
{
    auto parent = Make<Entity>(world);
    auto e = Make<Entity>(world);
    e->SetParent(parent);
    // The parent moves so that local and global positions differ: a local x of 1 must read as 10 +
    // 1 = 11 in the matrix and in GetPosition(true).
    parent->SetPosition(10, 0, 0);
    SetGlobal("e", e);
    EXPECT_EQ(Run(R"(
        e.position = Vec3(1, 2, 3)
        assert(e.position.x == 1 and e:GetPosition().x == 1)
        assert(e.matrix.t.x == 11 and e:GetMatrix().t.x == 11)
        assert(e:GetPosition(true).x == 11)
        e.name = "crate"
        assert(e.name == "crate")
        e.mass = 2
        assert(e.mass == 2)
        e.collisiontype = COLLISION_PROP
        assert(e:GetCollisionType() == COLLISION_PROP)
        assert(BOUNDS_RECURSIVE == 4 and PHYSICS_PLAYER == 2)
        assert(#e.kids == 0 and #e.tags == 0 and #e.components == 0)
    )"),
              "");
    EXPECT_EQ(e->name.ToUtf8String(), "crate");
    for (const char* member : {"tags", "world", "entity"})
    {
        // Assigning a table must raise for these members; a silent write into the script fields
        // would leave err empty.
        std::string err = Run(std::string("e.") + member + " = {}");
        EXPECT_NE(err.find("sol: cannot write to a readonly property"), std::string::npos) << member << ": " << err;
    }
    // A string that is no number fits none of the SetScale forms, so no overload is chosen and the
    // call raises.
    std::string err = Run("e:SetScale('x')");
    EXPECT_NE(err.find("sol: no matching function call takes this number of arguments and the specified types"),
              std::string::npos)
        << err;
}

TEST_F(EntityBinding, AliasesAreTheMembers)
{
    auto a = Make<Entity>(world);
    auto b = Make<Entity>(world);
    SetGlobal("a", a);
    SetGlobal("b", b);
    // Comparing the function values shows that the alias is the member itself and not a wrapper.
    // SetEntityRotation is absolute, so a ends at 45 degrees while b keeps its 90.
    EXPECT_EQ(Run("TurnEntity(a, 0, 90, 0) b:Turn(0, 90, 0) assert(TurnEntity == EntityClass.Turn) "
                  "SetEntityPosition(a, 1, 2, 3) SetEntityColor(a, 0.25) SetEntityScale(a, 3) SetEntityRotation(a, 0, 45, 0)"),
              "");
    EXPECT_EQ(a->GetScale(), Vec3(3));
    EXPECT_EQ(a->GetPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(a->GetColor(), Vec4(0.25f, 0.25f, 0.25f, 1.0f));
    EXPECT_NEAR(a->GetRotation().y, 45.0f, 1e-4f);
    EXPECT_NEAR(b->GetRotation().y, 90.0f, 1e-4f);
}

TEST_F(EntityBinding, KindsKeepFieldsAndTheirOwnMembers)
{
    // The bases are registered first: a kind copies their members and fallbacks when it is.
    ASSERT_EQ(Run("assert(EntityClass ~= nil)"), "");
    auto t = Lua::Class<TintedEntity>(L, "TintedEntityClass", Lua::Bases<Entity, Object>());
    // This form hides Entity's SetColor for the new kind, and its float is ignored.
    t.Method("SetColor", [](TintedEntity& e, float) { ++e.tints; });
    auto e = Make<TintedEntity>(world);
    // The value is pushed with its own type, since SetGlobal would cast it to Entity and the
    // script would then find Entity's SetColor.
    Lua::Value::From(L, e).Push(L);
    lua_setglobal(L, "k");
    EXPECT_EQ(Run("k:SetColor(0.5) k.x = 1 assert(k.x == 1) assert(k.missing == nil) k:SetPosition(1, 0, 0)"), "");
    EXPECT_EQ(e->tints, 1);
    EXPECT_EQ(e->GetColor(), Vec4(1.0f));
    // x is no member, so the script's write landed in the entity's fields, where C++ can read it.
    EXPECT_EQ(e->GetField(std::string("x")).As<int>(), 1);
    EXPECT_EQ(e->GetPosition(), Vec3(1, 0, 0));
}

TEST_F(EntityBinding, ScriptFieldsAndComponents)
{
    auto e = Make<Entity>(world);
    SetGlobal("e", e);
    EXPECT_EQ(Run(R"(
        e.Update = function(self) end
        e.health = 5
        assert(e.health == 5)
        e:AddComponent({speed = 2, [1] = 3})
        assert(e.speed == 2)
        assert(e:GetEnabled() == true)
        e:Disable()
        assert(e:GetEnabled() == false)
        e:Enable()
        assert(e:GetComponent("none") == nil)
        local u = e:GetUuid()
        assert(u == e:GetUuid() and #u == 36)
        assert(e:debug().transform ~= nil)
    )"),
              "");
    EXPECT_EQ(world->updateset.count(std::weak_ptr<Entity>(e)), 1u);
    auto door = std::make_shared<Component>();
    // Names match by exact case, so the script finds "Door" and gets nil for "door".
    door->name = WString(std::string("Door"));
    e->AddComponent(door);
    EXPECT_EQ(Run(R"(
        local c = e:GetComponent("Door")
        assert(c ~= nil and c.name == "Door" and c.entity == e and e:GetComponent("door") == nil)
        assert(#e.components == 1 and e.components[1] == c)
        c:Disable()
        assert(not c:GetEnabled())
        e:RemoveComponent("Door")
        assert(#e.components == 0)
    )"),
              "");
    EXPECT_EQ(e->GetFieldTypeName("health"), "number");
    // Bound members answer too, not just script fields: a method reads as a function and the
    // position property as userdata.
    EXPECT_EQ(e->GetFieldTypeName("SetPosition"), "function");
    EXPECT_EQ(e->GetFieldTypeName("nothing"), "nil");
    EXPECT_EQ(e->GetFieldTypeName("position"), "userdata");
}

TEST_F(EntityBinding, Pivots)
{
    SetGlobal("w", world);
    // CreatePivot treats an entity given in place of a world as no world. The global named pivot
    // keeps p alive after the chunk, so the tag lookup below can still find it.
    EXPECT_EQ(Run(R"(
        local p = CreatePivot(w)
        assert(Entity(p) == p and p:GetWorld() ~= nil)
        assert(p:GetCollisionType() == COLLISION_NONE)
        p.x = 1
        assert(p.x == 1)
        local lone = CreatePivot(nil)
        assert(lone:GetWorld() == nil and lone.world == nil)
        assert(CreatePivot(p):GetWorld() == nil)
        p:AddTag("Red")
        assert(p:HasTag("Red") and not p:HasTag("red") and p.tags[1] == "Red")
        pivot = p
    )"),
              "");
    // This lookup ignores case, unlike HasTag, which told "Red" from "red" in the script.
    EXPECT_EQ(world->GetTaggedEntities(u"RED").size(), 1u);
    auto lone = CreatePivot(nullptr);
    EXPECT_TRUE(lone->GetWorld() == nullptr);
    for (const auto& e : world->GetEntities()) EXPECT_NE(e, lone);
}
