/*
 * Conversions and longer operations of the 3x3 float matrix, with comparison and alignment done by
 * templates that Mat4 calls too. The constructor from Mat4 sits here because the header only
 * forward-declares that class.
 */
#include "Math/Mat3.h"

#include "Math/Mat4.h"

namespace Korvelund
{
    Mat3::Mat3(const Mat4& m) : i(m.i.xyz()), j(m.j.xyz()), k(m.k.xyz()) {}

    bool Mat3::operator<(const Mat3& b) const
    {
        return Detail::AnyElementLess(*this, b);
    }

    Mat3 Mat3::Inverse() const
    {
        Vec3 rows[3];
        Detail::Inverse3(*this, rows);
        return Mat3(rows[0], rows[1], rows[2]);
    }

    Quat Mat3::GetQuaternion() const
    {
        // Rows of zero length are left as they are.
        float m[9];
        const Vec3* rows[3] = {&i, &j, &k};
        for (int r = 0; r < 3; ++r)
        {
            // Dividing the length out of a copy keeps scale from reaching the quaternion: a row
            // (0, 2, 0) enters as (0, 1, 0).
            Vec3 v = *rows[r];
            float l = v.Length();
            if (l != 0.0f) v = Vec3(v.x / l, v.y / l, v.z / l);
            m[r * 3] = v.x;
            m[r * 3 + 1] = v.y;
            m[r * 3 + 2] = v.z;
        }
        float q[4];
        Detail::RowsQuat(m, q);
        return Quat(q[0], q[1], q[2], q[3]);
    }

    void Mat3::AlignToVector(const Vec3& dir, int axis)
    {
        // As dMat4: the helper axis turns past |cos| 0.7, and the axes are not normalised.
        Detail::AlignRows(*this, dir, axis, [](float c) { return double(c) > 0.7; }, [](const Vec3& v) { return v; });
    }

    void Mat3::MakeRotationZ(float angle)
    {
        // The angle is in degrees: 90 gives i = (0, 1, 0) and j = (-1, 0, 0), up to rounding.
        float r = angle * 0.01745329238f;
        float c = std::cos(r), s = std::sin(r);
        i = Vec3(c, s, 0.0f);
        j = Vec3(-s, c, 0.0f);
        k = Vec3(0.0f, 0.0f, 1.0f);
    }
}
