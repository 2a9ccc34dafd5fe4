// The binding layer's stack conversions: Stack<T> for every argument and result type (Check
// without side effects, Get, Push, Expected), the userdata pushes and casts, the numeric rules and
// the argument errors. Part of Binding.h; include that.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Core/String.h"
#include "Core/WString.h"
#include "Scripting/Binding/StateRecord.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund::Lua
{
    // The arguments of a call from a given stack index to the top.
    struct VariadicArgs
    {
        lua_State* L = nullptr;
        int start = 1;
        int count = 0;
        int Count() const { return count; }
        int Start() const { return start; }
        // The argument i (0-based) as a value.
        Value operator[](int i) const;
        int Type(int i) const { return i < count ? lua_type(L, start + i) : LUA_TNONE; }
    };

    // A Lua integer (the integer subtype only): lets overloads tell 3 from 3.0.
    struct Integer
    {
        lua_Integer value = 0;
        operator lua_Integer() const { return value; }
    };

    // A read-only view of a C++ sequence for scripts: 1-based indexing, # and pairs/ipairs.
    template <class V> struct ContainerView
    {
        V items;
    };
    template <class V> ContainerView<std::decay_t<V>> AsContainer(V&& v) { return {std::forward<V>(v)}; }

    namespace Detail
    {
        // The object as the type want, through the ancestors of its own type; null when none is want.
        void* CastToAncestor(const UdHeader* h, const TypeInfo* want);
        template <class T> inline T* CastTo(UdHeader* h)
        {
            const TypeInfo* want = &TypeSlot<std::remove_cv_t<T>>::info;
            if (h->type == want) [[likely]]
                return static_cast<T*>(h->ptr);
            return static_cast<T*>(CastToAncestor(h, want));
        }
        template <class T> T* ToPointer(lua_State* L, int idx)
        {
            UdHeader* h = ToHeader(L, idx);
            return h ? CastTo<T>(h) : nullptr;
        }
        // The same, pinned for the running bound call (used inside a CallScope only). A value
        // of a type without finalizer needs no pin: nothing can destroy it.
        template <class T> [[gnu::always_inline]] inline T* ToPinnedPointer(lua_State* L, int idx)
        {
            using U = std::remove_cv_t<T>;
            UdHeader* h = ToHeader(L, idx);
            if (!h) return nullptr;
            if (h->type == &TypeSlot<U>::info) [[likely]]
            {
                if constexpr (NeedsGc<U> || DestroyAfterCollection<U>) Pin(L, h);
                return static_cast<T*>(h->ptr);
            }
            T* p = static_cast<T*>(CastToAncestor(h, &TypeSlot<U>::info));
            if (p) Pin(L, h);
            return p;
        }

        // A tracked userdata's slot in the live holders: the last bytes of its memory of length len.
        inline constexpr std::size_t SlotBytes = sizeof(std::uint32_t);
        inline std::uint32_t SlotAt(const void* mem, std::size_t len)
        {
            std::uint32_t slot;
            std::memcpy(&slot, static_cast<const char*>(mem) + len - SlotBytes, SlotBytes);
            return slot;
        }
        // Records a new userdata whose object needs destroying.
        inline void Track(lua_State* L, UdHeader* h, std::size_t len)
        {
            if (StateRecord* rec = Record(L))
            {
                const std::uint32_t slot = rec->live.Insert(h);
                std::memcpy(reinterpret_cast<char*>(h) + len - SlotBytes, &slot, SlotBytes);
                h->tracked = 1;
            }
        }

        template <class U, class... A> void PushNewValue(lua_State* L, A&&... args)
        {
            constexpr bool track = !std::is_trivially_destructible_v<U>;
            constexpr std::size_t len = StorageOffset + sizeof(U) + (track ? SlotBytes : 0);
            // What the collector freed goes before more is made.
            if constexpr (DestroyAfterCollection<U>) ReleaseCollected(L);
            const TypeInfo& type = TypeOf<U>();
            void* mem = lua_newuserdatauv(L, len, 0);
            auto* h = new (mem) UdHeader{0, HolderKind::Value, 0, &type, nullptr, nullptr};
            U* obj = new (Storage(h)) U(std::forward<A>(args)...);
            h->ptr = obj;
            h->identity = obj;
            h->magic = UdMagic;
            if constexpr (track) Track(L, h, len);
            PushMetatable(L, type);
            lua_setmetatable(L, -2);
        }

        template <class T> void PushShared(lua_State* L, std::shared_ptr<T> sp)
        {
            using U = std::remove_cv_t<T>;
            static_assert(NeedsGc<U>, "shared holders need a finalizer: trivially destructible values are pushed by value");
            if (!sp)
            {
                lua_pushnil(L);
                return;
            }
            const TypeInfo* info = &TypeOf<U>();
            void* ptr = const_cast<U*>(sp.get());
            const void* identity = sp.get();
            if constexpr (std::is_polymorphic_v<U>)
            {
                identity = dynamic_cast<const void*>(sp.get());
                const std::type_info& dyn = typeid(*sp);
                if (dyn != typeid(U))
                {
                    if (const TypeInfo* d = FindDynamic(dyn))
                    {
                        info = d;
                        ptr = const_cast<void*>(identity);
                    }
                }
            }
            constexpr std::size_t len = StorageOffset + sizeof(std::shared_ptr<void>) + SlotBytes;
            void* mem = lua_newuserdatauv(L, len, 0);
            auto* h = new (mem) UdHeader{0, HolderKind::Shared, 0, info, ptr, identity};
            new (Storage(h)) std::shared_ptr<void>(std::move(sp));
            h->magic = UdMagic;
            Track(L, h, len);
            PushMetatable(L, *info);
            lua_setmetatable(L, -2);
        }

        [[noreturn]] void TypeError(lua_State* L, int idx, const char* expected);
        // Raises a Lua error whose message is exactly the text (no position prefix).
        [[noreturn]] void RaiseText(lua_State* L, const char* text);
        const char* NameOf(const TypeInfo& info);

        inline bool IsNone(lua_State* L, int idx) { return lua_type(L, idx) <= LUA_TNIL; }

        [[noreturn]] void ArgError(lua_State* L, int idx, const char* message);
        constexpr double PowerOfTwo(int n)
        {
            double r = 1.0;
            while (n-- > 0) r *= 2.0;
            return r;
        }

        // A number that is not an integer of I's range: to the nearest, halves away from zero,
        // when that is in range; NaN, infinities and numbers outside the range are bad arguments.
        template <class I> [[gnu::noinline]] I NarrowNumber(lua_State* L, int idx, bool integral)
        {
            if (integral) ArgError(L, idx, "number out of range");
            int isnum = 0;
            lua_Number n = lua_tonumberx(L, idx, &isnum);
            if (!isnum) TypeError(L, idx, "number");
            if (std::isnan(n)) ArgError(L, idx, "number has no integer representation");
            // I's range is [lo, hi): hi is a power of two, so the bounds are exact doubles.
            constexpr double hi = PowerOfTwo(std::numeric_limits<I>::digits);
            constexpr double lo = std::is_signed_v<I> ? -hi : 0.0;
            double d = std::round(n);
            if (!(d >= lo && d < hi)) ArgError(L, idx, "number out of range");
            return static_cast<I>(d);
        }

        // An integral value as it is; any other number as NarrowNumber says.
        template <class I> inline I ToInteger(lua_State* L, int idx)
        {
            int isnum = 0;
            lua_Integer v = lua_tointegerx(L, idx, &isnum);
            if (isnum && std::in_range<I>(v)) [[likely]]
                return static_cast<I>(v);
            return NarrowNumber<I>(L, idx, isnum != 0);
        }
    }

    //------------------------------------------------------------------------------------
    // Conversion traits. Check has no side effects; Get assumes Check passed.

    template <class T, class Enable = void> struct Stack
    {
        // Registered usertypes (values or engine objects). Get checks on its own.
        static constexpr bool ChecksOnGet = true;
        static constexpr bool Usertype = true;
        static bool Check(lua_State* L, int i) { return Detail::ToPointer<T>(L, i) != nullptr; }
        static T& Get(lua_State* L, int i)
        {
            T* p = Detail::ToPointer<T>(L, i);
            if (!p) Detail::TypeError(L, i, Expected());
            return *p;
        }
        // Get for a reference held through a bound call: the object is pinned until it ends.
        static T& Use(lua_State* L, int i)
        {
            T* p = Detail::ToPinnedPointer<T>(L, i);
            if (!p) Detail::TypeError(L, i, Expected());
            return *p;
        }
        static const char* Expected() { return Detail::NameOf(Detail::TypeOf<T>()); }
        template <class V> static int Push(lua_State* L, V&& v)
        {
            if constexpr (Detail::HasWeakFromThis<T>::value)
            {
                auto owner = v.weak_from_this().lock();
                if (owner)
                    Detail::PushShared(L, std::shared_ptr<T>(owner, const_cast<T*>(&v)));
                else
                    Detail::PushNewValue<T>(L, std::forward<V>(v));
            }
            else
                Detail::PushNewValue<T>(L, std::forward<V>(v));
            return 1;
        }
    };

    template <> struct Stack<bool>
    {
        static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
        static bool Get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
        static const char* Expected() { return "boolean"; }
        static int Push(lua_State* L, bool v)
        {
            lua_pushboolean(L, v);
            return 1;
        }
    };

    template <class T> struct Stack<T, std::enable_if_t<(std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>>>
    {
        static constexpr bool ChecksOnGet = true;
        static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
        static T Get(lua_State* L, int i)
        {
            if constexpr (std::is_enum_v<T>)
                return static_cast<T>(Detail::ToInteger<std::underlying_type_t<T>>(L, i));
            else
                return Detail::ToInteger<T>(L, i);
        }
        static const char* Expected() { return "number"; }
        static int Push(lua_State* L, T v)
        {
            lua_pushinteger(L, static_cast<lua_Integer>(v));
            return 1;
        }
    };

    template <class T> struct Stack<T, std::enable_if_t<std::is_floating_point_v<T>>>
    {
        static constexpr bool ChecksOnGet = true;
        static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
        static T Get(lua_State* L, int i)
        {
            int isnum = 0;
            lua_Number v = lua_tonumberx(L, i, &isnum);
            if (!isnum) Detail::TypeError(L, i, "number");
            return static_cast<T>(v);
        }
        static const char* Expected() { return "number"; }
        static int Push(lua_State* L, T v)
        {
            lua_pushnumber(L, static_cast<lua_Number>(v));
            return 1;
        }
    };

    template <> struct Stack<Integer>
    {
        static bool Check(lua_State* L, int i) { return lua_isinteger(L, i) != 0; }
        static Integer Get(lua_State* L, int i) { return {lua_tointeger(L, i)}; }
        static const char* Expected() { return "integer"; }
        static int Push(lua_State* L, Integer v)
        {
            lua_pushinteger(L, v.value);
            return 1;
        }
    };

    namespace Detail
    {
        // Narrow strings: the bytes of a Lua string, unchanged.
        template <class S> struct BytesStack
        {
            static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
            static S Get(lua_State* L, int i)
            {
                size_t n = 0;
                const char* s = lua_tolstring(L, i, &n);
                if constexpr (std::is_same_v<S, const char*>)
                    return s;
                else
                    return S(std::string_view(s, n));
            }
            static const char* Expected() { return "string"; }
            static int Push(lua_State* L, std::string_view v)
            {
                lua_pushlstring(L, v.data(), v.size());
                return 1;
            }
        };
    }

    template <> struct Stack<std::string> : Detail::BytesStack<std::string>
    {
    };
    template <> struct Stack<std::string_view> : Detail::BytesStack<std::string_view>
    {
    };
    template <> struct Stack<String> : Detail::BytesStack<String>
    {
    };
    template <> struct Stack<const char*> : Detail::BytesStack<const char*>
    {
        static int Push(lua_State* L, const char* v)
        {
            if (v)
                lua_pushstring(L, v);
            else
                lua_pushnil(L);
            return 1;
        }
    };
    template <> struct Stack<char*> : Stack<const char*>
    {
    };

    template <> struct Stack<WString>
    {
        static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
        static WString Get(lua_State* L, int i)
        {
            size_t n = 0;
            const char* s = lua_tolstring(L, i, &n);
            return WString(std::string_view(s, n));
        }
        static const char* Expected() { return "string"; }
        static int Push(lua_State* L, const WString& v)
        {
            thread_local std::string text;
            NarrowText(v, text);
            lua_pushlstring(L, text.data(), text.size());
            return 1;
        }
    };

    template <> struct Stack<NilType>
    {
        static bool Check(lua_State* L, int i) { return Detail::IsNone(L, i); }
        static NilType Get(lua_State*, int) { return {}; }
        static const char* Expected() { return "nil"; }
        static int Push(lua_State* L, NilType)
        {
            lua_pushnil(L);
            return 1;
        }
    };

    template <> struct Stack<void*>
    {
        static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TLIGHTUSERDATA || Detail::IsNone(L, i); }
        static void* Get(lua_State* L, int i) { return lua_touserdata(L, i); }
        static const char* Expected() { return "light userdata"; }
        static int Push(lua_State* L, void* p)
        {
            if (p)
                lua_pushlightuserdata(L, p);
            else
                lua_pushnil(L);
            return 1;
        }
    };

    template <> struct Stack<lua_CFunction>
    {
        static bool Check(lua_State* L, int i) { return lua_iscfunction(L, i) != 0; }
        static lua_CFunction Get(lua_State* L, int i) { return lua_tocfunction(L, i); }
        static const char* Expected() { return "C function"; }
        static int Push(lua_State* L, lua_CFunction f)
        {
            lua_pushcfunction(L, f);
            return 1;
        }
    };

    template <> struct Stack<Value>
    {
        static bool Check(lua_State*, int) { return true; }
        static Value Get(lua_State* L, int i) { return lua_type(L, i) == LUA_TNONE ? Value() : Value(L, i); }
        static const char* Expected() { return "value"; }
        static int Push(lua_State* L, const Reference& v)
        {
            v.Push(L);
            return 1;
        }
    };
    template <> struct Stack<Reference> : Stack<Value>
    {
    };
    template <> struct Stack<Table>
    {
        static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
        static Table Get(lua_State* L, int i) { return Table(Value(L, i)); }
        static const char* Expected() { return "table"; }
        static int Push(lua_State* L, const Reference& v)
        {
            v.Push(L);
            return 1;
        }
    };
    template <> struct Stack<Function>
    {
        static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TFUNCTION; }
        static Function Get(lua_State* L, int i) { return Function(Value(L, i)); }
        static const char* Expected() { return "function"; }
        static int Push(lua_State* L, const Reference& v)
        {
            v.Push(L);
            return 1;
        }
    };

    template <class T> struct Stack<std::optional<T>>
    {
        static bool Check(lua_State* L, int i) { return Detail::IsNone(L, i) || Stack<T>::Check(L, i); }
        static std::optional<T> Get(lua_State* L, int i)
        {
            if (Detail::IsNone(L, i)) return std::nullopt;
            return std::optional<T>(Stack<T>::Get(L, i));
        }
        static const char* Expected() { return Stack<T>::Expected(); }
        static int Push(lua_State* L, const std::optional<T>& v)
        {
            if (!v)
            {
                lua_pushnil(L);
                return 1;
            }
            return Stack<T>::Push(L, *v);
        }
    };

    template <class T> struct Stack<std::shared_ptr<T>>
    {
        using U = std::remove_cv_t<T>;
        static bool Check(lua_State* L, int i)
        {
            if (Detail::IsNone(L, i)) return true;
            Detail::UdHeader* h = Detail::ToHeader(L, i);
            return h && h->holder == Detail::HolderKind::Shared && Detail::CastTo<U>(h);
        }
        static constexpr bool ChecksOnGet = true;
        static std::shared_ptr<T> Get(lua_State* L, int i)
        {
            if (Detail::IsNone(L, i)) return nullptr;
            Detail::UdHeader* h = Detail::ToHeader(L, i);
            U* p = h && h->holder == Detail::HolderKind::Shared ? Detail::CastTo<U>(h) : nullptr;
            if (!p) Detail::TypeError(L, i, Expected());
            auto& holder = *static_cast<std::shared_ptr<void>*>(Detail::Storage(h));
            return std::shared_ptr<T>(holder, p);
        }
        static const char* Expected() { return Detail::NameOf(Detail::TypeOf<U>()); }
        static int Push(lua_State* L, std::shared_ptr<T> v)
        {
            Detail::PushShared(L, std::move(v));
            return 1;
        }
    };

    template <class T> struct Stack<T*, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_void_v<T>>>
    {
        using U = std::remove_cv_t<T>;
        static bool Check(lua_State* L, int i) { return Detail::IsNone(L, i) || Detail::ToPointer<U>(L, i); }
        static T* Get(lua_State* L, int i) { return Detail::IsNone(L, i) ? nullptr : Detail::ToPointer<U>(L, i); }
        static T* Use(lua_State* L, int i) { return Detail::IsNone(L, i) ? nullptr : Detail::ToPinnedPointer<U>(L, i); }
        static const char* Expected() { return Detail::NameOf(Detail::TypeOf<U>()); }
        static int Push(lua_State* L, T* p)
        {
            if (!p)
            {
                lua_pushnil(L);
                return 1;
            }
            return Stack<U>::Push(L, *p);
        }
    };

    template <class T> struct Stack<std::vector<T>>
    {
        static constexpr lua_Integer kMaxProxyListLength = lua_Integer(1) << 24;
        static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
        static std::vector<T> Get(lua_State* L, int i)
        {
            std::vector<T> out;
            // A __len metamethod may claim any length: reserve only what the table holds and refuse lengths
            // no real list reaches, so a lying proxy gets an error instead of exhausting memory.
            lua_Integer n = luaL_len(L, i);
            const lua_Integer raw = static_cast<lua_Integer>(lua_rawlen(L, i));
            if (n < 0 || (n > raw && n > kMaxProxyListLength))
                throw std::runtime_error("table length " + std::to_string(n) + " is out of range");
            out.reserve(static_cast<size_t>(std::min(n, raw)));
            for (lua_Integer k = 1; k <= n; ++k)
            {
                lua_geti(L, i, k);
                if (!Stack<T>::Check(L, -1))
                {
                    lua_pop(L, 1);
                    throw std::runtime_error(std::string("table element ") + std::to_string(k) + " is not a " +
                                             Stack<T>::Expected());
                }
                out.push_back(Stack<T>::Get(L, -1));
                lua_pop(L, 1);
            }
            return out;
        }
        static const char* Expected() { return "table"; }
        static int Push(lua_State* L, const std::vector<T>& v)
        {
            lua_createtable(L, static_cast<int>(v.size()), 0);
            lua_Integer k = 1;
            for (const T& e : v)
            {
                Stack<T>::Push(L, e);
                lua_rawseti(L, -2, k++);
            }
            return 1;
        }
    };

    // A Lua function as a C++ callback, called in protected mode. A callback with a result
    // throws std::runtime_error when the Lua function raises; one without drops the error.
    template <class R, class... A> struct Stack<std::function<R(A...)>>
    {
        static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TFUNCTION || Detail::IsNone(L, i); }
        static std::function<R(A...)> Get(lua_State* L, int i)
        {
            if (Detail::IsNone(L, i)) return {};
            Function f(Value(L, i));
            return [f](A... args) -> R {
                if constexpr (std::is_void_v<R>)
                    f(std::forward<A>(args)...);
                else
                    return f.template Call<R>(std::forward<A>(args)...);
            };
        }
        static const char* Expected() { return "function"; }
    };

    template <class... T> struct Stack<std::tuple<T...>>
    {
        static int Push(lua_State* L, const std::tuple<T...>& t)
        {
            int n = 0;
            std::apply([&](const auto&... e) { ((n += Stack<std::decay_t<decltype(e)>>::Push(L, e)), ...); }, t);
            return n;
        }
    };

    namespace Detail
    {
        void RegisterContainer(lua_State* L, const TypeInfo& info, lua_CFunction index, lua_CFunction len,
                               lua_CFunction pairs);
        template <class V> int ContainerIndex(lua_State* L);
        template <class V> int ContainerLen(lua_State* L);
        template <class V> int ContainerPairs(lua_State* L);
    }

    template <class V> struct Stack<ContainerView<V>>
    {
        static bool Check(lua_State* L, int i) { return Detail::ToPointer<ContainerView<V>>(L, i) != nullptr; }
        static ContainerView<V>& Get(lua_State* L, int i) { return *Detail::ToPointer<ContainerView<V>>(L, i); }
        static ContainerView<V>& Use(lua_State* L, int i) { return *Detail::ToPinnedPointer<ContainerView<V>>(L, i); }
        static const char* Expected() { return "container"; }
        template <class C> static int Push(lua_State* L, C&& c)
        {
            const Detail::TypeInfo& info = Detail::TypeOf<ContainerView<V>>();
            if (!Detail::FindClass(L, info))
                Detail::RegisterContainer(L, info, &Detail::ContainerIndex<V>, &Detail::ContainerLen<V>,
                                          &Detail::ContainerPairs<V>);
            Detail::PushNewValue<ContainerView<V>>(L, std::forward<C>(c));
            return 1;
        }
    };

    template <class T> int Push(lua_State* L, T&& v) { return Stack<std::remove_cv_t<std::remove_reference_t<T>>>::Push(L, std::forward<T>(v)); }
    inline int Push(lua_State* L, const char* s) { return Stack<const char*>::Push(L, s); }

    namespace Detail
    {
        template <class V> int ContainerIndex(lua_State* L)
        {
            CallScope scope(L);
            auto* view = ToPinnedPointer<ContainerView<V>>(L, 1);
            int exact = 0;
            lua_Integer k = lua_type(L, 2) == LUA_TNUMBER ? lua_tointegerx(L, 2, &exact) : 0;
            if (!view || !exact || k < 1 || k > static_cast<lua_Integer>(view->items.size())) return 0;
            return Lua::Push(L, view->items[static_cast<size_t>(k - 1)]);
        }
        template <class V> int ContainerLen(lua_State* L)
        {
            auto* view = ToPointer<ContainerView<V>>(L, 1);
            lua_pushinteger(L, view ? static_cast<lua_Integer>(view->items.size()) : 0);
            return 1;
        }
        template <class V> int ContainerNext(lua_State* L)
        {
            CallScope scope(L);
            auto* view = ToPinnedPointer<ContainerView<V>>(L, 1);
            lua_Integer k = lua_isnil(L, 2) ? 1 : lua_tointeger(L, 2) + 1;
            if (!view || k < 1 || k > static_cast<lua_Integer>(view->items.size())) return 0;
            lua_pushinteger(L, k);
            return 1 + Lua::Push(L, view->items[static_cast<size_t>(k - 1)]);
        }
        template <class V> int ContainerPairs(lua_State* L)
        {
            lua_pushcfunction(L, &ContainerNext<V>);
            lua_pushvalue(L, 1);
            lua_pushnil(L);
            return 3;
        }
    }
}
