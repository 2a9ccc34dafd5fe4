// 4x4 single-precision transform matrix of rows i, j, k (axes with scale, w = 0) and
// t (position, w = 1); points are row vectors, and A * B applies B first, then A.
#pragma once
#include <cmath>
#include <xmmintrin.h>

#include "Math/Detail/MatrixMath.h"
#include "Math/Mat3.h"

namespace Korvelund
{
    class Mat4
    {
    public:
        Vec4 i, j, k, t;

        constexpr Mat4() : i(1.0f, 0.0f, 0.0f, 0.0f), j(0.0f, 1.0f, 0.0f, 0.0f), k(0.0f, 0.0f, 1.0f, 0.0f), t(0.0f, 0.0f, 0.0f, 1.0f) {}
        // v on the diagonal of the 3x3 part; every other element 0, t.w included.
        constexpr explicit Mat4(float v) : i(v, 0.0f, 0.0f, 0.0f), j(0.0f, v, 0.0f, 0.0f), k(0.0f, 0.0f, v, 0.0f), t(0.0f, 0.0f, 0.0f, 0.0f) {}
        constexpr Mat4(float ix, float iy, float iz, float iw, float jx, float jy, float jz, float jw,
                       float kx, float ky, float kz, float kw, float tx, float ty, float tz, float tw)
            : i(ix, iy, iz, iw), j(jx, jy, jz, jw), k(kx, ky, kz, kw), t(tx, ty, tz, tw) {}
        // Sixteen values row by row; null gives the all-zero matrix.
        explicit Mat4(const float* m) : Mat4(Detail::FromElements<Mat4>(m)) {}
        constexpr Mat4(const Vec3& i_, const Vec3& j_, const Vec3& k_, const Vec3& t_)
            : i(i_, 0.0f), j(j_, 0.0f), k(k_, 0.0f), t(t_, 1.0f) {}
        constexpr Mat4(const Vec4& i_, const Vec4& j_, const Vec4& k_, const Vec4& t_) : i(i_), j(j_), k(k_), t(t_) {}
        // Euler angles in degrees.
        Mat4(const Vec3& position, const Vec3& rotation, const Vec3& scale);
        Mat4(const Vec3& position, const Quat& rotation, const Vec3& scale);

        // 0 = i, 1 = j, 2 = k, 3 = t; any other index i.
        Vec4& operator[](int index) { return index == 1 ? j : index == 2 ? k : index == 3 ? t : i; }
        const Vec4& operator[](int index) const { return index == 1 ? j : index == 2 ? k : index == 3 ? t : i; }

        // The point v.x * i + v.y * j + v.z * k + t.
        Vec3 operator*(const Vec3& v) const
        {
            __m128 r = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(v.x), i.Load()),
                                                        _mm_mul_ps(_mm_set1_ps(v.y), j.Load())),
                                             _mm_mul_ps(_mm_set1_ps(v.z), k.Load())),
                                  t.Load());
            return Vec4::Store(r).xyz();
        }
        // v.x * i + v.y * j + v.z * k + v.w * t.
        Vec4 operator*(const Vec4& v) const { return Vec4::Store(Transform(v, i.Load(), j.Load(), k.Load(), t.Load())); }
        // Every row of b transformed by this matrix: b is applied first, then this one.
        Mat4 operator*(const Mat4& b) const
        {
            __m128 a0 = i.Load(), a1 = j.Load(), a2 = k.Load(), a3 = t.Load();
            Mat4 r(0.0f);
            _mm_storeu_ps(&r.i.x, Transform(b.i, a0, a1, a2, a3));
            _mm_storeu_ps(&r.j.x, Transform(b.j, a0, a1, a2, a3));
            _mm_storeu_ps(&r.k.x, Transform(b.k, a0, a1, a2, a3));
            _mm_storeu_ps(&r.t.x, Transform(b.t, a0, a1, a2, a3));
            return r;
        }
        Mat4& operator*=(const Mat4& b) { return *this = *this * b; }

        bool operator==(const Mat4& b) const { return i == b.i && j == b.j && k == b.k && t == b.t; }
        bool operator!=(const Mat4& b) const { return !(*this == b); }
        // True when any element is less (greater) than the same element of b: not an ordering.
        bool operator<(const Mat4& b) const;
        bool operator>(const Mat4& b) const { return b < *this; }

        float Determinant() const { return Detail::Determinant3(*this); }
        // Affine inverse: the w components and t.w are not read.
        Mat4 Inverse() const { return Detail::AffineInverse(*this); }
        Mat4 Transpose() const { return Detail::Transposed(*this); }
        Vec3 GetScale() const { return Detail::AxisLengths(*this); }
        Vec3 GetPosition() const { return t.xyz(); }
        Quat GetQuaternion() const;
        void GetQuaternion(Quat& out) const { out = GetQuaternion(); }
        Vec3 GetRotation() const { return GetQuaternion().ToEuler(); }
        Mat4 Normalize() const
        {
            return Mat4(Vec4(i.xyz().Normalize(), 0.0f), Vec4(j.xyz().Normalize(), 0.0f), Vec4(k.xyz().Normalize(), 0.0f), t);
        }
        bool IsRightHanded() const;
        void Orthogonalize();
        void AlignToVector(const Vec3& dir, int axis);

        void MakeIdentity() { *this = Mat4(); }
        void MakeRotationX(float angle);
        void MakeRotationY(float angle);
        void MakeRotationZ(float angle);
        // Euler angles in degrees; rows i, j, k only, t kept.
        void MakeRotation(float pitch, float yaw, float roll);
        void MakeRotation(const Vec3& euler) { MakeRotation(euler.x, euler.y, euler.z); }
        void MakeRotation(const Quat& q)
        {
            SetRotation(q);
            t = Vec4(0.0f, 0.0f, 0.0f, 1.0f);
        }
        // Rotation rows of q with w = 0; t kept.
        void SetRotation(const Quat& q) { Detail::SetRotationRows(*this, q); }
        void MakeScale(const Vec3& s) { *this = Mat4(s.x, 0, 0, 0, 0, s.y, 0, 0, 0, 0, s.z, 0, 0, 0, 0, 1); }
        void MakeTranslation(float x, float y, float z) { *this = Mat4(); t = Vec4(x, y, z, 1.0f); }
        void MakeTranslation(const Vec3& p) { MakeTranslation(p.x, p.y, p.z); }
        void MakeTransform(const Vec3& position, const Quat& rotation, const Vec3& scale) { *this = Mat4(position, rotation, scale); }
        void MakeOrthographic(float left, float right, float top, float bottom, float nearz, float farz);
        void MakeFrustum(float left, float right, float bottom, float top, float nearz, float farz);

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);

    private:
        static __m128 Transform(const Vec4& v, __m128 a0, __m128 a1, __m128 a2, __m128 a3)
        {
            __m128 r = _mm_mul_ps(_mm_set1_ps(v.x), a0);
            r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.y), a1));
            r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.z), a2));
            return _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(v.w), a3));
        }
    };
}
