// The binding layer's call and overload machinery: function signatures, argument binders, the
// first-match overload sets, the trampoline every bound function runs through, globals, and the
// C++ side of values, tables and protected calls. Part of Binding.h; include that.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Scripting/Binding/ApiRecord.h"
#include "Scripting/Binding/Stack.h"

namespace Korvelund::Lua
{
    // The text of the error raised when no overload accepts the arguments.
    inline constexpr const char* NoMatchingOverload =
        "sol: no matching function call takes this number of arguments and the specified types";
    // The text of the error raised when a script writes a read-only property.
    inline constexpr const char* ReadOnlyProperty = "sol: cannot write to a readonly property";

    template <class... F> struct OverloadSet
    {
        std::tuple<F...> functions;
    };
    template <class... F> OverloadSet<std::decay_t<F>...> Overload(F&&... f)
    {
        return {std::tuple<std::decay_t<F>...>(std::forward<F>(f)...)};
    }

    //------------------------------------------------------------------------------------
    // Function signatures

    namespace Detail
    {
        template <class T> struct Signature;
        template <class R, class... A> struct Signature<R(A...)>
        {
            using Result = R;
            using Args = std::tuple<A...>;
        };
        template <class F, class = void> struct FunctionTraits;
        template <class R, class... A> struct FunctionTraits<R (*)(A...)> : Signature<R(A...)>
        {
        };
        template <class R, class... A> struct FunctionTraits<R (*)(A...) noexcept> : Signature<R(A...)>
        {
        };
        template <class R, class C, class... A> struct FunctionTraits<R (C::*)(A...)> : Signature<R(C&, A...)>
        {
        };
        template <class R, class C, class... A> struct FunctionTraits<R (C::*)(A...) const> : Signature<R(const C&, A...)>
        {
        };
        template <class R, class C, class... A> struct FunctionTraits<R (C::*)(A...) noexcept> : Signature<R(C&, A...)>
        {
        };
        template <class R, class C, class... A>
        struct FunctionTraits<R (C::*)(A...) const noexcept> : Signature<R(const C&, A...)>
        {
        };
        template <class M, class C> struct FunctionTraits<M C::*, std::enable_if_t<!std::is_function_v<M>>>
            : Signature<M(const C&)>
        {
        };
        template <class R, class C, class... A> struct CallOperator
        {
        };
        template <class F> struct LambdaTraits;
        template <class R, class C, class... A> struct LambdaTraits<R (C::*)(A...)> : Signature<R(A...)>
        {
        };
        template <class R, class C, class... A> struct LambdaTraits<R (C::*)(A...) const> : Signature<R(A...)>
        {
        };
        template <class R, class C, class... A> struct LambdaTraits<R (C::*)(A...) noexcept> : Signature<R(A...)>
        {
        };
        template <class R, class C, class... A> struct LambdaTraits<R (C::*)(A...) const noexcept> : Signature<R(A...)>
        {
        };
        template <class F>
        struct FunctionTraits<F, std::void_t<decltype(&F::operator())>> : LambdaTraits<decltype(&F::operator())>
        {
        };

        template <class P> using Raw = std::remove_cv_t<std::remove_reference_t<P>>;
        template <class P> constexpr int SlotsOf = std::is_same_v<Raw<P>, ThisState> ? 0 : 1;
        template <class P> constexpr bool IsVariadic = std::is_same_v<Raw<P>, VariadicArgs>;

        template <class S> constexpr bool ChecksOnGet = requires { S::ChecksOnGet; };

        // Stacks whose Get hands out a reference into a userdata have Use, which pins it.
        template <class S> constexpr bool HasUse = requires(lua_State* L) { S::Use(L, 1); };

        template <class P, class R = Raw<P>> struct ArgOf
        {
            using S = Stack<R>;
            // Whether a single call must check before getting (Get does not check itself).
            static constexpr bool NeedsVerify = !ChecksOnGet<S>;
            static bool Check(lua_State* L, int i) { return S::Check(L, i); }
            static decltype(auto) Get(lua_State* L, int i)
            {
                // A reference or pointer into a userdata stays valid until the call returns.
                if constexpr (HasUse<S> && (std::is_reference_v<P> || std::is_pointer_v<R>))
                    return S::Use(L, i);
                else
                    return S::Get(L, i);
            }
            static const char* Expected() { return S::Expected(); }
        };
        template <class P> struct ArgOf<P, ThisState>
        {
            static constexpr bool NeedsVerify = false;
            static bool Check(lua_State*, int) { return true; }
            static ThisState Get(lua_State* L, int) { return ThisState{L}; }
            static const char* Expected() { return ""; }
        };
        template <class P> struct ArgOf<P, VariadicArgs>
        {
            static constexpr bool NeedsVerify = false;
            static bool Check(lua_State*, int) { return true; }
            static VariadicArgs Get(lua_State* L, int i)
            {
                int top = lua_gettop(L);
                return VariadicArgs{L, i, top >= i ? top - i + 1 : 0};
            }
            static const char* Expected() { return ""; }
        };

        // One argument of an overload candidate checked and, where that costs nothing more,
        // read in the same step: Try answers what Check answers (without side effects), Commit
        // pins what the call holds by reference, Take gives the argument.
        template <class R> constexpr bool IsUsertype =
            requires { Stack<R>::Usertype; } && !std::is_same_v<R, ThisState> && !std::is_same_v<R, VariadicArgs>;
        template <class P, class R = Raw<P>, class = void> struct Probe
        {
            bool Try(lua_State* L, int i) { return ArgOf<P>::Check(L, i); }
            void Commit(lua_State*) {}
            decltype(auto) Take(lua_State* L, int i) { return ArgOf<P>::Get(L, i); }
        };
        template <class P, class R> struct Probe<P, R, std::enable_if_t<std::is_floating_point_v<R>>>
        {
            R value{};
            bool Try(lua_State* L, int i)
            {
                if (lua_type(L, i) != LUA_TNUMBER) return false;
                value = static_cast<R>(lua_tonumber(L, i));
                return true;
            }
            void Commit(lua_State*) {}
            R Take(lua_State*, int) { return value; }
        };
        template <class P, class R>
        struct Probe<P, R, std::enable_if_t<(std::is_integral_v<R> && !std::is_same_v<R, bool>) || std::is_enum_v<R>>>
        {
            R value{};
            bool exact = false;
            bool Try(lua_State* L, int i)
            {
                if (lua_type(L, i) != LUA_TNUMBER) return false;
                using I = typename std::conditional_t<std::is_enum_v<R>, std::underlying_type<R>, std::type_identity<R>>::type;
                int isnum = 0;
                const lua_Integer v = lua_tointegerx(L, i, &isnum);
                exact = isnum && std::in_range<I>(v);
                if (exact) value = static_cast<R>(static_cast<I>(v));
                return true;
            }
            void Commit(lua_State*) {}
            // Any other number is narrowed (or refused) as a single call does it.
            R Take(lua_State* L, int i) { return exact ? value : Stack<R>::Get(L, i); }
        };
        template <class P> struct Probe<P, bool, void>
        {
            bool value = false;
            bool Try(lua_State* L, int i)
            {
                if (lua_type(L, i) != LUA_TBOOLEAN) return false;
                value = lua_toboolean(L, i) != 0;
                return true;
            }
            void Commit(lua_State*) {}
            bool Take(lua_State*, int) { return value; }
        };
        template <class P, class R> struct Probe<P, R, std::enable_if_t<IsUsertype<R>>>
        {
            UdHeader* h = nullptr;
            R* p = nullptr;
            bool Try(lua_State* L, int i)
            {
                h = ToHeader(L, i);
                p = h ? CastTo<R>(h) : nullptr;
                return p != nullptr;
            }
            // As Use pins it: a reference into the userdata stays valid until the call returns.
            void Commit(lua_State* L)
            {
                if constexpr (std::is_reference_v<P>)
                {
                    if (h->type != &TypeSlot<R>::info || NeedsGc<R> || DestroyAfterCollection<R>) Pin(L, h);
                }
            }
            R& Take(lua_State*, int) { return *p; }
        };
        template <class P, class T> struct Probe<P, std::shared_ptr<T>, void>
        {
            using U = std::remove_cv_t<T>;
            UdHeader* h = nullptr;
            U* p = nullptr;
            bool Try(lua_State* L, int i)
            {
                if (IsNone(L, i)) return true;
                h = ToHeader(L, i);
                p = h && h->holder == HolderKind::Shared ? CastTo<U>(h) : nullptr;
                return p != nullptr;
            }
            void Commit(lua_State*) {}
            std::shared_ptr<T> Take(lua_State*, int)
            {
                if (!p) return nullptr;
                return std::shared_ptr<T>(*static_cast<std::shared_ptr<void>*>(Storage(h)), p);
            }
        };

        template <class F, class R, class Args> struct Binder;
        template <class F, class R, class... A> struct Binder<F, R, std::tuple<A...>>
        {
            static constexpr int N = sizeof...(A);
            static constexpr bool Variadic = (IsVariadic<A> || ...);
            static constexpr std::array<int, N + 1> Offsets()
            {
                std::array<int, N + 1> r{};
                int s = 0, k = 0;
                ((r[k++] = s, s += SlotsOf<A>), ...);
                r[N] = s;
                return r;
            }
            static constexpr std::array<int, N + 1> offsets = Offsets();
            static constexpr int Slots = offsets[N];

            // Whether the arguments from base on match, without side effects.
            static bool Match(lua_State* L, int base, int nargs)
            {
                if (!Variadic && nargs - (base - 1) > Slots) return false;
                return MatchEach(L, base, std::make_index_sequence<N>());
            }
            template <std::size_t... I>
            static bool MatchEach([[maybe_unused]] lua_State* L, [[maybe_unused]] int base, std::index_sequence<I...>)
            {
                return (ArgOf<A>::Check(L, base + offsets[I]) && ...);
            }
            template <std::size_t... I>
            static void Verify([[maybe_unused]] lua_State* L, [[maybe_unused]] int base, std::index_sequence<I...>)
            {
                ((!ArgOf<A>::NeedsVerify || ArgOf<A>::Check(L, base + offsets[I])
                      ? void()
                      : TypeError(L, base + offsets[I], ArgOf<A>::Expected())),
                 ...);
            }
            template <std::size_t... I>
            static int Invoke(lua_State* L, F& f, [[maybe_unused]] int base, std::index_sequence<I...>)
            {
                if constexpr (std::is_void_v<R>)
                {
                    std::invoke(f, static_cast<A>(ArgOf<A>::Get(L, base + offsets[I]))...);
                    return 0;
                }
                else
                {
                    // Arguments are built before the call; the result is pushed after it.
                    decltype(auto) r = std::invoke(f, static_cast<A>(ArgOf<A>::Get(L, base + offsets[I]))...);
                    return Stack<Raw<R>>::Push(L, std::forward<decltype(r)>(r));
                }
            }
            // As Match, then Call, in one pass over the arguments: false when they do not match.
            static bool TryCall(lua_State* L, F& f, int base, int nargs, int& result)
            {
                return TryEach(L, f, base, nargs, result, std::make_index_sequence<N>());
            }
            template <std::size_t... I>
            static bool TryEach(lua_State* L, F& f, [[maybe_unused]] int base, int nargs, int& result, std::index_sequence<I...>)
            {
                if (!Variadic && nargs - (base - 1) > Slots) return false;
                std::tuple<Probe<A>...> probes;
                // Tries have no side effects: the last argument, where candidates' arities
                // differ, goes first.
                if (!(std::get<N - 1 - I>(probes).Try(L, base + offsets[N - 1 - I]) && ...)) return false;
                (std::get<I>(probes).Commit(L), ...);
                if constexpr (std::is_void_v<R>)
                {
                    std::invoke(f, static_cast<A>(std::get<I>(probes).Take(L, base + offsets[I]))...);
                    result = 0;
                }
                else
                {
                    decltype(auto) r = std::invoke(f, static_cast<A>(std::get<I>(probes).Take(L, base + offsets[I]))...);
                    result = Stack<Raw<R>>::Push(L, std::forward<decltype(r)>(r));
                }
                return true;
            }
            static int Call(lua_State* L, F& f, int base) { return Invoke(L, f, base, std::make_index_sequence<N>()); }
            static int CallChecked(lua_State* L, F& f, int base)
            {
                Verify(L, base, std::make_index_sequence<N>());
                return Invoke(L, f, base, std::make_index_sequence<N>());
            }
        };
        template <class F>
        using BinderOf = Binder<F, typename FunctionTraits<F>::Result, typename FunctionTraits<F>::Args>;

        template <class F> struct FunctionHolder : HolderBase
        {
            FunctionHolder(F fn, std::string n) : f(std::move(fn)), name(std::move(n)) {}
            F f;
            std::string name; // what scripts call it ("CreateButton", "PixmapClass:Resize"), for errors
        };

        // Raises NoMatchingOverload followed by the function's name and the types of the
        // arguments on the stack: "... (CreateButton: string, number)".
        [[noreturn]] void NoMatch(lua_State* L, const char* name);

        template <class F> struct Caller
        {
            static int Run(lua_State* L, FunctionHolder<F>& h) { return BinderOf<F>::CallChecked(L, h.f, 1); }
        };
        template <class... F> struct Caller<OverloadSet<F...>>
        {
            static int Run(lua_State* L, FunctionHolder<OverloadSet<F...>>& h)
            {
                int nargs = lua_gettop(L);
                int result = -1;
                TryEach(L, h.f, nargs, result, std::index_sequence_for<F...>());
                if (result < 0) NoMatch(L, h.name.c_str());
                return result;
            }
            template <std::size_t... I>
            static void TryEach(lua_State* L, OverloadSet<F...>& o, int nargs, int& result, std::index_sequence<I...>)
            {
                (void)(BinderOf<std::tuple_element_t<I, std::tuple<F...>>>::TryCall(L, std::get<I>(o.functions), 1, nargs, result) ||
                       ...);
            }
        };

        template <class F> struct KindOf
        {
            static constexpr char tag = 0;
        };
        [[noreturn]] void ForeignUpvalue(lua_State* L);

        // Calls a bound function; a std::exception becomes a Lua error with its text.
        template <class F> int Trampoline(lua_State* L)
        {
            StateRecord* rec = Record(L);
            CallScope scope(L, rec);
            try
            {
                HolderBase* h = HolderAt(rec, lua_touserdata(L, lua_upvalueindex(1)), &KindOf<F>::tag);
                if (!h) ForeignUpvalue(L);
                return Caller<F>::Run(L, *static_cast<FunctionHolder<F>*>(h));
            }
            catch (const std::exception& e)
            {
                lua_pushstring(L, e.what());
            }
            return lua_error(L);
        }

        // Keeps a holder of the given kind for the state's life; pushes the light userdata naming it.
        void PushHolder(lua_State* L, std::unique_ptr<HolderBase> h, const void* kind);

        // Pushes a C closure that calls f; name is what scripts call it, for errors.
        template <class F> void PushFunction(lua_State* L, F f, std::string name = {})
        {
            using D = std::decay_t<F>;
            PushHolder(L, std::make_unique<FunctionHolder<D>>(std::move(f), std::move(name)), &KindOf<D>::tag);
            lua_pushcclosure(L, &Trampoline<D>, 1);
        }

        // An __eq that answers false when the operands fit none of its forms.
        struct Unlike
        {
            bool operator()(VariadicArgs) const { return false; }
        };
        template <class F> OverloadSet<F, Unlike> FalseWhenUnlike(F f) { return {{std::move(f), Unlike{}}}; }
        template <class... F> OverloadSet<F..., Unlike> FalseWhenUnlike(OverloadSet<F...> o)
        {
            return {std::tuple_cat(std::move(o.functions), std::tuple<Unlike>{})};
        }

        template <class T, class = void> struct IsCallable : std::false_type
        {
        };
        template <class T> struct IsCallable<T, std::enable_if_t<std::is_function_v<std::remove_pointer_t<T>>>> : std::true_type
        {
        };
        template <class T> struct IsCallable<T, std::void_t<decltype(&T::operator())>> : std::true_type
        {
        };
        template <class... F> struct IsCallable<OverloadSet<F...>> : std::true_type
        {
        };

        template <class V> constexpr bool PushesFunction =
            IsCallable<std::decay_t<V>>::value || std::is_member_function_pointer_v<std::decay_t<V>>;

        template <class V> void PushAny(lua_State* L, V&& v, std::string name = {})
        {
            if constexpr (PushesFunction<V>)
                PushFunction(L, std::forward<V>(v), std::move(name));
            else
                Push(L, std::forward<V>(v));
        }

        //--------------------------------------------------------------------------------
        // Argument forms as text, for the API reference (ApiRecord.h)

        template <class T, class = void> struct TypeName
        {
            static std::string Text() { return Stack<T>::Expected(); }
        };
        template <class P> std::string TypeText() { return TypeName<Raw<P>>::Text(); }
        template <> struct TypeName<void>
        {
            static std::string Text() { return {}; }
        };
        template <> struct TypeName<ThisState>
        {
            static std::string Text() { return {}; }
        };
        template <> struct TypeName<VariadicArgs>
        {
            static std::string Text() { return "..."; }
        };
        template <> struct TypeName<Value>
        {
            static std::string Text() { return "any"; }
        };
        template <> struct TypeName<Reference> : TypeName<Value>
        {
        };
        template <class T> struct TypeName<std::optional<T>>
        {
            static std::string Text() { return "[" + TypeText<T>() + "]"; }
        };
        template <class T> struct TypeName<std::shared_ptr<T>>
        {
            static std::string Text() { return TypeText<T>(); }
        };
        template <class T>
        struct TypeName<T*, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char> && !std::is_void_v<T>>>
        {
            static std::string Text() { return TypeText<T>(); }
        };
        template <class T> struct TypeName<std::vector<T>>
        {
            static std::string Text() { return "{" + TypeText<T>() + "}"; }
        };
        template <class V> struct TypeName<ContainerView<V>>
        {
            static std::string Text() { return "{" + TypeText<typename V::value_type>() + "}"; }
        };
        template <class R, class... A> struct TypeName<std::function<R(A...)>>
        {
            static std::string Text() { return "function"; }
        };
        template <class... T> struct TypeName<std::tuple<T...>>
        {
            static std::string Text()
            {
                std::string r;
                ((r += (r.empty() ? "" : ", ") + TypeText<T>()), ...);
                return r;
            }
        };

        // "(a, b) -> r" of a callable; skip: how many leading parameters are not written (the
        // object a method is called on).
        template <class F, int Skip> std::string FormText()
        {
            using Args = typename FunctionTraits<F>::Args;
            std::string args;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((I >= std::size_t(Skip) && !TypeText<std::tuple_element_t<I, Args>>().empty()
                      ? void(args += (args.empty() ? "" : ", ") + TypeText<std::tuple_element_t<I, Args>>())
                      : void()),
                 ...);
            }(std::make_index_sequence<std::tuple_size_v<Args>>());
            std::string result = TypeText<typename FunctionTraits<F>::Result>();
            return "(" + args + ")" + (result.empty() ? "" : " -> " + result);
        }
        template <class F, int Skip> struct Forms
        {
            static std::vector<ApiForm> List() { return {&FormText<F, Skip>}; }
        };
        template <class... F, int Skip> struct Forms<OverloadSet<F...>, Skip>
        {
            static std::vector<ApiForm> List() { return {&FormText<F, Skip>...}; }
        };
        // The type of a property's value: what its getter gives.
        template <class G> std::string ResultText() { return TypeText<typename FunctionTraits<G>::Result>(); }

        // Keeps an entry when L's state records its registrations.
        void RecordEntry(lua_State* L, ApiEntry entry);
        void RecordClass(lua_State* L, ApiClass entry);
        inline bool Recording(lua_State* L)
        {
            const StateRecord* rec = Record(L);
            return rec && rec->api;
        }

    }

    //------------------------------------------------------------------------------------
    // Globals

    template <class V> void SetGlobal(lua_State* L, const char* name, V&& value)
    {
        if (Detail::Recording(L)) [[unlikely]]
        {
            if constexpr (Detail::PushesFunction<V>)
                Detail::RecordEntry(L, {"", name, ApiKind::Function, Detail::Forms<std::decay_t<V>, 0>::List()});
            else
                Detail::RecordEntry(L, {"", name, ApiKind::Value, {}});
        }
        Detail::PushAny(L, std::forward<V>(value), name);
        lua_setglobal(L, name);
    }

    //------------------------------------------------------------------------------------
    // Values from C++

    template <class T> T Value::As() const
    {
        lua_State* L = State();
        if (!L) throw std::runtime_error("value of a closed Lua state");
        Push(L);
        if (!Stack<T>::Check(L, -1))
        {
            lua_pop(L, 1);
            throw std::runtime_error(std::string("value is not a ") + Stack<T>::Expected());
        }
        T r = Stack<T>::Get(L, -1);
        lua_pop(L, 1);
        return r;
    }
    template <class T> bool Value::Is() const
    {
        lua_State* L = State();
        if (!L) return false;
        Push(L);
        bool r = Stack<T>::Check(L, -1);
        lua_pop(L, 1);
        return r;
    }
    template <class T> Value Value::From(lua_State* L, T&& value)
    {
        Lua::Push(L, std::forward<T>(value));
        Value v(L, -1);
        lua_pop(L, 1);
        return v;
    }
    template <class T> T Table::Get(const std::string& key) const
    {
        lua_State* L = State();
        if (!L) throw std::runtime_error("table of a closed Lua state");
        if (Type() != LUA_TTABLE) return T();
        Push(L);
        lua_getfield(L, -1, key.c_str());
        T r = Stack<T>::Check(L, -1) ? T(Stack<T>::Get(L, -1)) : T();
        lua_pop(L, 2);
        return r;
    }
    template <class T> T Table::Get(long long index) const
    {
        lua_State* L = State();
        if (!L) throw std::runtime_error("table of a closed Lua state");
        if (Type() != LUA_TTABLE) return T();
        Push(L);
        lua_geti(L, -1, index);
        T r = Stack<T>::Check(L, -1) ? T(Stack<T>::Get(L, -1)) : T();
        lua_pop(L, 2);
        return r;
    }
    template <class T> void Table::Set(const std::string& key, T&& value)
    {
        lua_State* L = State();
        if (!L || Type() != LUA_TTABLE) return;
        Push(L);
        Detail::PushAny(L, std::forward<T>(value), key);
        lua_setfield(L, -2, key.c_str());
        lua_pop(L, 1);
    }
    template <class T> void Table::Set(long long index, T&& value)
    {
        lua_State* L = State();
        if (!L || Type() != LUA_TTABLE) return;
        Push(L);
        Detail::PushAny(L, std::forward<T>(value));
        lua_seti(L, -2, index);
        lua_pop(L, 1);
    }

    namespace Detail
    {
        CallResult ProtectedCall(lua_State* L, int nargs, int base);
    }
    template <class... A> CallResult Function::operator()(A&&... args) const
    {
        lua_State* L = State();
        if (!L) return CallResult{false, "function of a closed Lua state", 0};
        if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + 2)) return CallResult{false, "stack overflow", 0};
        int base = lua_gettop(L);
        lua_pushcfunction(L, &MessageHandler);
        Push(L);
        int n = 0;
        ((n += Lua::Push(L, std::forward<A>(args))), ...);
        CallResult r = Detail::ProtectedCall(L, n, base);
        lua_settop(L, base);
        return r;
    }
    template <class R, class... A> R Function::Call(A&&... args) const
    {
        lua_State* L = State();
        if (!L) throw std::runtime_error("function of a closed Lua state");
        if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + 2)) throw std::runtime_error("stack overflow");
        int base = lua_gettop(L);
        lua_pushcfunction(L, &MessageHandler);
        Push(L);
        int n = 0;
        ((n += Lua::Push(L, std::forward<A>(args))), ...);
        CallResult r = Detail::ProtectedCall(L, n, base);
        if (!r.ok)
        {
            lua_settop(L, base);
            throw std::runtime_error(r.error);
        }
        if constexpr (std::is_void_v<R>)
        {
            lua_settop(L, base);
        }
        else
        {
            int idx = base + 2; // after the handler
            R out = Stack<R>::Check(L, idx) ? R(Stack<R>::Get(L, idx)) : R();
            lua_settop(L, base);
            return out;
        }
    }
}
