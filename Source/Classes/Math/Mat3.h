// 3x3 single-precision matrix of three rows i, j, k.
#pragma once
#include <cmath>

#include "Math/Detail/MatrixMath.h"
#include "Math/Quat.h"

namespace Korvelund
{
    class Mat4;

    class Mat3
    {
    public:
        Vec3 i, j, k;

        constexpr Mat3() : i(1.0f, 0.0f, 0.0f), j(0.0f, 1.0f, 0.0f), k(0.0f, 0.0f, 1.0f) {}
        constexpr Mat3(const Vec3& i_, const Vec3& j_, const Vec3& k_) : i(i_), j(j_), k(k_) {}
        explicit Mat3(const Mat4& m);
        explicit Mat3(const Quat& q) { Detail::SetRotationRows(*this, q); }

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

        float Determinant() const { return Detail::Determinant3(*this); }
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
