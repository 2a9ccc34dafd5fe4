// Matrix algorithms shared by Mat3, Mat4 and dMat4. M is the matrix type, with rows i, j, k
// and, for the 4x4 types, t; T its scalar type. The arithmetic is written once; each matrix
// keeps its own constants.
#pragma once
#include <cmath>
#include <type_traits>
#include <utility>

#include "Math/Detail/VectorMath.h"

namespace Korvelund::Detail
{
    template <class M> using RowOf = std::remove_cvref_t<decltype(std::declval<const M&>().i)>;
    template <class M> using ScalarOf = std::remove_cvref_t<decltype(std::declval<const M&>().i.x)>;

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

    // The rotation rows of q into i, j, k (rows of four components get w = 0); t is kept.
    template <class M, class Q> inline void SetRotationRows(M& m, const Q& q)
    {
        using R = RowOf<M>;
        using T = ScalarOf<M>;
        T e[9];
        QuatRows(q.x, q.y, q.z, q.w, e);
        if constexpr (ComponentCount<R> == 4)
        {
            m.i = R(e[0], e[1], e[2], T(0));
            m.j = R(e[3], e[4], e[5], T(0));
            m.k = R(e[6], e[7], e[8], T(0));
        }
        else
        {
            m.i = R(e[0], e[1], e[2]);
            m.j = R(e[3], e[4], e[5]);
            m.k = R(e[6], e[7], e[8]);
        }
    }

    // Determinant of the 3x3 part.
    template <class M> inline ScalarOf<M> Determinant3(const M& m)
    {
        const auto &i = m.i, &j = m.j, &k = m.k;
        return i.x * (j.y * k.z - j.z * k.y) - i.y * (j.x * k.z - j.z * k.x) + i.z * (j.x * k.y - j.y * k.x);
    }

    // Inverse of the 3x3 part (the adjugate times 1 / determinant), row by row.
    template <class V3, class M> inline void Inverse3(const M& m, V3 out[3])
    {
        using T = ScalarOf<M>;
        T f = T(1) / Determinant3(m);
        const auto &a = m.i, &b = m.j, &c = m.k;
        out[0] = V3((b.y * c.z - b.z * c.y) * f, (a.z * c.y - a.y * c.z) * f, (a.y * b.z - a.z * b.y) * f);
        out[1] = V3((b.z * c.x - b.x * c.z) * f, (a.x * c.z - a.z * c.x) * f, (a.z * b.x - a.x * b.z) * f);
        out[2] = V3((b.x * c.y - b.y * c.x) * f, (a.y * c.x - a.x * c.y) * f, (a.x * b.y - a.y * b.x) * f);
    }

    // Affine inverse: the w components and t.w are not read.
    template <class M> inline M AffineInverse(const M& m)
    {
        using V = RowOf<M>;
        using T = ScalarOf<M>;
        decltype(m.i.xyz()) e[3];
        Inverse3(m, e);
        const V& t = m.t;
        M r;
        r.i = V(e[0], T(0));
        r.j = V(e[1], T(0));
        r.k = V(e[2], T(0));
        r.t = V(-(t.x * r.i.x + t.y * r.j.x + t.z * r.k.x), -(t.x * r.i.y + t.y * r.j.y + t.z * r.k.y),
                -(t.x * r.i.z + t.y * r.j.z + t.z * r.k.z), T(1));
        return r;
    }

    template <class M> inline M Transposed(const M& m)
    {
        const auto &i = m.i, &j = m.j, &k = m.k, &t = m.t;
        return M(i.x, j.x, k.x, t.x, i.y, j.y, k.y, t.y, i.z, j.z, k.z, t.z, i.w, j.w, k.w, t.w);
    }

    // True when any element of a is less than the same element of b.
    template <class M> bool AnyElementLess(const M& a, const M& b)
    {
        constexpr int rows = requires(const M& x) { x.t; } ? 4 : 3;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < ComponentCount<RowOf<M>>; ++c)
                if (a[r][c] < b[r][c]) return true;
        return false;
    }

    // The rotation of rows i, j, k, each brought to unit length first.
    template <class Q, class M> Q RowsQuaternion(const M& m)
    {
        using T = ScalarOf<M>;
        T e[9];
        const RowOf<M>* rows[3] = {&m.i, &m.j, &m.k};
        for (int r = 0; r < 3; ++r)
        {
            auto v = rows[r]->xyz();
            T f = T(1) / v.Length();
            e[r * 3] = v.x * f;
            e[r * 3 + 1] = v.y * f;
            e[r * 3 + 2] = v.z * f;
        }
        T q[4];
        RowsQuat(e, q);
        return Q(q[0], q[1], q[2], q[3]);
    }

    // Rotations about one axis by an angle in degrees; radiansPerDegree is the matrix's own.
    template <class M, class T> M RotationX(T angle, T radiansPerDegree)
    {
        T r = angle * radiansPerDegree;
        T c = std::cos(r), s = std::sin(r);
        return M(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    }
    template <class M, class T> M RotationY(T angle, T radiansPerDegree)
    {
        T r = -angle * radiansPerDegree;
        T c = std::cos(r), s = std::sin(r);
        return M(c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1);
    }
    template <class M, class T> M RotationZ(T angle, T radiansPerDegree)
    {
        T r = angle * radiansPerDegree;
        T c = std::cos(r), s = std::sin(r);
        return M(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    }

    // Yaw, then pitch, then roll (each skipped when 0) into rows i, j, k; t is kept.
    template <class M, class A> void SetEulerRows(M& out, A pitch, A yaw, A roll)
    {
        using V = RowOf<M>;
        using T = ScalarOf<M>;
        M r, m;
        if (yaw != A(0)) r.MakeRotationY(yaw);
        if (pitch != A(0))
        {
            m.MakeRotationX(pitch);
            r = r * m;
        }
        if (roll != A(0))
        {
            m.MakeRotationZ(roll);
            r = r * m;
        }
        out.i = V(r.i.xyz(), T(0));
        out.j = V(r.j.xyz(), T(0));
        out.k = V(r.k.xyz(), T(0));
    }

    template <class M, class T> void SetOrthographic(M& m, T left, T right, T top, T bottom, T nearz, T farz)
    {
        using V = RowOf<M>;
        m.i = V(T(2) / (right - left), T(0), T(0), T(0));
        m.j = V(T(0), T(2) / (top - bottom), T(0), T(0));
        m.k = V(T(0), T(0), T(2) / (farz - nearz), T(0));
        m.t = V(-(left + right) / (right - left), -(top + bottom) / (top - bottom), -(nearz + farz) / (farz - nearz), T(1));
    }

    template <class M, class T> void SetFrustum(M& m, T left, T right, T bottom, T top, T nearz, T farz)
    {
        using V = RowOf<M>;
        m.i = V(T(2) * nearz / (right - left), T(0), T(0), T(0));
        m.j = V(T(0), T(2) * nearz / (top - bottom), T(0), T(0));
        m.k = V((right + left) / (right - left), (top + bottom) / (top - bottom), -(farz + nearz) / (farz - nearz), T(-1));
        m.t = V(T(0), T(0), T(-2) * farz * nearz / (farz - nearz), T(0));
    }

    // Sixteen values row by row; null gives the all-zero matrix.
    template <class M, class T> inline M FromElements(const T* e)
    {
        using V = RowOf<M>;
        if (e == nullptr) return M(V(), V(), V(), V());
        return M(V(e[0], e[1], e[2], e[3]), V(e[4], e[5], e[6], e[7]), V(e[8], e[9], e[10], e[11]),
                 V(e[12], e[13], e[14], e[15]));
    }

    // The lengths of the x, y, z of rows i, j, k.
    template <class M> inline auto AxisLengths(const M& m)
    {
        return decltype(m.i.xyz())(m.i.xyz().Length(), m.j.xyz().Length(), m.k.xyz().Length());
    }

    // t = (position, 1), then i, j, k (all four components) times scale x, y, z.
    template <class M, class V3> inline void PlaceAndScale(M& m, const V3& position, const V3& scale)
    {
        m.t = RowOf<M>(position, ScalarOf<M>(1));
        m.i = m.i * scale.x;
        m.j = m.j * scale.y;
        m.k = m.k * scale.z;
    }

    // Rebuilds x, y, z of rows i, j, k so that axis `axis` (0 = i, 1 = j, 2 = k) points along
    // dir; the w of four-component rows is kept, and any other axis number gives zero axes.
    // Of the other two axes, the later one is finish(dir x helper), the earlier one
    // -finish(dir x that axis). The helper is the earlier unit axis unless steep(|dir . it|)
    // turns to the later one; finish is a normalisation or none.
    template <class M, class V, class Steep, class Finish>
    void AlignRows(M& m, const V& dir, int axis, Steep steep, Finish finish)
    {
        V axes[3];
        if (axis >= 0 && axis <= 2)
        {
            const V units[3] = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)};
            int earlier = axis == 0 ? 1 : 0, later = axis == 2 ? 1 : 2;
            V a = dir.Normalize();
            const V& h = steep(std::fabs(a.Dot(units[earlier]))) ? units[later] : units[earlier];
            axes[axis] = a;
            axes[later] = finish(a.Cross(h));
            axes[earlier] = -finish(a.Cross(axes[later]));
        }
        using R = RowOf<M>;
        if constexpr (ComponentCount<R> == 4)
        {
            m.i = R(axes[0], m.i.w);
            m.j = R(axes[1], m.j.w);
            m.k = R(axes[2], m.k.w);
        }
        else
        {
            m.i = axes[0];
            m.j = axes[1];
            m.k = axes[2];
        }
    }
}
