/*
 * Keeps the collision responses symmetric per pair of types, and gathers force, torque and drag on
 * a body.
 */
#include "Physics/PhysicsWorld.h"

#include <algorithm>

namespace Korvelund::Physics
{
    void PhysicsWorld::SetCollisionResponse(int a, int b, int response)
    {
        // Sorting the pair gives both orders one entry: (4, 1) and (1, 4) are both stored under
        // (1, 4).
        collisionresponses[iVec2(std::min(a, b), std::max(a, b))] = response;
    }

    int PhysicsWorld::GetCollisionResponse(int a, int b) const
    {
        auto it = collisionresponses.find(iVec2(std::min(a, b), std::max(a, b)));
        return it == collisionresponses.end() ? 0 : it->second;
    }

    void PhysicsNode::AddPointForce(float fx, float fy, float fz, float px, float py, float pz, bool global)
    {
        Vec3 f(fx, fy, fz), p(px, py, pz);
        if (!global)
        {
            p = matrix * p;
            // The w of 0 leaves out the matrix's translation, since a force has direction but no
            // place.
            f = (matrix * Vec4(f, 0.0f)).xyz();
        }
        Vec3 centre = matrix.t.xyz();
        // NaN in x means no mass centre was set, and the body's origin then serves as the pivot.
        if (!std::isnan(masscenter.x)) centre = matrix * masscenter;
        force += f;
        // A force (0, 10, 0) applied 2 units along x from the centre adds a torque of (0, 0, 20).
        torque += (p - centre).Cross(f);
        Note("AddPointForce");
    }

    void PhysicsNode::ApplyDrag(float, float, float, float, float, float)
    {
        if (mass > 0.0f)
        {
            velocity = velocity * 0.99f;
            omega = omega * 0.99f;
            force = Vec3();
            torque = Vec3();
        }
        Note("ApplyDrag");
    }
}
