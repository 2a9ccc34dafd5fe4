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
        return Detail::AnyElementLess(*this, b);
    }

    dQuat dMat4::GetQuaternion() const
    {
        return Detail::RowsQuaternion<dQuat>(*this);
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
        *this = Detail::RotationX<dMat4>(angle, DegreesToRadians);
    }

    void dMat4::MakeRotationY(double angle)
    {
        *this = Detail::RotationY<dMat4>(angle, DegreesToRadians);
    }

    void dMat4::MakeRotationZ(double angle)
    {
        *this = Detail::RotationZ<dMat4>(angle, DegreesToRadians);
    }

    void dMat4::MakeRotation(float pitch, float yaw, float roll)
    {
        Detail::SetEulerRows(*this, pitch, yaw, roll);
    }

    void dMat4::MakeOrthographic(double left, double right, double top, double bottom, double nearz, double farz)
    {
        Detail::SetOrthographic(*this, left, right, top, bottom, nearz, farz);
    }

    void dMat4::MakeFrustum(double left, double right, double bottom, double top, double nearz, double farz)
    {
        Detail::SetFrustum(*this, left, right, bottom, top, nearz, farz);
    }
}
