// 4x4 double-precision transform matrix, rows i, j, k, t as in Mat4.
#pragma once
#include <cmath>

#include "Math/Mat4.h"
#include "Math/dQuat.h"

namespace Korvelund
{
    // Vectors are treated as rows: a point v maps to v.x * i + v.y * j + v.z * k + t. So i, j and
    // k are the images of the axes, and t carries the translation.
    class dMat4
    {
    public:
        dVec4 i, j, k, t;

        // A default matrix is the identity, not zero; MakeIdentity and MakeTranslation depend on
        // that.
        constexpr dMat4() : i(1.0, 0.0, 0.0, 0.0), j(0.0, 1.0, 0.0, 0.0), k(0.0, 0.0, 1.0, 0.0), t(0.0, 0.0, 0.0, 1.0) {}
        constexpr dMat4(double ix, double iy, double iz, double iw, double jx, double jy, double jz, double jw,
                        double kx, double ky, double kz, double kw, double tx, double ty, double tz, double tw)
            : i(ix, iy, iz, iw), j(jx, jy, jz, jw), k(kx, ky, kz, kw), t(tx, ty, tz, tw) {}
        // Sixteen values row by row; null gives the all-zero matrix.
        explicit dMat4(const double* m) : dMat4(Detail::FromElements<dMat4>(m)) {}
        // Fills the w column with 0, 0, 0, 1, which makes the matrix an affine transform.
        constexpr dMat4(const dVec3& i_, const dVec3& j_, const dVec3& k_, const dVec3& t_)
            : i(i_, 0.0), j(j_, 0.0), k(k_, 0.0), t(t_, 1.0) {}
        constexpr dMat4(const dVec4& i_, const dVec4& j_, const dVec4& k_, const dVec4& t_) : i(i_), j(j_), k(k_), t(t_) {}
        // Every element widened.
        constexpr explicit dMat4(const Mat4& m) : i(m.i), j(m.j), k(m.k), t(m.t) {}
        // Lets a float matrix be assigned directly, although constructing from one has to be
        // spelled out.
        dMat4& operator=(const Mat4& m) { return *this = dMat4(m); }
        // Euler angles in degrees, through the dQuat Euler form.
        dMat4(const dVec3& position, const dVec3& rotation, const dVec3& scale) : dMat4(position, dQuat(rotation), scale) {}
        // The rotation rows have to be written first, since the next step applies position and
        // scale to the rows already there.
        dMat4(const dVec3& position, const dQuat& rotation, const dVec3& scale)
        {
            SetRotation(rotation);
            Detail::PlaceAndScale(*this, position, scale);
        }

        // An index outside 0..3 selects row i, so a bad index stays within the matrix but is not
        // reported.
        dVec4& operator[](int index) { return index == 1 ? j : index == 2 ? k : index == 3 ? t : i; }
        const dVec4& operator[](int index) const { return index == 1 ? j : index == 2 ? k : index == 3 ? t : i; }

        // Treats v as a point with w = 1 and discards the resulting w, so there is no perspective
        // divide. With identity axes and t = (5, 0, 0), the point (1, 2, 3) maps to (6, 2, 3).
        dVec3 operator*(const dVec3& v) const
        {
            return dVec3(v.x * i.x + v.y * j.x + v.z * k.x + t.x, v.x * i.y + v.y * j.y + v.z * k.y + t.y,
                         v.x * i.z + v.y * j.z + v.z * k.z + t.z);
        }
        // Here w counts: 1 applies the translation in full, and 0 leaves it out, as suits a
        // direction.
        dVec4 operator*(const dVec4& v) const { return Transform(v); }
        // Runs each row of b through this matrix, so in a * b the transform b acts first and a
        // second. With a moving x by 5 and b scaling by 2, x = 1 becomes 2 and then 7; the other
        // order would give 12.
        dMat4 operator*(const dMat4& b) const { return dMat4(Transform(b.i), Transform(b.j), Transform(b.k), Transform(b.t)); }
        // The new factor acts before the transform already held. The product is finished before it
        // is stored, so m *= m works.
        dMat4& operator*=(const dMat4& b) { return *this = *this * b; }

        bool operator==(const dMat4& b) const { return i == b.i && j == b.j && k == b.k && t == b.t; }
        bool operator!=(const dMat4& b) const { return !(*this == b); }
        bool operator<(const dMat4& b) const;
        bool operator>(const dMat4& b) const { return b < *this; }

        double Determinant() const { return Detail::Determinant3(*this); }
        dMat4 Inverse() const { return Detail::AffineInverse(*this); }
        dMat4 Transpose() const { return Detail::Transposed(*this); }
        dVec3 GetScale() const { return Detail::AxisLengths(*this); }
        dVec3 GetPosition() const { return t.xyz(); }
        dQuat GetQuaternion() const;
        void GetQuaternion(dQuat& out) const { out = GetQuaternion(); }
        // Goes through the quaternion, so the angles may differ from those the matrix was built
        // with and still describe the same turn.
        dVec3 GetRotation() const { return GetQuaternion().ToEuler(); }
        // Rows i, j, k divided by their four-component lengths (no zero guard); t copied.
        dMat4 Normalize() const { return dMat4(i.Normalize(), j.Normalize(), k.Normalize(), t); }
        void AlignToVector(const dVec3& dir, int axis);

        void MakeIdentity() { *this = dMat4(); }
        void MakeRotationX(double angle);
        void MakeRotationY(double angle);
        void MakeRotationZ(double angle);
        void MakeRotation(float pitch, float yaw, float roll);
        // Maps x, y and z to pitch, yaw and roll, in that order.
        void MakeRotation(const Vec3& euler) { MakeRotation(euler.x, euler.y, euler.z); }
        void MakeRotation(const dQuat& q)
        {
            SetRotation(q);
            // Clears any earlier translation, so the result is a pure rotation whatever the matrix
            // held before.
            t = dVec4(0.0, 0.0, 0.0, 1.0);
        }
        void SetRotation(const dQuat& q) { Detail::SetRotationRows(*this, q); }
        // Overwrites the whole matrix, so an earlier rotation or translation is lost; combine them
        // through operator* instead.
        void MakeScale(const dVec3& s) { *this = dMat4(s.x, 0, 0, 0, 0, s.y, 0, 0, 0, 0, s.z, 0, 0, 0, 0, 1); }
        // Resets to the identity first, so that only the translation remains.
        void MakeTranslation(double x, double y, double z) { *this = dMat4(); t = dVec4(x, y, z, 1.0); }
        void MakeTranslation(const dVec3& p) { MakeTranslation(p.x, p.y, p.z); }
        void MakeTransform(const dVec3& position, const dQuat& rotation, const dVec3& scale) { *this = dMat4(position, rotation, scale); }
        void MakeOrthographic(double left, double right, double top, double bottom, double nearz, double farz);
        void MakeFrustum(double left, double right, double bottom, double top, double nearz, double farz);

        WString ToString() const;
        Lua::Table debug(Lua::ThisState ts) const;
        static void BindClass(lua_State* L);

    private:
        // Shared by the four-component product and the matrix product: the row vector v times this
        // matrix, with all four columns kept. The result is a new value, so v may be one of this
        // matrix's own rows.
        dVec4 Transform(const dVec4& v) const
        {
            return dVec4(v.x * i.x + v.y * j.x + v.z * k.x + v.w * t.x, v.x * i.y + v.y * j.y + v.z * k.y + v.w * t.y,
                         v.x * i.z + v.y * j.z + v.z * k.z + v.w * t.z, v.x * i.w + v.y * j.w + v.z * k.w + v.w * t.w);
        }
    };
}
