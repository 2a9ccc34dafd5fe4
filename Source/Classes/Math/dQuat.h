// Double-precision rotation quaternion.
#pragma once
#include <cmath>

#include "Math/Quat.h"

namespace Korvelund
{
    class dQuat
    {
    public:
        double x, y, z, w;

        constexpr dQuat() : x(0.0), y(0.0), z(0.0), w(1.0) {}
        constexpr dQuat(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
        constexpr explicit dQuat(const Quat& q) : x(q.x), y(q.y), z(q.z), w(q.w) {}
        // From Euler angles (pitch, yaw, roll) in degrees.
        explicit dQuat(const dVec3& euler)
        {
            const double k = 0.00872664625;
            double hp = -Mod(euler.x, 360.0) * k;
            double hy = -Mod(euler.y, 360.0) * k;
            double hr = -Mod(euler.z, 360.0) * k;
            double sp = std::sin(hp), cp = std::cos(hp);
            double sy = std::sin(hy), cy = std::cos(hy);
            double sr = std::sin(hr), cr = std::cos(hr);
            x = sp * cr * cy - cp * sr * sy;
            y = sp * sr * cy + cp * cr * sy;
            z = cp * sr * cy + sp * cr * sy;
            w = cp * cr * cy - sp * sr * sy;
        }
        dQuat(double angle, const dVec3& axis)
        {
            double h = angle * 0.5 * 0.0174532925199432958;
            double s = std::sin(h);
            x = axis.x * s;
            y = axis.y * s;
            z = axis.z * s;
            w = std::cos(h);
        }

        dQuat operator*(const dQuat& b) const
        {
            const dQuat& a = *this;
            return dQuat(a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y,
                         a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,
                         a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x,
                         a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
        }
        bool operator==(const dQuat& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
        bool operator!=(const dQuat& b) const { return !(*this == b); }
        // The conjugate.
        dQuat operator-() const { return dQuat(-x, -y, -z, w); }

        double Dot(const dQuat& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
        dQuat Normalize() const
        {
            double r = 1.0 / std::sqrt(x * x + y * y + z * z + w * w);
            return dQuat(x * r, y * r, z * r, w * r);
        }
        dQuat Slerp(const dQuat& b, double t) const
        {
            if (*this == b) return b;
            dQuat r;
            Slerp(b, t, r);
            if (t == 0.0 || t == 1.0) return r;
            double f = 1.0 / std::sqrt(r.Dot(r));
            return dQuat(r.x * f, r.y * f, r.z * f, r.w * f);
        }
        void Slerp(const dQuat& b, double t, dQuat& out) const
        {
            if (t == 0.0) { out = *this; return; }
            if (t == 1.0) { out = b; return; }
            double d = Dot(b);
            double a = std::fabs(d);
            double wa = 1.0 - t, wb = t;
            if (a < 1.0)
            {
                double theta = std::acos(a);
                double s = std::sin(theta);
                wa = std::sin((1.0 - t) * theta) / s;
                wb = std::sin(t * theta) / s;
            }
            if (d < 0.0) wb = -wb;
            out = dQuat(x * wa + b.x * wb, y * wa + b.y * wb, z * wa + b.z * wb, w * wa + b.w * wb);
        }

        dVec3 ToEuler() const;
        void GetAxis(dVec3& out) const
        {
            double a = std::acos(w);
            if (2.0 * a > 0.0)
            {
                double s = std::sin(a);
                out = dVec3(x / s, y / s, z / s);
            }
            else out = dVec3();
        }
        dQuat CrossVector(const dVec3& v) const
        {
            dVec3 c = dVec3(x, y, z).Cross(v);
            return dQuat(c.x, c.y, c.z, w);
        }
        // Turning speed from this orientation to b within dt, in degrees per unit of dt.
        dVec3 AngularVelocity(const dQuat& b, double dt) const;

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
