/*
 * Builds 4x4 float transforms from position, rotation and scale, reads rotation and handedness
 * back from the rows, and straightens skewed axes. The single-axis rotations replace the whole
 * matrix, position included, while MakeRotation with three angles keeps t.
 */
#include "Math/Mat4.h"

namespace Korvelund
{
    namespace
    {
        // Degrees to radians with the literal the single-precision rotations use.
        constexpr float DegreesToRadians = 0.01745329238f;
    }

    Mat4::Mat4(const Vec3& position, const Vec3& rotation, const Vec3& scale) : Mat4(0.0f)
    {
        // The rotation has to come first: it overwrites i, j and k and would wipe out a scale
        // applied earlier.
        MakeRotation(rotation.x, rotation.y, rotation.z);
        Detail::PlaceAndScale(*this, position, scale);
    }

    // Each row is made whole and stored once: rows stored element by element and read back at
    // once for the scaling stall the store buffer (a third of a frame's interpolation).
    Mat4::Mat4(const Vec3& position, const Quat& rotation, const Vec3& scale)
        : i(), j(), k(), t(position.x, position.y, position.z, 1.0f)
    {
        float e[9];
        Detail::QuatRows(rotation.x, rotation.y, rotation.z, rotation.w, e);
        const float sx = scale.x, sy = scale.y, sz = scale.z;
        // Scale multiplies whole rows, so it acts along the rotated axes: scale.x = 2 doubles i
        // alone.
        i = Vec4(e[0] * sx, e[1] * sx, e[2] * sx, 0.0f * sx);
        j = Vec4(e[3] * sy, e[4] * sy, e[5] * sy, 0.0f * sy);
        k = Vec4(e[6] * sz, e[7] * sz, e[8] * sz, 0.0f * sz);
    }

    bool Mat4::operator<(const Mat4& b) const
    {
        return Detail::AnyElementLess(*this, b);
    }

    Quat Mat4::GetQuaternion() const
    {
        return Detail::RowsQuaternion<Quat>(*this);
    }

    bool Mat4::IsRightHanded() const
    {
        // The sign of (i x j) . k decides. Unit axes remove the size of the scale but not
        // mirroring: identity gives 1, scale (-1, 1, 1) gives -1 and so false.
        Vec3 a = i.xyz().Normalize(), b = j.xyz().Normalize(), c = k.xyz().Normalize();
        return c.Dot(a.Cross(b).Normalize()) > 0.0f;
    }

    void Mat4::Orthogonalize()
    {
        Vec3 s = GetScale();
        Vec3 a[3] = {Vec3(i.x / s.x, i.y / s.x, i.z / s.x), Vec3(j.x / s.y, j.y / s.y, j.z / s.y),
                     Vec3(k.x / s.z, k.y / s.z, k.z / s.z)};
        // A pass replaces at most one axis. The first makes it perpendicular to the other two; the
        // second can then correct the angle between those.
        for (int pass = 0; pass < 2; ++pass)
        {
            Vec3 c[3] = {a[1].Cross(a[2]).Normalize(), a[2].Cross(a[0]).Normalize(), a[0].Cross(a[1]).Normalize()};
            // Cosine between each axis and the normal of the other two; 0.999 is about 2.6
            // degrees.
            float d[3] = {c[0].Dot(a[0]), c[1].Dot(a[1]), c[2].Dot(a[2])};
            float d0 = std::fabs(d[0]), d1 = std::fabs(d[1]), d2 = std::fabs(d[2]);
            if (d0 > 0.999f && d1 > 0.999f && d2 > 0.999f) break;
            int n;
            // Picks the smallest cosine, the axis that leans furthest; a three-way tie takes k.
            if (d0 >= d1) n = d1 >= d2 ? 2 : 1;
            else n = d2 > d0 ? 0 : 2;
            // The sign keeps the new axis on the old one's side, so handedness is kept.
            a[n] = c[n] * Sign(d[n]);
            (*this)[n] = Vec4(a[n], 0.0f) * s[n];
        }
    }

    void Mat4::AlignToVector(const Vec3& dir, int axis)
    {
        // The helper axis turns past |cos| 0.5; the new axes are normalised.
        Detail::AlignRows(*this, dir, axis, [](float c) { return c > 0.5f; }, [](const Vec3& v) { return v.Normalize(); });
    }

    void Mat4::MakeRotationX(float angle)
    {
        *this = Detail::RotationX<Mat4>(angle, DegreesToRadians);
    }

    void Mat4::MakeRotationY(float angle)
    {
        *this = Detail::RotationY<Mat4>(angle, DegreesToRadians);
    }

    void Mat4::MakeRotationZ(float angle)
    {
        *this = Detail::RotationZ<Mat4>(angle, DegreesToRadians);
    }

    void Mat4::MakeRotation(float pitch, float yaw, float roll)
    {
        Detail::SetEulerRows(*this, pitch, yaw, roll);
    }

    // Here top comes before bottom, the reverse of MakeFrustum.
    void Mat4::MakeOrthographic(float left, float right, float top, float bottom, float nearz, float farz)
    {
        Detail::SetOrthographic(*this, left, right, top, bottom, nearz, farz);
    }

    void Mat4::MakeFrustum(float left, float right, float bottom, float top, float nearz, float farz)
    {
        Detail::SetFrustum(*this, left, right, bottom, top, nearz, farz);
    }
}
