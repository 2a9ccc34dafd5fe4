// Forces, velocities, the player controller, picks through the entity tree and contact dispatch.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Graphics/PickInfo.h"
#include "Physics/Collider.h"
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"
#include "SceneTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // A box of its own that a segment hits where it passes nearest the box's centre; the kids are
    // the base's to test. Records which entities were asked.
    class ProbeBox : public Entity
    {
    public:
        Aabb box{Vec3(-0.5f), Vec3(0.5f)};
        inline static std::vector<const Entity*> asked;

        void UpdateBounds(int kinds) override
        {
            if (kinds & BOUNDS_LOCAL) localbounds = box;
            Entity::UpdateBounds(kinds & ~BOUNDS_LOCAL);
        }

        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest, const PickFilter& filter,
                  const std::shared_ptr<Object>& extra, bool recursive) override
        {
            asked.push_back(this);
            auto self = std::static_pointer_cast<Entity>(SharedFromThis());
            if (filter && !filter(self, extra)) return false;
            bool hit = false;
            Vec3 end = p1;
            if (bounds.IntersectsLine(p0, p1, radius))
            {
                Vec3 d = p1 - p0;
                float t = std::clamp((bounds.center - p0).Dot(d) / d.Dot(d), 0.0f, 1.0f);
                result.position = p0 + d * t;
                result.fraction = t;
                result.entity = self;
                hit = true;
                end = result.position;
                if (!closest || t == 0.0f) return true;
            }
            return Entity::Pick(p0, end, result, radius, closest, nullptr, extra, recursive) || hit;
        }
    };

    class EntityForces : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        void Drain() { DrainPhysics(world); }
        std::shared_ptr<ProbeBox> Box(const Vec3& at, const std::shared_ptr<Entity>& parent = nullptr)
        {
            auto e = Make<ProbeBox>(world, at);
            if (parent) e->SetParent(parent);
            e->UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            return e;
        }
    };
}

TEST_F(EntityForces, LocalForcesTurnIntoWorldSpace)
{
    auto e = Make<Entity>(world);
    e->SetRotation(0, 90, 0);
    e->AddForce(Vec3(0, 0, 1), false);
    e->SetMass(1);
    auto body = e->physicsnode;
    e->AddForce(Vec3(0, 0, 1), false);
    e->AddTorque(0, 2, 0, true);
    e->SetVelocity(Vec3(1, 0, 0), false);
    e->ApplyDrag(Vec4(0, 1, 0, 0), 1, 1);
    Drain();
    // The force sent before the body existed was dropped; the one after it is along world x.
    EXPECT_NEAR(std::fabs(body->force.x), 0.0f, 1e-5f);
    EXPECT_EQ(std::count(body->calls.begin(), body->calls.end(), "AddForce"), 1);
    EXPECT_EQ(body->calls.back(), "ApplyDrag");
    // Drag with mass cleared what was gathered; the velocity it slowed was sent unchanged first.
    EXPECT_NEAR(body->velocity.x, 0.99f, 1e-6f);

    auto other = Make<Entity>(world);
    other->SetRotation(0, 90, 0);
    other->SetMass(1);
    other->AddForce(Vec3(0, 0, 1), false);
    Drain();
    EXPECT_NEAR(std::fabs(other->physicsnode->force.x), 1.0f, 1e-5f);
    EXPECT_NEAR(other->physicsnode->force.z, 0.0f, 1e-5f);

    // The velocity is stored as given; read back in the entity's own space it has turned.
    EXPECT_EQ(e->GetVelocity(true), Vec3(1, 0, 0));
    Vec3 own = e->GetVelocity(false);
    EXPECT_NEAR(own.x, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(own.z), 1.0f, 1e-5f);
    // Without a world nothing is queued, but the vector is stored.
    auto loose = Make<Entity>(nullptr);
    loose->SetMass(1);
    loose->SetVelocity(2, 0, 0);
    EXPECT_EQ(loose->GetVelocity(true), Vec3(2, 0, 0));
    EXPECT_TRUE(loose->physicsnode->calls.empty());
}

TEST_F(EntityForces, PlayerInput)
{
    auto rigid = Make<Entity>(world);
    rigid->SetMass(1);
    rigid->SetInput(0, 1, 0, 5);
    EXPECT_FALSE(rigid->GetAirborne());
    rigid->airborne = true;
    EXPECT_FALSE(rigid->GetAirborne());

    auto player = Make<Entity>(world);
    player->SetPhysicsMode(PHYSICS_PLAYER);
    player->SetInput(90, 1, 0.5f, 5, true);
    EXPECT_TRUE(player->GetAirborne());
    EXPECT_EQ(player->jumppending, 1);
    Drain();
    auto body = std::dynamic_pointer_cast<Physics::PhysicsPlayer>(player->physicsnode);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->calls.back(), "SetInput");
    EXPECT_EQ(body->input.angle, 90.0f);
    EXPECT_EQ(body->input.move, 1.0f);
    EXPECT_EQ(body->input.strafe, 0.5f);
    EXPECT_EQ(body->input.jump, 5.0f);
    EXPECT_TRUE(body->input.crouch);
    EXPECT_EQ(body->input.maxaccel, 40.0f);
    EXPECT_EQ(body->input.maxdecel, 15.0f);
    EXPECT_EQ(body->input.sparemode, 1);
}

TEST_F(EntityForces, PicksThroughTheTree)
{
    auto root = Make<Entity>(world);
    auto far = Box(Vec3(0, 0, 8), root);
    auto near = Box(Vec3(0, 0, 3), root);
    const Vec3 a(0, 0, 0), b(0, 0, 10);

    // Not closest: the first kid in order that is hit.
    PickInfo first;
    ASSERT_TRUE(root->Pick(a, b, first, 0.0f, false, nullptr, nullptr, true));
    EXPECT_EQ(first.entity, far);
    // Closest: the nearer hit in a later kid wins.
    PickInfo best;
    ASSERT_TRUE(root->Pick(a, b, best, 0.0f, true, nullptr, nullptr, true));
    EXPECT_EQ(best.entity, near);
    EXPECT_NEAR(best.position.z, 3.0f, 1e-5f);

    // A hit at t = 0 ends the search.
    auto atstart = Box(Vec3(0, 0, -0.25f), root);
    ProbeBox::asked.clear();
    PickInfo zero;
    ASSERT_TRUE(root->Pick(Vec3(0, 0, 0), b, zero, 0.0f, true, nullptr, nullptr, true));
    EXPECT_EQ(zero.fraction, 0.0f);
    EXPECT_EQ(zero.entity, atstart);

    // A filter that rejects the root tests nothing below it; hidden kids are skipped.
    ProbeBox::asked.clear();
    PickInfo none;
    PickFilter refuse = [&](const std::shared_ptr<Entity>& e, const std::shared_ptr<Object>&) { return e != root; };
    EXPECT_FALSE(root->Pick(a, b, none, 0.0f, true, refuse, nullptr, true));
    EXPECT_TRUE(ProbeBox::asked.empty());
    near->SetHidden(true);
    atstart->SetHidden(true);
    PickInfo unhidden;
    ASSERT_TRUE(root->Pick(a, b, unhidden, 0.0f, true, nullptr, nullptr, true));
    EXPECT_EQ(unhidden.entity, far);
    // Not recursive: only the entity itself, which has nothing to hit.
    PickInfo flat;
    EXPECT_FALSE(root->Pick(a, b, flat, 0.0f, true, nullptr, nullptr, false));
}

TEST_F(EntityForces, PickModesReachEveryDescendant)
{
    auto root = Make<Entity>(world);
    auto kid = Make<Entity>(world);
    auto grandkid = Make<Entity>(world);
    kid->SetParent(root);
    grandkid->SetParent(kid);
    root->SetPickMode(PICK_COLLIDER, true);
    EXPECT_EQ(grandkid->GetPickMode(), PICK_COLLIDER);
    root->SetPickMode(PICK_COLLIDER, false);
    EXPECT_EQ(root->propertyjson["pickmode"].integer, PICK_COLLIDER);
    root->SetPickRadius(2);
    EXPECT_EQ(root->GetPickRadius(), 2.0f);
}

TEST_F(EntityForces, ContactDispatch)
{
    lua_State* L = GetLuaState();
    auto e = Make<Entity>(world);
    auto other = Make<Entity>(world);
    e->SetMass(1);
    e->SetCollisionReporting(true);

    ASSERT_EQ(luaL_dostring(L, R"(
        collidecalls = 0
        return function(self, other, position, normal, speed)
            collidecalls = collidecalls + 1
            assert(position.x == 1 and speed == 3)
            error('boom')
        end)"),
              0);
    e->SetField(std::string("Collide"), Lua::Value(L, -1));
    lua_pop(L, 1);
    EXPECT_FALSE(e->DispatchCollision(other, Vec3(1, 0, 0), Vec3(0, 1, 0), 3));
    EXPECT_FALSE(e->DispatchCollision(other, Vec3(1, 0, 0), Vec3(0, 1, 0), 3));
    lua_getglobal(L, "collidecalls");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
    EXPECT_TRUE(e->GetField(std::string("Collide")).IsNil());
    // Nobody handled the contacts: reporting went off.
    EXPECT_FALSE(e->collisionreporting);

    // A working handler keeps it on; recording keeps it on without one.
    ASSERT_EQ(luaL_dostring(L, "return function(self, other) assert(other ~= nil) end"), 0);
    e->SetField(std::string("Collide"), Lua::Value(L, -1));
    lua_pop(L, 1);
    e->SetCollisionReporting(true);
    EXPECT_TRUE(e->DispatchCollision(other, Vec3(), Vec3(), 0));
    EXPECT_TRUE(e->collisionreporting);
    auto recorder = Make<Entity>(world);
    recorder->RecordCollisions(true);
    EXPECT_TRUE(recorder->collisionreporting);
    EXPECT_FALSE(recorder->DispatchCollision(other, Vec3(), Vec3(), 0));
    EXPECT_TRUE(recorder->collisionreporting);
    recorder->RecordCollisions(false);
    EXPECT_TRUE(recorder->collisionreporting);
    // A disabled entity takes contacts without looking at them.
    recorder->enabled = false;
    EXPECT_TRUE(recorder->DispatchCollision(other, Vec3(), Vec3(), 0));
}

TEST_F(EntityForces, CollideNeedsALimitAColliderAndAWorld)
{
    auto e = Make<Entity>(world);
    auto other = Make<Entity>(world, Vec3(0.5f, 0, 0));
    EXPECT_TRUE(e->Collide(1).empty());
    e->SetCollider(CreateBoxCollider(1, 1, 1));
    other->SetCollider(CreateBoxCollider(1, 1, 1));
    EXPECT_TRUE(e->Collide(0).empty());
    EXPECT_TRUE(e->Collide(Vec3(1, 0, 0), Quat(), 0).empty());
    // Until the simulation library is linked, the colliders' tests find nothing.
    EXPECT_TRUE(e->Collide(4).empty());
    EXPECT_TRUE(e->Collide(other, 4).empty());
}
