// An entity's physics settings on the physics stand-in: what is stored, what reaches the body (read
// back from it after the physics thread ran), and what the export record holds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Files/Console.h"
#include "Graphics/Mesh.h"
#include "Physics/Collider.h"
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"
#include "SceneTestSupport.h"
#include "ErrorSupport.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    using Calls = std::vector<std::string>;

    // A mesh collider whose polygon tree was never built.
    class UnfinishedMeshCollider : public Collider
    {
    public:
        // The type tag alone makes SetCollider take this for a mesh. Nothing here builds a polygon
        // tree, which is the state the Colliders test needs to see the refusal.
        UnfinishedMeshCollider() { typevalue = COLLIDER_MESH; }
    };

    class EntityPhysics : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();

        // Runs what the physics thread has queued.
        void Drain() { DrainPhysics(world); }
        // The setters queue their commands, so the queue has to run before the log is read. The
        // log starts when the body is made and is not emptied here, so a later expectation repeats
        // the earlier entries.
        Calls CallsOf(const std::shared_ptr<Physics::PhysicsNode>& body)
        {
            Drain();
            return body->calls;
        }
    };
}

TEST_F(EntityPhysics, NegativeMassMakesAMasslessRigidBody)
{
    auto e = Make<Entity>(world);
    // The entity starts out disabled; setting a mass switches it to a rigid body and makes the
    // body. That gives Initialize and a first SetMass, and the setter then sends a SetMass of its
    // own, hence two in the list.
    e->SetMass(-5);
    EXPECT_EQ(e->GetMass(), 0.0f);
    EXPECT_EQ(e->GetPhysicsMode(), PHYSICS_RIGIDBODY);
    ASSERT_TRUE(e->physicsnode);
    auto body = e->physicsnode;
    EXPECT_EQ(CallsOf(body), (Calls{"Initialize", "SetMass", "SetMass"}));
    EXPECT_EQ(body->mass, 0.0f);
    EXPECT_TRUE(body->initialized);
    // The record keeps the number as given, -5, while the entity and the body hold it clamped to
    // 0.
    EXPECT_EQ(e->propertyjson["mass"].number, -5.0);
    EXPECT_TRUE(world->physicsworld->created);
    // The mode change from disabled writes no key.
    EXPECT_TRUE(!e->propertyjson.is_object() || e->propertyjson.find("physicsmode") == e->propertyjson.end());

    // The first call changes 0 to 2 and adds one entry, from three to four. The second finds 2
    // already stored and sends nothing.
    e->SetMass(2);
    e->SetMass(2);
    EXPECT_EQ(CallsOf(body), (Calls{"Initialize", "SetMass", "SetMass", "SetMass"}));
    EXPECT_EQ(body->mass, 2.0f);
}

TEST_F(EntityPhysics, SettersReachTheBodyInOrder)
{
    auto e = Make<Entity>(world);
    // Without a body: stored, written where the record says, nothing queued.
    e->SetFriction(0.3f, 0.6f);
    // Damping differs from friction and elasticity here: its two keys go into the record even
    // without a body, while the keys of the others must still be absent.
    e->SetDamping(0.2f, 0.3f);
    e->SetElasticity(0.7f);
    EXPECT_EQ(e->GetFriction(), Vec2(0.3f, 0.6f));
    EXPECT_TRUE(!e->propertyjson.is_object() || e->propertyjson.find("kineticFriction") == e->propertyjson.end());
    EXPECT_TRUE(!e->propertyjson.is_object() || e->propertyjson.find("elasticity") == e->propertyjson.end());
    EXPECT_NEAR(e->propertyjson["linearDamping"].number, 0.2, 1e-6);
    EXPECT_NEAR(e->propertyjson["angularDamping"].number, 0.3, 1e-6);

    e->SetMass(1);
    auto body = e->physicsnode;
    ASSERT_TRUE(body);
    // The new body took the stored values directly.
    EXPECT_EQ(body->kineticfriction, 0.3f);
    EXPECT_EQ(body->damping, Vec2(0.2f, 0.3f));
    EXPECT_EQ(body->elasticity, 0.7f);

    e->SetFriction(0.4f, 0.8f);
    e->SetElasticity(0.1f);
    e->SetSoftness(0.5f);
    e->SetGravityMode(false);
    e->SetGravity(-9.8f);
    e->SetSweptCollision(true);
    e->SetMassCenter(0, 1, 0);
    e->SetCollisionType(COLLISION_DEBRIS);
    e->SetDamping(0.5f, 0.6f);
    // Three entries come from SetMass, then eight from the nine setters above. The collision type
    // is the one without an entry, although the body does hold the new type, as checked below.
    EXPECT_EQ(CallsOf(body), (Calls{"Initialize", "SetMass", "SetMass", "SetFriction", "SetElasticity", "SetSoftness",
                                    "SetGravityMode", "SetGravity", "SetSweptCollision", "SetMassCenter", "SetDamping"}));
    EXPECT_EQ(body->staticfriction, 0.8f);
    EXPECT_EQ(body->softness, 0.5f);
    EXPECT_FALSE(body->gravitymode);
    EXPECT_EQ(body->gravity, Vec3(0, -9.8f, 0));
    EXPECT_TRUE(body->sweptcollision);
    EXPECT_EQ(body->masscenter, Vec3(0, 1, 0));
    EXPECT_EQ(body->collisiontype, COLLISION_DEBRIS);
    EXPECT_EQ(body->damping, Vec2(0.5f, 0.6f));
    EXPECT_NEAR(e->propertyjson["kineticFriction"].number, 0.4, 1e-6);
    EXPECT_NEAR(e->propertyjson["staticFriction"].number, 0.8, 1e-6);
    EXPECT_NEAR(e->propertyjson["elasticity"].number, 0.1, 1e-6);
    EXPECT_EQ(e->propertyjson["collisiontype"].integer, COLLISION_DEBRIS);

    // Repeats are no change.
    e->SetFriction(0.4f, 0.8f);
    e->SetSoftness(0.5f);
    e->SetMassCenter(0, 1, 0);
    e->SetGravity(Vec3(0, -9.8f, 0));
    EXPECT_EQ(CallsOf(body).size(), 11u);
}

TEST_F(EntityPhysics, GravityComparesWithNanInMind)
{
    auto e = Make<Entity>(world);
    e->SetMass(1);
    auto body = e->physicsnode;
    const float nan = std::nanf("");
    // NaN is unequal even to itself, so a plain != would see a change in each repeat. Neither of
    // the two NaN calls on this new entity may add to the three entries that SetMass made.
    e->SetGravity(nan, nan, nan);
    EXPECT_TRUE(std::isnan(e->GetGravity().x));
    e->SetGravity(0, nan, 0);
    EXPECT_EQ(CallsOf(body), (Calls{"Initialize", "SetMass", "SetMass"}));
    e->SetGravity(-9.8f);
    EXPECT_EQ(e->GetGravity(), Vec3(0, -9.8f, 0));
    e->SetGravity(0, nan, 0);
    EXPECT_TRUE(std::isnan(e->GetGravity().y));
    // One entry for -9.8 and one for the NaN in y that follows it, since going from a number to
    // NaN is a change: 3 + 1 + 1 = 5.
    EXPECT_EQ(CallsOf(body).size(), 5u);
}

TEST_F(EntityPhysics, CollisionTypeReachesEveryKid)
{
    auto parent = Make<Entity>(world);
    auto kid = Make<Entity>(world);
    auto grandkid = Make<Entity>(world);
    kid->SetParent(parent);
    grandkid->SetParent(kid);
    parent->SetCollisionType(4);
    // The parent already has 4 from the call before, so its own value does not change, yet the
    // recursive form still has to go down to the kid and the grandkid.
    parent->SetCollisionType(4, true);
    EXPECT_EQ(kid->GetCollisionType(), 4);
    EXPECT_EQ(grandkid->GetCollisionType(), 4);
    EXPECT_EQ(grandkid->propertyjson["collisiontype"].integer, 4);
    EXPECT_EQ(parent->propertyjson["collisiontype"].integer, 4);
}

TEST_F(EntityPhysics, ModesReplaceOrKeepTheBody)
{
    auto e = Make<Entity>(world, Vec3(1, 2, 3));
    e->SetMass(1);
    auto rigid = e->physicsnode;
    // Rigid and soft share one body, so the pointer stays and the record gets the new mode. A
    // player needs a body of another class, which is why the next switch replaces it.
    e->SetPhysicsMode(PHYSICS_SOFTBODY);
    EXPECT_EQ(e->physicsnode, rigid);
    EXPECT_EQ(e->propertyjson["physicsmode"].integer, PHYSICS_SOFTBODY);

    e->SetPhysicsMode(PHYSICS_PLAYER);
    auto player = std::dynamic_pointer_cast<Physics::PhysicsPlayer>(e->physicsnode);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->currentmatrix, e->GetMatrix(true));
    EXPECT_EQ(player->shape, e->playershape);
    // The replaced body leaves the simulation.
    Drain();
    // The test's own pointer keeps the old body alive after the entity let go of it, so its flag
    // can still be read once the queue has run.
    EXPECT_TRUE(rigid->destroyed);
    EXPECT_EQ(player->calls, (Calls{"Initialize", "SetMass"}));

    e->SetPhysicsMode(PHYSICS_STATICBODY);
    ASSERT_TRUE(e->physicsnode);
    EXPECT_TRUE(e->physicsnode->isstatic);

    auto last = e->physicsnode;
    e->SetPhysicsMode(PHYSICS_DISABLED);
    EXPECT_FALSE(e->physicsnode);
    Drain();
    EXPECT_TRUE(last->destroyed);

    // A hidden entity's new body is hidden at once; a reporting entity's body is told so.
    auto hidden = Make<Entity>(world);
    hidden->SetHidden(true);
    hidden->SetCollisionReporting(true);
    hidden->SetMass(1);
    // Making the body sends the first four entries, the hidden and reporting flags among them; the
    // last SetMass is the setter's own.
    EXPECT_EQ(CallsOf(hidden->physicsnode),
              (Calls{"Initialize", "SetMass", "SetHidden", "SetCollisionReporting", "SetMass"}));
    EXPECT_TRUE(hidden->physicsnode->hidden);
    EXPECT_TRUE(hidden->physicsnode->collisionreporting);
}

TEST_F(EntityPhysics, WorldlessEntitiesKeepTheirBodyUnqueued)
{
    auto e = Make<Entity>(nullptr);
    e->SetMass(3);
    ASSERT_TRUE(e->physicsnode);
    EXPECT_EQ(e->physicsnode->mass, 3.0f);
    EXPECT_TRUE(e->physicsnode->calls.empty());
    EXPECT_FALSE(e->physicsnode->world);
}

TEST_F(EntityPhysics, Colliders)
{
    auto e = Make<Entity>(world);
    auto box = CreateBoxCollider(1, 1, 1);
    e->SetCollider(box);
    EXPECT_EQ(e->colliderref, box);
    ASSERT_TRUE(e->physicsnode);
    EXPECT_EQ(e->GetPhysicsMode(), PHYSICS_RIGIDBODY);
    auto body = e->physicsnode;
    Drain();
    EXPECT_EQ(body->shape, box->physicsshape);
    EXPECT_TRUE(e->selfrenderable);
    EXPECT_EQ(e->renderablecount, 1);
    auto before = body->calls;
    e->SetCollider(box);
    EXPECT_EQ(CallsOf(body), before);

    // An unfinished mesh collider is refused before anything changes.
    auto unfinished = std::make_shared<UnfinishedMeshCollider>();
    EXPECT_EQ(ErrorOf([&] { e->SetCollider(unfinished); }), "Mesh collider must be finalized before using it.");
    EXPECT_EQ(e->colliderref, box);

    // No collider: a massless body goes, one with mass stays without a shape.
    e->SetCollider(std::shared_ptr<Collider>());
    // This entity got its body from the collider and has no mass, so the body goes with the
    // collider. The heavy one below was given mass 1 first and keeps its body.
    EXPECT_FALSE(e->physicsnode);
    Drain();
    EXPECT_TRUE(body->destroyed);
    auto heavy = Make<Entity>(world);
    heavy->SetMass(1);
    heavy->SetCollider(CreateSphereCollider(1));
    heavy->SetCollider(std::shared_ptr<Collider>());
    ASSERT_TRUE(heavy->physicsnode);
    Drain();
    EXPECT_FALSE(heavy->physicsnode->shape);

    // Without meshes of its own, a hull build removes the collider and fails; so does a mesh build.
    heavy->SetCollider(CreateSphereCollider(1));
    EXPECT_FALSE(heavy->BuildHullCollider(true, 0.01f));
    EXPECT_FALSE(heavy->colliderref);
    // The failed hull build took the collider away. Without a new one the check after the mesh
    // build would pass whatever that build did.
    heavy->SetCollider(CreateSphereCollider(1));
    EXPECT_FALSE(heavy->BuildMeshCollider(true, true));
    EXPECT_FALSE(heavy->colliderref);
}

TEST_F(EntityPhysics, NavigationObstacleFlag)
{
    auto parent = Make<Entity>(world);
    auto kid = Make<Entity>(world);
    kid->SetParent(parent);
    // The tiles planted here and further down give the update something to clear. The parent was
    // not made an obstacle, so the kid is an obstacle below a non-obstacle.
    kid->navtiles[1] = std::make_shared<Object>();
    kid->SetNavObstacle(true);
    EXPECT_TRUE(kid->GetNavObstacle());
    EXPECT_TRUE(kid->propertyjson["navobstacle"] == true);
    // An obstacle below a non-obstacle only forgets its tiles.
    kid->navtiles[2] = std::make_shared<Object>();
    kid->UpdateNavObstacle();
    EXPECT_TRUE(kid->navtiles.empty());
}
