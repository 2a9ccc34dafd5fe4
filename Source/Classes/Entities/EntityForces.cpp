// What an entity does with its body: forces, velocities, the player controller, picking through
// the entity tree, and contacts.
#include <algorithm>

#include "Entities/Entity.h"
#include "Entities/EntityTransforms.h"
#include "Graphics/PickInfo.h"
#include "Math/TransformFunctions.h"
#include "Physics/Collider.h"
#include "Physics/PhysicsThreadManager.h"
#include "Physics/PhysicsWorld.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"
#include "World/World.h"

namespace Korvelund
{
    // A local force is turned into world space with the matrix the entity has now, not the one it
    // will have when the queued command runs. Without a body the call does nothing.
    void Entity::AddForce(const Vec3& force, bool global)
    {
        if (!physicsnode) return;
        Vec3 f = global ? force : TransformVector(force, globalmatrix, Mat4());
        QueuePhysics([f](Physics::PhysicsNode& n) { n.AddForce(f.x, f.y, f.z); });
    }

    void Entity::AddTorque(const Vec3& torque, bool global)
    {
        if (!physicsnode) return;
        Vec3 t = global ? torque : TransformVector(torque, globalmatrix, Mat4());
        QueuePhysics([t](Physics::PhysicsNode& n) { n.AddTorque(t.x, t.y, t.z); });
    }

    // Force and point are passed on untouched with the flag, so any conversion from local space is
    // left to the physics node.
    void Entity::AddPointForce(const Vec3& force, const Vec3& point, bool global)
    {
        QueuePhysics([force, point, global](Physics::PhysicsNode& n) {
            n.AddPointForce(force.x, force.y, force.z, point.x, point.y, point.z, global);
        });
    }

    void Entity::ApplyDrag(const Vec4& plane, float a, float b)
    {
        // A body without mass gets no drag.
        if (!physicsnode || mass <= 0.0f) return;
        QueuePhysics([plane, a, b](Physics::PhysicsNode& n) { n.ApplyDrag(plane.x, plane.y, plane.z, plane.w, a, b); });
    }

    void Entity::SetVelocity(const Vec3& v, bool)
    {
        // The member changes at once, while the body follows when the queued command runs. The
        // second parameter is not used.
        linearvelocity = v;
        QueuePhysics([v](Physics::PhysicsNode& n) { n.SetVelocity(v.x, v.y, v.z); });
    }

    void Entity::SetAngularVelocity(const Vec3& v, bool)
    {
        angularvelocity = v;
        QueuePhysics([v](Physics::PhysicsNode& n) { n.SetAngularVelocity(v.x, v.y, v.z); });
    }

    // Hands one set of controller input to the player body. Entities in any other physics mode
    // ignore the call.
    void Entity::SetInput(float angle, float move, float strafe, float jump, bool crouch, float maxaccel, float maxdecel)
    {
        if (physicsmode != PHYSICS_PLAYER) return;
        Physics::PhysicsPlayer::ControllerInput input;
        input.angle = angle;
        input.strafe = strafe;
        input.move = move;
        input.jump = jump;
        input.crouch = crouch;
        input.maxaccel = maxaccel;
        input.maxdecel = maxdecel;
        // Both marks are set on the entity at once, without waiting for the physics node to see
        // the input.
        if (jump > 0.0f)
        {
            jumppending = 1;
            airborne = true;
        }
        // This check is what makes the static_cast in the queued command valid.
        if (!std::dynamic_pointer_cast<Physics::PhysicsPlayer>(physicsnode)) return;
        QueuePhysics([input](Physics::PhysicsNode& n) { static_cast<Physics::PhysicsPlayer&>(n).SetInput(input); });
    }

    void Entity::Staticize(bool recursive)
    {
        isstatic = true;
        QueueRenderSync();
        if (!recursive) return;
        // The size is read again on each pass and the child is held by its own pointer, so a
        // change of the list during the call does no harm to the loop.
        for (std::size_t i = 0; i < kids.size(); ++i)
            if (auto kid = kids[i]) kid->Staticize(true);
    }

    void Entity::Sync()
    {
        syncflag = true;
        QueueRenderSync();
        QueuePhysics([](Physics::PhysicsNode& n) { n.Sync(); });
    }

    // The bounds are renewed only when the mode changes. The children and the "pickmode" property
    // are handled in any case, because a child may have another mode even where this entity
    // already has the right one.
    void Entity::SetPickMode(int mode, bool recursive)
    {
        if (mode != pickmode)
        {
            pickmode = mode;
            UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL);
        }
        if (recursive)
            for (std::size_t i = 0; i < kids.size(); ++i)
                if (auto kid = kids[i]) kid->SetPickMode(mode, true);
        SetPropertyKey("pickmode", mode);
    }

    void Entity::SetPickRadius(float radius)
    {
        if (radius == pickradius) return;
        pickradius = radius;
        UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL);
    }

    // Tests the entity's own collider and then its children along the segment from p0 to p1. An
    // entity refused by the filter takes its whole subtree out of the pick.
    bool Entity::Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest,
                      const PickFilter& filter, const std::shared_ptr<Object>& extra, bool recursive)
    {
        auto self = std::static_pointer_cast<Entity>(SharedFromThis());
        if (filter && !filter(self, extra)) return false;
        Vec3 end = p1;
        bool found = false;
        if (pickmode == PICK_COLLIDER && colliderref)
        {
            // The collider works in local space, so both ends of the segment are brought there.
            const Vec3 a = TransformPoint(p0, Mat4(), globalmatrix), b = TransformPoint(end, Mat4(), globalmatrix);
            if (colliderref->Pick(a, b, radius, result))
            {
                result.entity = self;
                result.mesh = nullptr;
                // The fraction runs along the current segment: from x = 0 to x = 10 with 0.4, the
                // hit is at x = 4. The end then moves to 4, and the children are tested only up to
                // there.
                result.position = p0 + (end - p0) * result.fraction;
                // The collider answers in its own space; callers read world space.
                result.normal = TransformNormal(result.normal, globalmatrix, Mat4());
                result.faceindex = -1;
                result.meshlayer = -1;
                result.meshlayerinstance = iVec2(-1, -1);
                end = result.position;
                // No hit can be nearer than fraction 0, so the search ends there even when the
                // closest one is wanted.
                if (!closest || result.fraction == 0.0f) return true;
                found = true;
            }
        }
        if (!recursive) return found;
        // A pick filter or a kid's own pick may change the kid list: walk a copy.
        const auto list = kids;
        for (const auto& kid : list)
        {
            // A hidden child hides its subtree from picking.
            if (!kid || kid->hidden) continue;
            // Bounds are renewed only when needed. They cover the whole subtree, so a miss skips
            // everything below the child.
            if (kid->boundsdirty) kid->UpdateBounds(BOUNDS_RECURSIVE);
            if (!kid->recursivebounds.IntersectsLine(p0, end, radius)) continue;
            if (!kid->Pick(p0, end, result, radius, closest, filter, extra, true)) continue;
            if (!closest) return true;
            found = true;
            // With the segment shortened to this hit, a later success must lie at least as near,
            // and the last one found is the closest.
            end = result.position;
            if (result.fraction == 0.0f || end == p0) return true;
        }
        return found;
    }

    void Entity::RecordCollisions(bool record)
    {
        if (record == recordcollisions) return;
        recordcollisions = record;
        // Ending the recording leaves the reporting on if it was on, since scripts or components
        // may need it. DispatchCollision switches it off when nobody takes a contact.
        SetCollisionReporting(record || collisionreporting);
    }

    // Offers one contact to the script's "Collide" field and then to the components. True means
    // that something took it or that the entity is disabled, in which case nobody is asked and the
    // reporting stays as it is.
    bool Entity::DispatchCollision(const std::shared_ptr<Entity>& other, const Vec3& position, const Vec3& normal, float speed)
    {
        if (!GetEnabled()) return true;
        bool handled = false;
        Lua::Value field = GetField(std::string("Collide"));
        if (field.Type() == LUA_TFUNCTION)
        {
            auto self = std::static_pointer_cast<Entity>(SharedFromThis());
            Lua::CallResult r = Lua::Function(field)(std::shared_ptr<Object>(self), std::shared_ptr<Object>(other), position,
                                                     normal, speed);
            if (r.ok)
                handled = true;
            else
            {
                ReportLuaError("sol: runtime error: " + r.error);
                CountUncaughtScriptError();
                // A failing handler is not called again.
                RemoveField("Collide");
            }
        }
        // Components: any that has a handler takes the contact.
        std::size_t unhandled = 0;
        // A handler may add or remove components, so the loop walks a copy. Every enabled
        // component is asked, even after one has taken the contact.
        auto list = components;
        for (auto& c : list)
        {
            if (!c->GetEnabled() || !c->Collide(other, position, normal, speed)) ++unhandled;
        }
        // Counting the refusals also covers an entity without components: 0 equals 0, and the
        // script's answer decides.
        if (unhandled != list.size()) return true;
        // Nobody wants contacts, so they are no longer reported. Setting a "Collide" function or
        // copying a component onto the entity switches this on again.
        if (!handled && !recordcollisions) SetCollisionReporting(false);
        return handled;
    }

    namespace
    {
        // Keeps the earliest contacts: seven with a limit of 3 leave the first three by time.
        // Equal times keep the order in which they were found. The callers have checked that the
        // limit is at least 1.
        void SortAndCut(std::vector<Collision>& contacts, int limit)
        {
            std::stable_sort(contacts.begin(), contacts.end(),
                             [](const Collision& a, const Collision& b) { return a.time < b.time; });
            if (contacts.size() > std::size_t(limit)) contacts.resize(std::size_t(limit));
        }
    }

    // Sweeps the collider from the present transform to the given one and returns the earliest
    // contacts. Nothing is moved.
    std::vector<Collision> Entity::Collide(const Vec3& position, const Quat& rotation, int limit)
    {
        auto w = world.lock();
        if (limit < 1 || !colliderref || !w) return {};
        auto self = std::static_pointer_cast<Entity>(SharedFromThis());
        const Vec3 motion = position - GetPosition(true);
        // The rotation still to be made from the present orientation, as Euler angles.
        const Vec3 turn = (GetQuaternion(true).Inverse() * rotation).ToEuler();
        Aabb box = GetBounds(BOUNDS_RECURSIVE);
        // The search box covers both start and end, with a margin of 1 on every side. On one axis,
        // a box from 0 to 1 that moves by 5 becomes 0 to 6 and then -1 to 7.
        box.Merge(Aabb(box.min + motion, box.max + motion));
        box = Aabb(box.min - Vec3(1.0f), box.max + Vec3(1.0f));
        std::vector<Collision> contacts;
        for (const auto& e : w->GetEntitiesInArea(box))
        {
            if (!e || e == self || !e->colliderref) continue;
            // Only pairs set to collide count; any other response is passed over.
            if (w->GetCollisionResponse(collisiontype, e->collisiontype) != COLLISION_COLLIDE) continue;
            // The limit applies to each pair here and to the whole list in SortAndCut, so the list
            // can grow past it in between.
            for (Collision c : colliderref->CollideContinuous(e->colliderref, globalmatrix, e->globalmatrix, motion,
                                                              e->GetVelocity(true), turn, e->GetAngularVelocity(true), 1.0f,
                                                              limit))
            {
                // This entity is always the first of the pair.
                c.entity = {self, e};
                contacts.push_back(std::move(c));
            }
        }
        SortAndCut(contacts, limit);
        return contacts;
    }

    // As the sweep above, but without motion: it reports contacts at the present place.
    std::vector<Collision> Entity::Collide(int limit)
    {
        auto w = world.lock();
        if (limit < 1 || !colliderref || !w) return {};
        auto self = std::static_pointer_cast<Entity>(SharedFromThis());
        Aabb box = GetBounds(BOUNDS_RECURSIVE);
        box = Aabb(box.min - Vec3(1.0f), box.max + Vec3(1.0f));
        std::vector<Collision> contacts;
        for (const auto& e : w->GetEntitiesInArea(box))
        {
            if (!e || e == self || !e->colliderref) continue;
            if (w->GetCollisionResponse(collisiontype, e->collisiontype) != COLLISION_COLLIDE) continue;
            for (Collision c : colliderref->Collide(e->colliderref, globalmatrix, e->globalmatrix, limit))
            {
                c.entity = {self, e};
                contacts.push_back(std::move(c));
            }
        }
        SortAndCut(contacts, limit);
        return contacts;
    }

    // No world, search box or collision response takes part here; the two colliders are tested
    // directly.
    std::vector<Collision> Entity::Collide(const std::shared_ptr<Entity>& other, int limit)
    {
        if (!other || !colliderref || !other->colliderref) return {};
        return colliderref->Collide(other->colliderref, globalmatrix, other->globalmatrix, limit);
    }
}
