/*
 * Turns optional entities into matrices and hands the work to the matrix overloads of the same
 * names. Each function reads the frame of a and then of b at the time of the call, so a result
 * does not follow later movement of either entity. The forms taking separate numbers pack them
 * into a vector or plane first. No state is kept here.
 */
#include "Entities/EntityTransforms.h"

#include "Entities/Entity.h"

namespace Korvelund
{
    namespace
    {
        // A null entity yields a default Mat4, which stands for world space, so callers can leave
        // out either side.
        Mat4 FrameOf(const std::shared_ptr<Entity>& e) { return e ? e->GetMatrix(true) : Mat4(); }
        // Used by the dPlane forms. The frame is read as a Mat4 and then converted, so only the
        // plane and the arithmetic are wide from the start.
        dMat4 WideFrameOf(const std::shared_ptr<Entity>& e) { return dMat4(FrameOf(e)); }
    }

    Vec3 TransformPoint(const Vec3& p, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        // The arguments are now matrices, so overload resolution picks the matrix form and this
        // does not call itself. The same holds for the functions below.
        return TransformPoint(p, FrameOf(a), FrameOf(b));
    }
    Vec3 TransformPoint(float x, float y, float z, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        return TransformPoint(Vec3(x, y, z), FrameOf(a), FrameOf(b));
    }
    Vec3 TransformVector(const Vec3& v, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        return TransformVector(v, FrameOf(a), FrameOf(b));
    }
    Vec3 TransformVector(float x, float y, float z, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        return TransformVector(Vec3(x, y, z), FrameOf(a), FrameOf(b));
    }
    Vec3 TransformNormal(const Vec3& n, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        return TransformNormal(n, FrameOf(a), FrameOf(b));
    }
    Vec3 TransformNormal(float x, float y, float z, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        return TransformNormal(Vec3(x, y, z), FrameOf(a), FrameOf(b));
    }
    Vec3 TransformRotation(const Vec3& euler, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        return TransformRotation(euler, FrameOf(a), FrameOf(b));
    }
    Vec3 TransformRotation(float pitch, float yaw, float roll, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        // The angles are packed in the order pitch, yaw, roll, which the Euler form expects in x,
        // y and z.
        return TransformRotation(Vec3(pitch, yaw, roll), FrameOf(a), FrameOf(b));
    }
    Quat TransformRotation(const Quat& q, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        return TransformRotation(q, FrameOf(a), FrameOf(b));
    }
    Plane TransformPlane(const Plane& plane, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        return TransformPlane(plane, FrameOf(a), FrameOf(b));
    }
    Plane TransformPlane(float x, float y, float z, float d, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        return TransformPlane(Plane(x, y, z, d), FrameOf(a), FrameOf(b));
    }
    dPlane TransformPlane(const dPlane& plane, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        return TransformPlane(plane, WideFrameOf(a), WideFrameOf(b));
    }
    dPlane TransformPlane(double x, double y, double z, double d, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b)
    {
        return TransformPlane(dPlane(x, y, z, d), WideFrameOf(a), WideFrameOf(b));
    }
    Aabb TransformAabb(const Aabb& box, std::shared_ptr<Entity> a, std::shared_ptr<Entity> b, bool precise)
    {
        // The precise flag is only passed on; the matrix form decides what it changes.
        return TransformAabb(box, FrameOf(a), FrameOf(b), precise);
    }
}
