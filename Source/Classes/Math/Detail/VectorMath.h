// Vector algorithms shared by the float, double and integer vectors. V is the vector type,
// with components x, y and, where it has them, z and w; each vector keeps its own members
// and calls these, so that every type computes in the same order as written here.
#pragma once
#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>

#include "Math/RangeError.h"

namespace Korvelund::Detail
{
    template <class V> using ComponentOf = std::remove_cvref_t<decltype(std::declval<const V&>().x)>;

    // The number of components: 2, 3 or 4.
    template <class V>
    constexpr int ComponentCount = requires(const V& v) { v.w; } ? 4 : requires(const V& v) { v.z; } ? 3 : 2;

    // Component N: 0 = x, 1 = y, 2 = z, 3 = w.
    template <int N, class V> constexpr auto& Get(V& v)
    {
        if constexpr (N == 0) return v.x;
        else if constexpr (N == 1) return v.y;
        else if constexpr (N == 2) return v.z;
        else return v.w;
    }

    // Calls f with the component numbers 0, 1, ... as constants, all in one call.
    template <class V, class F> constexpr decltype(auto) WithComponents(F&& f)
    {
        return [&]<int... N>(std::integer_sequence<int, N...>) -> decltype(auto) {
            return f(std::integral_constant<int, N>()...);
        }(std::make_integer_sequence<int, ComponentCount<V>>());
    }

    // Reference to the component of an index. Four-component vectors give w for every index
    // other than 0, 1 and 2; the others raise "Index out of range." past their last one.
    template <class V> constexpr auto& At(V& v, int index)
    {
        if (index == 0) return v.x;
        if (index == 1) return v.y;
        if constexpr (ComponentCount<V> == 2) IndexOutOfRange();
        else
        {
            if (index == 2) return v.z;
            if constexpr (ComponentCount<V> == 4) return v.w;
            else IndexOutOfRange();
        }
    }

    // f of each component of a with the same component of b (or with the number s).
    template <class V, class F> constexpr V Combine(const V& a, const V& b, F f)
    {
        return WithComponents<V>([&](auto... n) { return V(f(Get<n>(a), Get<n>(b))...); });
    }
    template <class V, class F> constexpr V Combine(const V& a, std::type_identity_t<ComponentOf<V>> s, F f)
    {
        return WithComponents<V>([&](auto... n) { return V(f(Get<n>(a), s)...); });
    }

    // Integer components wrap on overflow (two's complement), as the SIMD forms of iVec4 do;
    // floating-point ones use the plain operators.
    template <class Op> struct Wrapping
    {
        template <class T> constexpr T operator()(T a, T b) const
        {
            if constexpr (std::is_integral_v<T>)
            {
                using U = std::make_unsigned_t<T>;
                return T(Op()(U(a), U(b)));
            }
            else return Op()(a, b);
        }
    };
    using WrappingPlus = Wrapping<std::plus<>>;
    using WrappingMinus = Wrapping<std::minus<>>;
    using WrappingMultiplies = Wrapping<std::multiplies<>>;

    template <class V> constexpr V Add(const V& a, const V& b) { return Combine(a, b, WrappingPlus()); }
    template <class V> constexpr V Subtract(const V& a, const V& b) { return Combine(a, b, WrappingMinus()); }
    template <class V> constexpr V Multiply(const V& a, const V& b) { return Combine(a, b, WrappingMultiplies()); }
    template <class V> constexpr V Divide(const V& a, const V& b) { return Combine(a, b, std::divides<>()); }
    template <class V> constexpr V Negate(const V& a)
    {
        using T = ComponentOf<V>;
        if constexpr (std::is_integral_v<T>)
            return WithComponents<V>([&](auto... n) { return V(WrappingMinus()(T(0), Get<n>(a))...); });
        else return WithComponents<V>([&](auto... n) { return V(-Get<n>(a)...); });
    }

    // A number applied to every component; division multiplies by the reciprocal.
    template <class V> constexpr V Add(const V& a, std::type_identity_t<ComponentOf<V>> s)
    {
        return Combine(a, s, WrappingPlus());
    }
    template <class V> constexpr V Subtract(const V& a, std::type_identity_t<ComponentOf<V>> s)
    {
        return Combine(a, s, WrappingMinus());
    }
    template <class V> constexpr V Multiply(const V& a, std::type_identity_t<ComponentOf<V>> s)
    {
        return Combine(a, s, WrappingMultiplies());
    }
    template <class V> constexpr V Divide(const V& a, std::type_identity_t<ComponentOf<V>> s)
    {
        return Multiply(a, ComponentOf<V>(1) / s);
    }

    template <class V> constexpr bool Equal(const V& a, const V& b)
    {
        return WithComponents<V>([&](auto... n) { return (... && (Get<n>(a) == Get<n>(b))); });
    }
    // Lexicographic: the first component that differs decides; equal vectors are not less.
    template <class V, int N = 0> constexpr bool Less(const V& a, const V& b)
    {
        if constexpr (N + 1 == ComponentCount<V>) return Get<N>(a) < Get<N>(b);
        else
        {
            if (Get<N>(a) < Get<N>(b)) return true;
            if (Get<N>(a) > Get<N>(b)) return false;
            return Less<V, N + 1>(a, b);
        }
    }

    // Sum of the component products, from x on.
    template <class V> constexpr auto Dot(const V& a, const V& b)
    {
        return WithComponents<V>([&](auto... n) { return (... + (Get<n>(a) * Get<n>(b))); });
    }
    template <class V> inline auto Length(const V& v) { return std::sqrt(Dot(v, v)); }
    template <class V> inline auto Distance(const V& a, const V& b) { return Length(a - b); }

    // Unit-length copy through the reciprocal of the length; zero when the length is 0.
    template <class V> inline V NormalizeOrZero(const V& v)
    {
        using T = ComponentOf<V>;
        T l = Length(v);
        if (l == T(0)) return V();
        return Multiply(v, T(1) / l);
    }

    template <class V> constexpr V Cross(const V& a, const V& b)
    {
        return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    }
    // v - n * 2 * (v . n); n is not normalised first.
    template <class V> constexpr V Reflect(const V& v, const V& n)
    {
        using T = ComponentOf<V>;
        T d = Dot(v, n);
        return Combine(v, n, [d](T c, T m) { return c - m * T(2) * d; });
    }

    // Per component, the smaller (larger) of the two; a wins unless b is strictly less (greater).
    template <class V> constexpr V Smaller(const V& a, const V& b)
    {
        return Combine(a, b, [](auto p, auto q) { return q < p ? q : p; });
    }
    template <class V> constexpr V Larger(const V& a, const V& b)
    {
        return Combine(a, b, [](auto p, auto q) { return q > p ? q : p; });
    }
}
