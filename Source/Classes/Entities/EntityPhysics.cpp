// An entity's physics settings, its body and its collider.
#include <algorithm>
#include <cmath>

#include "Entities/Entity.h"
#include "Files/Console.h"
#include "Physics/Collider.h"
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"
#include "Render/RenderNode.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // True if at least one component is NaN. NaN compares unequal even to itself, so plain ==
        // or != on vectors cannot recognise an unset value.
        bool AnyNan(const Vec3& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }
    }

    // Writes one entry of the entity's property table. If propertyjson holds something other than
    // an object, it is replaced by an empty table first, and its former content is lost.
    void Entity::SetPropertyKey(const std::string& key, lumetra::table value)
    {
        if (!propertyjson.is_object()) propertyjson = lumetra::table();
        propertyjson[key] = std::move(value);
    }

    // Negative masses are stored as 0, so -2 gives the body a mass of 0. The mass is stored before
    // InitializePhysics runs, because a body created there copies it. An entity whose physics was
    // disabled becomes a rigid body here.
    void Entity::SetMass(float m)
    {
        if (m == mass) return;
        mass = std::max(m, 0.0f);
        InitializePhysics();
        if (!physicsnode) return;
        // The command gets its own copy of the number, so it does not read the entity's field when
        // it runs.
        float stored = mass;
        QueuePhysics([stored](Physics::PhysicsNode& n) { n.SetMass(stored); });
        SetPropertyKey("mass", double(m));
    }

    // A NaN in masscenter.x marks the centre as not yet set, in which case the first call goes
    // through whatever its arguments are.
    void Entity::SetMassCenter(float x, float y, float z)
    {
        if (!std::isnan(masscenter.x) && masscenter == Vec3(x, y, z)) return;
        masscenter = Vec3(x, y, z);
        QueuePhysics([x, y, z](Physics::PhysicsNode& n) { n.SetMassCenter(x, y, z); });
    }

    // Both values are kept even without a body: InitializePhysics copies them into a rigid,
    // kinematic or static body it creates later.
    void Entity::SetFriction(float kinetic, float stat)
    {
        if (kinetic == kineticfriction && stat == staticfriction) return;
        kineticfriction = kinetic;
        staticfriction = stat;
        if (!physicsnode) return;
        QueuePhysics([kinetic, stat](Physics::PhysicsNode& n) { n.SetFriction(kinetic, stat); });
        SetPropertyKey("staticFriction", double(stat));
        SetPropertyKey("kineticFriction", double(kinetic));
    }

    // One vector holds both factors, linear in x and angular in y. It is copied whole into a new
    // body.
    void Entity::SetDamping(float linear, float angular)
    {
        if (linear == damping.x && angular == damping.y) return;
        damping = Vec2(linear, angular);
        QueuePhysics([linear, angular](Physics::PhysicsNode& n) { n.SetDamping(linear, angular); });
        SetPropertyKey("linearDamping", double(linear));
        SetPropertyKey("angularDamping", double(angular));
    }

    void Entity::SetElasticity(float e)
    {
        if (e == elasticity) return;
        elasticity = e;
        if (!physicsnode) return;
        QueuePhysics([e](Physics::PhysicsNode& n) { n.SetElasticity(e); });
        SetPropertyKey("elasticity", double(e));
    }

    void Entity::SetSoftness(float s)
    {
        if (s == softness) return;
        softness = s;
        QueuePhysics([s](Physics::PhysicsNode& n) { n.SetSoftness(s); });
    }

    void Entity::SetGravityMode(bool mode)
    {
        if (mode == gravitymode) return;
        gravitymode = mode;
        QueuePhysics([mode](Physics::PhysicsNode& n) { n.SetGravityMode(mode ? 1 : 0); });
    }

    // Stores a gravity for this entity, where NaN in a component means unset. Going from NaN to
    // (0, -5, 0) is a change, as is going back to NaN. A plain g != gravity would report a change
    // on each repeated NaN call and queue a needless command.
    void Entity::SetGravity(float x, float y, float z)
    {
        const Vec3 g(x, y, z);
        // Two unset vectors are equal: setting NaN again is no change.
        const bool changed = AnyNan(gravity) ? !AnyNan(g) : (AnyNan(g) || g != gravity);
        if (!changed) return;
        gravity = g;
        QueuePhysics([x, y, z](Physics::PhysicsNode& n) { n.SetGravity(x, y, z); });
    }

    void Entity::SetSweptCollision(bool s)
    {
        if (s == sweptcollision) return;
        sweptcollision = s;
        QueuePhysics([s](Physics::PhysicsNode& n) { n.SetSweptCollision(s); });
    }

    // The recursion lies outside the equality test on purpose: children may have a different type
    // even when this entity already has the requested one. Empty child slots are skipped.
    void Entity::SetCollisionType(int type, bool recursive)
    {
        if (type != collisiontype)
        {
            collisiontype = type;
            QueuePhysics([type](Physics::PhysicsNode& n) { n.collisiontype = type; });
        }
        if (recursive)
            for (std::size_t i = 0; i < kids.size(); ++i)
                if (auto kid = kids[i]) kid->SetCollisionType(type, true);
        SetPropertyKey("collisiontype", type);
    }

    // Switches the kind of body. The mode is stored before the switch because InitializePhysics
    // reads it to choose which node class to build.
    void Entity::SetPhysicsMode(int mode)
    {
        if (mode == physicsmode) return;
        auto w = world.lock();
        physicsmode = mode;
        switch (mode)
        {
        case PHYSICS_DISABLED:
            if (physicsnode)
            {
                // Destroy is queued while physicsnode still points at the body; the pointer is
                // dropped only afterwards.
                QueuePhysics([](Physics::PhysicsNode& n) { n.Destroy(); });
                physicsnode.reset();
            }
            break;
        case PHYSICS_RIGIDBODY:
        case PHYSICS_PLAYER:
        case PHYSICS_STATICBODY:
            // The old body leaves the simulation before the new one is made.
            if (physicsnode)
            {
                QueuePhysics([](Physics::PhysicsNode& n) { n.Destroy(); });
                // Without this reset InitializePhysics would find a node, return early and leave
                // the entity with the old kind of body.
                physicsnode.reset();
            }
            InitializePhysics();
            break;
        default: break;
        }
        SetPropertyKey("physicsmode", mode);
    }

    // Creates the body that matches physicsmode if there is none yet; with a body present it goes
    // no further than the world's own setup, so setters can call it freely. A disabled mode is
    // raised to rigid body, which means that calling this turns physics on. A mode with no branch
    // below leaves physicsnode null, so callers test it afterwards.
    void Entity::InitializePhysics()
    {
        auto w = world.lock();
        if (w) w->InitializePhysics();
        if (physicsnode) return;
        if (physicsmode == PHYSICS_DISABLED) physicsmode = PHYSICS_RIGIDBODY;
        // What every new body takes from the entity before it is handed over.
        auto self = std::static_pointer_cast<Object>(SharedFromThis());
        // Writes the node's fields directly instead of queueing commands. That is possible only
        // because the node has not been passed to the physics thread yet; later changes go through
        // QueuePhysics.
        auto Describe = [&](Physics::PhysicsNode& n) {
            n.entity = self;
            n.mass = mass;
            n.gravitymode = gravitymode;
            n.collisionreporting = collisionreporting;
            n.collisiontype = collisiontype;
            n.matrix = globalmatrix;
            n.damping = damping;
        };
        if (physicsmode == PHYSICS_PLAYER)
        {
            auto player = std::make_shared<Physics::PhysicsPlayer>();
            Describe(*player);
            player->shape = playershape;
            // Current and previous matrix start out equal, so the player begins with no movement
            // between them.
            player->currentmatrix = globalmatrix;
            player->previousmatrix = globalmatrix;
            physicsnode = player;
            if (w)
            {
                w->physicsbodies = true;
                player->world = w->physicsworld;
                float m = mass;
                // The command holds a shared pointer, so the player node outlives a reset of
                // physicsnode until the command has run. The mass is copied for the same reason as
                // in SetMass.
                w->physicsthread->AddCommand([player, m] {
                    player->Initialize();
                    player->SetMass(m);
                });
            }
        }
        else if (physicsmode == PHYSICS_RIGIDBODY || physicsmode == PHYSICS_KINEMATICBODY ||
                 physicsmode == PHYSICS_STATICBODY)
        {
            auto node = std::make_shared<Physics::PhysicsNode>();
            Describe(*node);
            node->isstatic = physicsmode == PHYSICS_STATICBODY;
            node->staticfriction = staticfriction;
            node->kineticfriction = kineticfriction;
            node->elasticity = elasticity;
            node->sweptcollision = sweptcollision;
            node->scale = localscale;
            physicsnode = node;
            if (w)
            {
                w->physicsbodies = true;
                node->world = w->physicsworld;
                // Picks up a collider that was assigned before the body existed. SetCollider
                // relies on this order by storing colliderref before it calls this method.
                auto shape = colliderref ? colliderref->physicsshape : nullptr;
                float m = mass;
                bool swept = sweptcollision;
                // Initialize runs first and the shape is set before the mass. Keeping these calls
                // in one command fixes their order on the physics thread.
                w->physicsthread->AddCommand([node, shape, m, swept] {
                    node->Initialize();
                    if (shape) node->SetShape(shape);
                    node->SetMass(m);
                    if (swept) node->SetSweptCollision(true);
                });
            }
        }
        else
            return;
        // Hidden state is not among the fields copied above, so a hidden entity has to pass it to
        // its new body separately.
        if (GetHidden(true)) QueuePhysics([](Physics::PhysicsNode& n) { n.SetHidden(true); });
        if (collisionreporting)
        {
            collisionreporting = false;
            SetCollisionReporting(true);
        }
    }

    // Has no test for an unchanged value, unlike most setters here, so a call always queues a
    // command. InitializePhysics uses it to send the stored flag to a new body.
    void Entity::SetCollisionReporting(bool report)
    {
        collisionreporting = report;
        QueuePhysics([report](Physics::PhysicsNode& n) { n.SetCollisionReporting(report); });
    }

    // Assigns, replaces or, with null, removes the collider. Assigning one turns on physics for an
    // entity that had it disabled and makes the entity renderable if it was not. Both directions
    // end with a bounds update.
    void Entity::SetCollider(std::shared_ptr<Collider> collider)
    {
        if (collider == colliderref) return;
        // Checked first: a refused collider leaves the old one in place.
        if (collider && collider->type == COLLIDER_MESH && !collider->polygontree)
            RuntimeError("Mesh collider must be finalized before using it.");
        colliderref = collider;
        if (collider)
        {
            // SetPhysicsMode also records the mode in the property table, which InitializePhysics
            // alone does not. The call after it covers entities whose mode is already set but
            // which have no body.
            if (physicsmode == PHYSICS_DISABLED) SetPhysicsMode(PHYSICS_RIGIDBODY);
            InitializePhysics();
            if (!physicsnode) return;
            // The command keeps the shape itself alive, so it still works if the collider is
            // replaced before it runs.
            auto shape = collider->physicsshape;
            QueuePhysics([shape](Physics::PhysicsNode& n) { n.SetShape(shape); });
            // Runs only once per entity while the flag stays set, so later collider changes do not
            // raise the renderable count again.
            if (!selfrenderable)
            {
                selfrenderable = true;
                AddRenderableCount(1);
                QueueRender([](Render::RenderNode& n) {
                    n.SetRenderable();
                    n.AllocateRecord();
                });
                // A full transform update that leaves the position where it was.
                const Vec3 p = GetPosition(false);
                SetPosition(p + Vec3(1.0f), false);
                SetPosition(p, false);
            }
        }
        else
        {
            // A body with zero mass is dropped along with its collider, while one with mass 5
            // stays and only loses its shape. physicsmode is untouched, so the next collider gets
            // a new body through InitializePhysics.
            if (mass == 0.0f && physicsnode)
            {
                QueuePhysics([](Physics::PhysicsNode& n) { n.Destroy(); });
                physicsnode.reset();
            }
            QueuePhysics([](Physics::PhysicsNode& n) { n.SetShape(nullptr); });
        }
        InvalidateBounds();
        UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
    }

    // Lets SetCollider(0) clear the collider. The number itself is ignored, so any int has the
    // same effect.
    void Entity::SetCollider(int) { SetCollider(std::shared_ptr<Collider>()); }

    // Adds nothing for this entity and only passes the request down to its children. The same
    // space entity goes to every level, so it stays the entity where the gathering began. Without
    // recursive the list is left as it was.
    void Entity::GatherColliderPolygons(std::vector<std::vector<Vec3>>& polygons, const std::shared_ptr<Entity>& space,
                                        bool recursive)
    {
        if (!recursive) return;
        for (std::size_t i = 0; i < kids.size(); ++i)
            if (auto kid = kids[i]) kid->GatherColliderPolygons(polygons, space, true);
    }

    void Entity::GatherMeshes(std::vector<std::shared_ptr<Mesh>>& meshes, const std::shared_ptr<Entity>& space, bool recursive)
    {
        if (!recursive) return;
        for (std::size_t i = 0; i < kids.size(); ++i)
            if (auto kid = kids[i]) kid->GatherMeshes(meshes, space, true);
    }

    // Gathers polygons with this entity as the space and builds one mesh collider from them. If
    // creation yields null, SetCollider removes the previous collider and the result is false.
    bool Entity::BuildMeshCollider(bool recursive, bool optimize)
    {
        std::vector<std::vector<Vec3>> polygons;
        GatherColliderPolygons(polygons, std::static_pointer_cast<Entity>(SharedFromThis()), recursive);
        auto collider = CreateMeshCollider(std::move(polygons), optimize);
        SetCollider(collider);
        return collider != nullptr;
    }

    // Makes one convex hull per gathered mesh. The old collider is removed first, so a failed
    // build leaves the entity without one.
    bool Entity::BuildHullCollider(bool recursive, float tolerance)
    {
        SetCollider(std::shared_ptr<Collider>());
        std::vector<std::shared_ptr<Mesh>> meshes;
        GatherMeshes(meshes, std::static_pointer_cast<Entity>(SharedFromThis()), recursive);
        std::vector<std::shared_ptr<Collider>> hulls;
        // Meshes that yield no hull are skipped. With three meshes and one failure, two hulls are
        // left and go into a compound; a single hull is used directly.
        for (const auto& mesh : meshes)
            if (auto hull = CreateConvexHullCollider(mesh, tolerance)) hulls.push_back(hull);
        if (hulls.empty()) return false;
        SetCollider(hulls.size() == 1 ? hulls[0] : CreateCompoundCollider(std::move(hulls)));
        return true;
    }

    void Entity::SetNavObstacle(bool obstacle)
    {
        if (obstacle == navobstacle) return;
        UpdateNavObstacle();
        navobstacle = obstacle;
        SetPropertyKey("navobstacle", obstacle);
    }

    // Every path empties navtiles, so the entity holds no tiles after a call, whatever its own
    // flag says.
    void Entity::UpdateNavObstacle()
    {
        if (!navobstacle)
        {
            navtiles.clear();
            return;
        }
        // Walks up to the root and stops at the first ancestor that is not an obstacle itself.
        for (auto up = GetParent(); up; up = up->GetParent())
            if (!up->navobstacle)
            {
                navtiles.clear();
                return;
            }
        // Navigation is not built: no tile can be told to rebuild, and no world waits for obstacles.
        navtiles.clear();
    }
}
