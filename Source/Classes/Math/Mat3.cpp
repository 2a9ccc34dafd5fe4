#include "Math/Mat3.h"

#include "Math/Mat4.h"

namespace Korvelund
{
    Mat3::Mat3(const Mat4& m) : i(m.i.xyz()), j(m.j.xyz()), k(m.k.xyz()) {}

    bool Mat3::operator<(const Mat3& b) const
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if ((*this)[r][c] < b[r][c]) return true;
        return false;
    }

    Mat3 Mat3::Inverse() const
    {
        float f = 1.0f / Determinant();
        const Vec3 &a = i, &b = j, &c = k;
        return Mat3(Vec3((b.y * c.z - b.z * c.y) * f, (a.z * c.y - a.y * c.z) * f, (a.y * b.z - a.z * b.y) * f),
                    Vec3((b.z * c.x - b.x * c.z) * f, (a.x * c.z - a.z * c.x) * f, (a.z * b.x - a.x * b.z) * f),
                    Vec3((b.x * c.y - b.y * c.x) * f, (a.y * c.x - a.x * c.y) * f, (a.x * b.y - a.y * b.x) * f));
    }

    Quat Mat3::GetQuaternion() const
    {
        // Rows of zero length are left as they are.
        float m[9];
        const Vec3* rows[3] = {&i, &j, &k};
        for (int r = 0; r < 3; ++r)
        {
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
        Vec3 a = dir.Normalize();
        auto pick = [&](const Vec3& first, const Vec3& second) {
            return double(float(std::fabs(a.Dot(first)))) > 0.7 ? second : first;
        };
        switch (axis)
        {
        case 0: {
            Vec3 h = pick(Vec3(0, 1, 0), Vec3(0, 0, 1));
            Vec3 z = a.Cross(h);
            Vec3 y = -a.Cross(z);
            i = a; j = y; k = z;
            break;
        }
        case 1: {
            Vec3 h = pick(Vec3(1, 0, 0), Vec3(0, 0, 1));
            Vec3 z = a.Cross(h);
            Vec3 x = -a.Cross(z);
            i = x; j = a; k = z;
            break;
        }
        case 2: {
            Vec3 h = pick(Vec3(1, 0, 0), Vec3(0, 1, 0));
            Vec3 y = a.Cross(h);
            Vec3 x = -a.Cross(y);
            i = x; j = y; k = a;
            break;
        }
        default:
            i = j = k = Vec3();
            break;
        }
    }

    void Mat3::MakeRotationZ(float angle)
    {
        float r = angle * 0.01745329238f;
        float c = std::cos(r), s = std::sin(r);
        i = Vec3(c, s, 0.0f);
        j = Vec3(-s, c, 0.0f);
        k = Vec3(0.0f, 0.0f, 1.0f);
    }
}
