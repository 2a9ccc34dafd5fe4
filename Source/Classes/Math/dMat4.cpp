#include "Math/dMat4.h"

namespace Korvelund
{
    namespace
    {
        // Degrees to radians with the literal the double-precision rotations use.
        constexpr double DegreesToRadians = 0.0174532925;
    }

    bool dMat4::operator<(const dMat4& b) const
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if ((*this)[r][c] < b[r][c]) return true;
        return false;
    }

    dQuat dMat4::GetQuaternion() const
    {
        double m[9];
        const dVec4* rows[3] = {&i, &j, &k};
        for (int r = 0; r < 3; ++r)
        {
            dVec3 v = rows[r]->xyz();
            double f = 1.0 / v.Length();
            m[r * 3] = v.x * f;
            m[r * 3 + 1] = v.y * f;
            m[r * 3 + 2] = v.z * f;
        }
        double q[4];
        Detail::RowsQuat(m, q);
        return dQuat(q[0], q[1], q[2], q[3]);
    }

    void dMat4::AlignToVector(const dVec3& dir, int axis)
    {
        dVec3 a = dir.Normalize();
        auto pick = [&](const dVec3& first, const dVec3& second) {
            return double(float(std::fabs(a.Dot(first)))) > 0.7 ? second : first;
        };
        dVec3 x, y, z;
        switch (axis)
        {
        case 0: {
            dVec3 h = pick(dVec3(0, 1, 0), dVec3(0, 0, 1));
            x = a;
            z = x.Cross(h);
            y = -x.Cross(z);
            break;
        }
        case 1: {
            dVec3 h = pick(dVec3(1, 0, 0), dVec3(0, 0, 1));
            y = a;
            z = y.Cross(h);
            x = -y.Cross(z);
            break;
        }
        case 2: {
            dVec3 h = pick(dVec3(1, 0, 0), dVec3(0, 1, 0));
            z = a;
            y = z.Cross(h);
            x = -z.Cross(y);
            break;
        }
        default:
            break;
        }
        i = dVec4(x, i.w);
        j = dVec4(y, j.w);
        k = dVec4(z, k.w);
    }

    void dMat4::MakeRotationX(double angle)
    {
        double r = angle * DegreesToRadians;
        double c = std::cos(r), s = std::sin(r);
        *this = dMat4(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    }

    void dMat4::MakeRotationY(double angle)
    {
        double r = -angle * DegreesToRadians;
        double c = std::cos(r), s = std::sin(r);
        *this = dMat4(c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1);
    }

    void dMat4::MakeRotationZ(double angle)
    {
        double r = angle * DegreesToRadians;
        double c = std::cos(r), s = std::sin(r);
        *this = dMat4(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    }

    void dMat4::MakeRotation(float pitch, float yaw, float roll)
    {
        dMat4 r, m;
        if (yaw != 0.0f) r.MakeRotationY(yaw);
        if (pitch != 0.0f)
        {
            m.MakeRotationX(pitch);
            r = r * m;
        }
        if (roll != 0.0f)
        {
            m.MakeRotationZ(roll);
            r = r * m;
        }
        i = dVec4(r.i.xyz(), 0.0);
        j = dVec4(r.j.xyz(), 0.0);
        k = dVec4(r.k.xyz(), 0.0);
    }

    void dMat4::MakeOrthographic(double left, double right, double top, double bottom, double nearz, double farz)
    {
        i = dVec4(2.0 / (right - left), 0.0, 0.0, 0.0);
        j = dVec4(0.0, 2.0 / (top - bottom), 0.0, 0.0);
        k = dVec4(0.0, 0.0, 2.0 / (farz - nearz), 0.0);
        t = dVec4(-(left + right) / (right - left), -(top + bottom) / (top - bottom), -(nearz + farz) / (farz - nearz), 1.0);
    }

    void dMat4::MakeFrustum(double left, double right, double bottom, double top, double nearz, double farz)
    {
        i = dVec4(2.0 * nearz / (right - left), 0.0, 0.0, 0.0);
        j = dVec4(0.0, 2.0 * nearz / (top - bottom), 0.0, 0.0);
        k = dVec4((right + left) / (right - left), (top + bottom) / (top - bottom), -(farz + nearz) / (farz - nearz), -1.0);
        t = dVec4(0.0, 0.0, -2.0 * farz * nearz / (farz - nearz), 0.0);
    }
}
