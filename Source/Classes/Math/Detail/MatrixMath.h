// Matrix algorithms shared by Mat4 and dMat4. M is the matrix type, with rows i, j, k, t;
// T its scalar type. The arithmetic is written once; each matrix keeps its own constants.
#pragma once
#include <cmath>
#include <type_traits>
#include <utility>

#include "Math/Mat3.h"

namespace Korvelund::Detail
{
    template <class M> using RowOf = std::remove_cvref_t<decltype(std::declval<const M&>().i)>;
    template <class M> using ScalarOf = std::remove_cvref_t<decltype(std::declval<const M&>().i.x)>;

    // Determinant of the 3x3 part.
    template <class M> inline ScalarOf<M> Determinant3(const M& m)
    {
        const auto &i = m.i, &j = m.j, &k = m.k;
        return i.x * (j.y * k.z - j.z * k.y) - i.y * (j.x * k.z - j.z * k.x) + i.z * (j.x * k.y - j.y * k.x);
    }

    // Affine inverse: the w components and t.w are not read.
    template <class M> inline M AffineInverse(const M& m)
    {
        using V = RowOf<M>;
        using T = ScalarOf<M>;
        T f = T(1) / Determinant3(m);
        const V &a = m.i, &b = m.j, &c = m.k, &t = m.t;
        M r;
        r.i = V((b.y * c.z - b.z * c.y) * f, (a.z * c.y - a.y * c.z) * f, (a.y * b.z - a.z * b.y) * f, T(0));
        r.j = V((b.z * c.x - b.x * c.z) * f, (a.x * c.z - a.z * c.x) * f, (a.z * b.x - a.x * b.z) * f, T(0));
        r.k = V((b.x * c.y - b.y * c.x) * f, (a.y * c.x - a.x * c.y) * f, (a.x * b.y - a.y * b.x) * f, T(0));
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
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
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
}
