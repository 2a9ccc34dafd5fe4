// 3x3 single-precision matrix of three rows i, j, k.
#pragma once
#include <cmath>

#include "Math/Quat.h"

namespace Korvelund
{
    class Mat4;

    namespace Detail
    {
        // The rotation rows of a quaternion (not normalised first), row by row.
        template <class T> inline void QuatRows(T x, T y, T z, T w, T m[9])
        {
            m[0] = T(1) - (T(2) * z * z + T(2) * y * y);
            m[1] = T(2) * (x * y - w * z);
            m[2] = T(2) * (x * z + w * y);
            m[3] = T(2) * (x * y + w * z);
            m[4] = T(1) - (T(2) * z * z + T(2) * x * x);
            m[5] = T(2) * (y * z - w * x);
            m[6] = T(2) * (x * z - w * y);
            m[7] = T(2) * (y * z + w * x);
            m[8] = T(1) - (T(2) * y * y + T(2) * x * x);
        }

        // The quaternion (x, y, z, w) of three unit rows m0, m1, m2; gives q or -q of the
        // quaternion the rows were built from.
        template <class T> inline void RowsQuat(const T m[9], T q[4])
        {
            T m00 = m[0], m01 = m[1], m02 = m[2];
            T m10 = m[3], m11 = m[4], m12 = m[5];
            T m20 = m[6], m21 = m[7], m22 = m[8];
            T c[4] = {m00 + m11 + m22, m00 - m11 - m22, m11 - m00 - m22, m22 - m00 - m11};
            int k = 0;
            for (int n = 1; n < 4; ++n)
                if (c[n] > c[k]) k = n;
            T s = std::sqrt(c[k] + T(1)) * T(0.5);
            T g = T(0.25) / s;
            switch (k)
            {
            case 0:
                q[3] = s; q[0] = (m21 - m12) * g; q[1] = (m02 - m20) * g; q[2] = (m10 - m01) * g;
                break;
            case 1:
                q[0] = s; q[1] = (m10 + m01) * g; q[2] = (m20 + m02) * g; q[3] = (m21 - m12) * g;
                break;
            case 2:
                q[1] = s; q[0] = (m10 + m01) * g; q[2] = (m21 + m12) * g; q[3] = (m02 - m20) * g;
                break;
            default:
                q[2] = -s; q[0] = -(m20 + m02) * g; q[1] = -(m21 + m12) * g; q[3] = (m01 - m10) * g;
                break;
            }
        }
    }

    class Mat3
    {
    public:
        Vec3 i, j, k;

        constexpr Mat3() : i(1.0f, 0.0f, 0.0f), j(0.0f, 1.0f, 0.0f), k(0.0f, 0.0f, 1.0f) {}
        constexpr Mat3(const Vec3& i_, const Vec3& j_, const Vec3& k_) : i(i_), j(j_), k(k_) {}
        explicit Mat3(const Mat4& m);
        explicit Mat3(const Quat& q)
        {
            float m[9];
            Detail::QuatRows(q.x, q.y, q.z, q.w, m);
            i = Vec3(m[0], m[1], m[2]);
            j = Vec3(m[3], m[4], m[5]);
            k = Vec3(m[6], m[7], m[8]);
        }

        // 1 = j, 2 = k, any other index i.
        Vec3& operator[](int index) { return index == 1 ? j : index == 2 ? k : i; }
        const Vec3& operator[](int index) const { return index == 1 ? j : index == 2 ? k : i; }

        // v.x * i + v.y * j + v.z * k.
        Vec3 operator*(const Vec3& v) const
        {
            return Vec3(v.x * i.x + v.y * j.x + v.z * k.x, v.x * i.y + v.y * j.y + v.z * k.y,
                        v.x * i.z + v.y * j.z + v.z * k.z);
        }
        // Every row of b transformed by this matrix: b is applied first.
        Mat3 operator*(const Mat3& b) const { return Mat3(*this * b.i, *this * b.j, *this * b.k); }

        bool operator==(const Mat3& b) const { return i == b.i && j == b.j && k == b.k; }
        bool operator!=(const Mat3& b) const { return !(*this == b); }
        // True when any element is less (greater) than the same element of b: not an ordering.
        bool operator<(const Mat3& b) const;
        bool operator>(const Mat3& b) const { return b < *this; }

        float Determinant() const
        {
            return i.x * (j.y * k.z - j.z * k.y) - i.y * (j.x * k.z - j.z * k.x) + i.z * (j.x * k.y - j.y * k.x);
        }
        Mat3 Inverse() const;
        Mat3 Transpose() const { return Mat3(Vec3(i.x, j.x, k.x), Vec3(i.y, j.y, k.y), Vec3(i.z, j.z, k.z)); }
        Quat GetQuaternion() const;
        void GetQuaternion(Quat& out) const { out = GetQuaternion(); }
        void AlignToVector(const Vec3& dir, int axis);
        void MakeRotationZ(float angle);

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);
    };
}
