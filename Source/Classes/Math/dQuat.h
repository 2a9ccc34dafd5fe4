// Double-precision rotation quaternion.
#pragma once
#include <cmath>

#include "Math/Quat.h"

namespace Korvelund
{
    // Stores the vector part in x, y, z and the scalar part in w. Products, interpolation and
    // conversions go through Detail templates, given double-precision constants here.
    class dQuat
    {
    public:
        double x, y, z, w;

        // Starts as the identity rotation, not as four zeros.
        constexpr dQuat() : x(0.0), y(0.0), z(0.0), w(1.0) {}
        constexpr dQuat(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
        constexpr explicit dQuat(const Quat& q) : x(q.x), y(q.y), z(q.z), w(q.w) {}
        // From Euler angles (pitch, yaw, roll) in degrees.
        explicit dQuat(const dVec3& euler)
            : dQuat(Detail::EulerQuat<dQuat>(euler, 0.00872664625)) {}
        // The angle comes first and is in degrees; the last argument is the factor that turns it
        // into radians.
        dQuat(double angle, const dVec3& axis)
            : dQuat(Detail::AxisAngleQuat<dQuat>(angle, axis, 0.0174532925199432958)) {}

        dQuat operator*(const dQuat& b) const { return Detail::Product(*this, b); }
        bool operator==(const dQuat& b) const { return Detail::Equal(*this, b); }
        bool operator!=(const dQuat& b) const { return !(*this == b); }
        // The conjugate.
        dQuat operator-() const { return Detail::Conjugate(*this); }

        double Dot(const dQuat& b) const { return Detail::Dot(*this, b); }
        dQuat Normalize() const
        {
            // Needs a quaternion other than zero: with four zeros r is infinite and the result is
            // NaN. (0, 0, 0, 2) gives r = 0.5 and so (0, 0, 0, 1).
            double r = 1.0 / std::sqrt(x * x + y * y + z * z + w * w);
            return dQuat(x * r, y * r, z * r, w * r);
        }
        // This form and the one below call different helpers, so do not replace one with the other
        // without comparing those.
        dQuat Slerp(const dQuat& b, double t) const { return Detail::Slerp(*this, b, t); }
        void Slerp(const dQuat& b, double t, dQuat& out) const { Detail::SlerpRaw(*this, b, t, out); }

        // Angles are in degrees, in the same pitch, yaw, roll layout that the Euler constructor
        // takes.
        dVec3 ToEuler() const;
        void GetAxis(dVec3& out) const { Detail::QuatAxis(*this, out); }
        dQuat CrossVector(const dVec3& v) const { return Detail::CrossVector(*this, v); }
        // Turning speed from this orientation to b within dt, in degrees per unit of dt.
        dVec3 AngularVelocity(const dQuat& b, double dt) const;

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
