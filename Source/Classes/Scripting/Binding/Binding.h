// The Lua binding layer: usertypes, functions, overloads, properties and value conversion.
// Include only in .cpp files: it pulls in the Lua headers. See README.md beside it.
#pragma once
#include <lua.hpp>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Core/String.h"
#include "Core/WString.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund::Lua
{
    // The text of the error raised when no overload accepts the arguments.
    inline constexpr const char* NoMatchingOverload =
        "sol: no matching function call takes this number of arguments and the specified types";

    template <class... B> struct Bases
    {
    };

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

    template <class... F> struct OverloadSet
    {
        std::tuple<F...> functions;
    };
    template <class... F> OverloadSet<std::decay_t<F>...> Overload(F&&... f)
    {
        return {std::tuple<std::decay_t<F>...>(std::forward<F>(f)...)};
    }

    //------------------------------------------------------------------------------------
    // States

    struct HolderBase
    {
        virtual ~HolderBase() = default;
        const void* kind = nullptr; // what the holder is (checked before every use)
    };

    // The userdata headers that bound calls running now hold references into, outermost call
    // first. The collector does not destroy these.
    struct PinStack
    {
        std::unique_ptr<const void*[]> items; // items[0 .. count)
        std::size_t count = 0;
        std::size_t capacity = 0;
        void Push(const void* h)
        {
            if (count == capacity) [[unlikely]]
                Grow();
            items[count++] = h;
        }
        void Grow();
    };

    struct ClassState
    {
        int members = LUA_NOREF;       // name -> function or property entry
        int classTable = LUA_NOREF;    // the global class table
        int metatable = LUA_NOREF;
        int intIndex = LUA_NOREF;      // closures, or LUA_NOREF
        int intNewIndex = LUA_NOREF;
        int fallbackIndex = LUA_NOREF;
        int fallbackNewIndex = LUA_NOREF;
        const char* name = "";
        bool needsGc = true;     // the metatable has __gc
        bool identityEq = false; // the metatable's __eq compares identities
    };

    // The layer's userdata headers whose C++ object is alive (pushed and not yet destroyed), by
    // slot; a userdata keeps its slot number in the last bytes of its memory. The state's
    // allocator tells a freed holder from any other block by it: the bytes of a block alone
    // can be a script's forged string, so a slot counts only when it holds that very header.
    class LiveHolders
    {
    public:
        std::uint32_t Insert(const void* p)
        {
            if (free != NoSlot)
            {
                const std::uint32_t i = free;
                free = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(slots[i]) >> 1);
                slots[i] = p;
                return i;
            }
            slots.push_back(p);
            return static_cast<std::uint32_t>(slots.size() - 1);
        }
        // Gives whether slot i held p (then it is free).
        bool Erase(std::uint32_t i, const void* p)
        {
            if (i >= slots.size() || slots[i] != p) return false;
            // A free slot holds the next free one, tagged odd (headers are aligned).
            slots[i] = reinterpret_cast<const void*>((static_cast<std::uintptr_t>(free) << 1) | 1);
            free = i;
            return true;
        }

    private:
        static constexpr std::uint32_t NoSlot = 0xffffffffu;
        std::vector<const void*> slots;
        std::uint32_t free = NoSlot;
    };

    struct StateRecord
    {
        lua_State* main = nullptr;
        std::atomic<bool> open{true};
        std::thread::id owner;
        std::mutex pendingMutex;
        std::vector<int> pending;
        std::atomic<bool> hasPending{false};
        std::vector<std::unique_ptr<ClassState>> classes; // by type index
        // Bound functions and properties; closures and member tables name them by their
        // position plus one, as a light userdata.
        std::vector<std::unique_ptr<HolderBase>> holders;
        // The thread of the innermost bound call running now (null outside bound calls):
        // C++ calls back into Lua on it.
        std::atomic<lua_State*> caller{nullptr};
        PinStack pins;
        LiveHolders live;
        // Where Lua puts a userdata's memory in its block, and the least block that holds a header.
        std::size_t payloadOffset = 0;
        std::size_t holderBlockMin = SIZE_MAX;
        // Blocks that Lua freed while they held a live object (a finalizer that failed, or an
        // object made while the state closed), linked through their first word. Their objects
        // are destroyed by the next finalizer, Poll or Close, never inside the allocator.
        void* doomed = nullptr;
    };

    // A new state with the standard libraries and the binding layer's record.
    lua_State* Open();
    // Closes a state made by Open: references still held become inert.
    void Close(lua_State* L);
    // Releases references dropped on other threads and destroys the objects of userdata that
    // Lua freed without their finalizer; call on the state's own thread.
    void Poll(lua_State* L);

    // Owns a state made by Open.
    class State
    {
    public:
        State() : L(Open()) {}
        ~State() { Close(L); }
        State(const State&) = delete;
        State& operator=(const State&) = delete;
        operator lua_State*() const { return L; }
        lua_State* get() const { return L; }

    private:
        lua_State* L;
    };

    // The binding record of L's state (every thread of a state shares it), or null.
    inline StateRecord* Record(lua_State* L)
    {
        auto* slot = *static_cast<std::shared_ptr<StateRecord>**>(lua_getextraspace(L));
        return slot ? slot->get() : nullptr;
    }
    const std::shared_ptr<StateRecord>& SharedRecord(lua_State* L);
    // A position scripts count from 1, counted from 0; the int minimum stays out of range
    // instead of wrapping round to the int maximum.
    constexpr int FromOneBased(int n) { return n == std::numeric_limits<int>::min() ? n : n - 1; }
    // The thread C++ calls back into Lua on: that of the innermost bound call running now, else
    // the state's main thread (L itself when it has no record).
    inline lua_State* CallingThread(const StateRecord* rec)
    {
        lua_State* c = rec->caller.load(std::memory_order_relaxed);
        return c ? c : rec->main;
    }
    inline lua_State* CallingThread(lua_State* L)
    {
        const StateRecord* rec = Record(L);
        return rec ? CallingThread(rec) : L;
    }

    // The default message handler: the message followed by a traceback.
    int MessageHandler(lua_State* L);
    // Runs a chunk in protected mode with the message handler; returns the error text or nothing.
    std::optional<std::string> DoString(lua_State* L, const std::string& code, const std::string& chunkname = "=chunk");
    std::optional<std::string> DoFile(lua_State* L, const std::string& path);

    namespace Detail
    {
        // The userdata header's state: live, released (gone for scripts, its object destroyed
        // later by the collector) or destroyed.
        inline constexpr std::uint32_t UdMagic = 0x4b564c55u;
        inline constexpr std::uint32_t UdReleasedMagic = 0x4b564c52u;
        inline constexpr std::uint32_t UdDeadMagic = 0x4b564c44u;
        enum class HolderKind : std::uint8_t
        {
            Value,
            Shared
        };

        struct TypeInfo;
        struct Ancestor
        {
            const TypeInfo* type = nullptr;
            std::array<void* (*)(void*), 6> steps{};
            int count = 0;
        };
        struct TypeInfo
        {
            const char* name = nullptr;
            int index = 0;
            std::vector<Ancestor> ancestors;
            void (*destroyValue)(void*) = nullptr;
            bool registeredBases = false;
        };

        struct UdHeader
        {
            std::uint32_t magic;
            HolderKind holder;
            std::uint8_t tracked; // 1: in the state's live holders (an object to destroy)
            const TypeInfo* type;
            void* ptr;
            const void* identity;
        };
        inline constexpr std::size_t StorageOffset = (sizeof(UdHeader) + 15) & ~std::size_t(15);

        int NextTypeIndex();
        template <class T> constexpr void (*DestroyerOf())(void*)
        {
            if constexpr (std::is_trivially_destructible_v<T>)
                return nullptr;
            else
                return [](void* p) { static_cast<T*>(p)->~T(); };
        }
        // The type's record, constant-initialized so that type checks compare its address
        // without a guard; its index is given on first use of TypeOf.
        template <class T> struct TypeSlot
        {
            static inline TypeInfo info{nullptr, 0, {}, DestroyerOf<T>(), false};
        };
        template <class T> TypeInfo& TypeOf()
        {
            static const bool indexed = [] {
                TypeSlot<T>::info.index = NextTypeIndex();
                return true;
            }();
            (void)indexed;
            return TypeSlot<T>::info;
        }
        const TypeInfo* FindDynamic(const std::type_info& t);
        void RegisterDynamic(const std::type_info& t, const TypeInfo* info);

        // The metatable of a type in L's state, made bare (name and __gc) when never registered.
        void PushMetatable(lua_State* L, const TypeInfo& info);
        ClassState* FindClass(lua_State* L, const TypeInfo& info);

        template <class T, class = void> struct HasWeakFromThis : std::false_type
        {
        };
        template <class T>
        struct HasWeakFromThis<T, std::void_t<decltype(std::declval<T&>().weak_from_this())>> : std::true_type
        {
        };

        // Userdata of trivially destructible value types carry no finalizer, which keeps
        // the collector's work for them as small as for plain userdata.
        template <class T>
        constexpr bool NeedsGc = !std::is_trivially_destructible_v<T> || HasWeakFromThis<T>::value || std::is_polymorphic_v<T>;

        // The header of one of the layer's userdata, live, released or destroyed. Only a full
        // userdata has both an address and a length (a light one has length 0).
        inline UdHeader* AnyHeader(lua_State* L, int idx)
        {
            auto* h = static_cast<UdHeader*>(lua_touserdata(L, idx));
            if (!h || lua_rawlen(L, idx) < sizeof(UdHeader)) return nullptr;
            return h->magic == UdMagic || h->magic == UdReleasedMagic || h->magic == UdDeadMagic ? h : nullptr;
        }
        // The header of a live userdata of the layer, or null.
        inline UdHeader* ToHeader(lua_State* L, int idx)
        {
            auto* h = static_cast<UdHeader*>(lua_touserdata(L, idx));
            if (!h || lua_rawlen(L, idx) < sizeof(UdHeader)) return nullptr;
            return h->magic == UdMagic ? h : nullptr;
        }

        // The length of a bound call (or of a getter, setter or finalizer): records the calling
        // thread and releases the call's pins at its end, also when an error unwinds it.
        class CallScope
        {
        public:
            explicit CallScope(lua_State* L) : CallScope(L, Record(L)) {}
            CallScope(lua_State* L, StateRecord* r) : rec(r)
            {
                if (!rec) return;
                mark = rec->pins.count;
                outer = rec->caller.load(std::memory_order_relaxed);
                rec->caller.store(L, std::memory_order_relaxed);
            }
            ~CallScope()
            {
                if (!rec) return;
                rec->pins.count = mark;
                rec->caller.store(outer, std::memory_order_relaxed);
            }
            CallScope(const CallScope&) = delete;
            CallScope& operator=(const CallScope&) = delete;

        private:
            StateRecord* rec;
            std::size_t mark = 0;
            lua_State* outer = nullptr;
        };

        // Keeps the userdata's object from the collector until the running bound call ends.
        inline void Pin(lua_State* L, const UdHeader* h)
        {
            if (StateRecord* rec = Record(L)) rec->pins.Push(h);
        }

        // The holder that a light userdata of the layer names, when it is of that kind; null
        // for any other value (scripts can move these values around through the debug library).
        inline HolderBase* HolderAt(const StateRecord* rec, const void* p, const void* kind)
        {
            const std::uintptr_t i = reinterpret_cast<std::uintptr_t>(p) - 1; // 0 (not a userdata) wraps
            if (!rec || i >= rec->holders.size()) return nullptr;
            HolderBase* h = rec->holders[i].get();
            return h->kind == kind ? h : nullptr;
        }
        inline void* Storage(UdHeader* h) { return reinterpret_cast<char*>(h) + StorageOffset; }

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
                if constexpr (NeedsGc<U>) Pin(L, h);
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
            void* mem = lua_newuserdatauv(L, len, 0);
            auto* h = new (mem) UdHeader{0, HolderKind::Value, 0, &TypeOf<U>(), nullptr, nullptr};
            U* obj = new (Storage(h)) U(std::forward<A>(args)...);
            h->ptr = obj;
            h->identity = obj;
            h->magic = UdMagic;
            if constexpr (track) Track(L, h, len);
            PushMetatable(L, TypeOf<U>());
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
        static bool Check(lua_State* L, int i) { return lua_type(L, i) == LUA_TTABLE; }
        static std::vector<T> Get(lua_State* L, int i)
        {
            std::vector<T> out;
            lua_Integer n = luaL_len(L, i);
            out.reserve(static_cast<size_t>(n));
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
            explicit FunctionHolder(F fn) : f(std::move(fn)) {}
            F f;
        };

        template <class F> struct Caller
        {
            static int Run(lua_State* L, F& f) { return BinderOf<F>::CallChecked(L, f, 1); }
        };
        template <class... F> struct Caller<OverloadSet<F...>>
        {
            static int Run(lua_State* L, OverloadSet<F...>& o)
            {
                int nargs = lua_gettop(L);
                int result = -1;
                TryEach(L, o, nargs, result, std::index_sequence_for<F...>());
                if (result < 0) RaiseText(L, NoMatchingOverload);
                return result;
            }
            template <std::size_t... I>
            static void TryEach(lua_State* L, OverloadSet<F...>& o, int nargs, int& result, std::index_sequence<I...>)
            {
                (void)((BinderOf<std::tuple_element_t<I, std::tuple<F...>>>::Match(L, 1, nargs)
                            ? (result = BinderOf<std::tuple_element_t<I, std::tuple<F...>>>::Call(
                                   L, std::get<I>(o.functions), 1),
                               true)
                            : false) ||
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
                return Caller<F>::Run(L, static_cast<FunctionHolder<F>*>(h)->f);
            }
            catch (const std::exception& e)
            {
                lua_pushstring(L, e.what());
            }
            return lua_error(L);
        }

        // Keeps a holder of the given kind for the state's life; pushes the light userdata naming it.
        void PushHolder(lua_State* L, std::unique_ptr<HolderBase> h, const void* kind);

        // Pushes a C closure that calls f.
        template <class F> void PushFunction(lua_State* L, F f)
        {
            using D = std::decay_t<F>;
            PushHolder(L, std::make_unique<FunctionHolder<D>>(std::move(f)), &KindOf<D>::tag);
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

        template <class V> void PushAny(lua_State* L, V&& v)
        {
            using D = std::decay_t<V>;
            if constexpr (IsCallable<D>::value || std::is_member_function_pointer_v<D>)
                PushFunction(L, std::forward<V>(v));
            else
                Push(L, std::forward<V>(v));
        }

        // Properties: holders of this kind, named in a class's member table.
        inline constexpr char PropertyKind = 0;
        struct PropertyEntry : HolderBase
        {
            int (*get)(lua_State*, PropertyEntry*) = nullptr;
            int (*set)(lua_State*, PropertyEntry*) = nullptr;
            const char* name = "";
        };
        template <class G, class S> struct PropertyImpl : PropertyEntry
        {
            PropertyImpl(G g, S s) : getter(std::move(g)), setter(std::move(s)) {}
            G getter;
            S setter;
        };

        int IndexDispatch(lua_State* L);
        int NewIndexDispatch(lua_State* L);
        int GcUserdata(lua_State* L);
        // Destroys the object a userdata holds and marks its header destroyed.
        void DestroyHeld(UdHeader* h);
        int IdentityEq(lua_State* L);
        // Makes the metatable, member table and class table of a type.
        ClassState* CreateClass(lua_State* L, TypeInfo& info, const char* name, bool identityEq, bool needsGc);
        // Copies a base's members, metamethods and handlers into a derived class.
        void InheritClass(lua_State* L, ClassState* derived, const ClassState* base);
        void AddAncestor(TypeInfo& derived, const TypeInfo& base, void* (*cast)(void*));
        void SetMember(lua_State* L, ClassState* cls, const char* name, bool alsoInClassTable);
        void SetClassTableEntry(lua_State* L, ClassState* cls, const char* name);
        void SetMetaEntry(lua_State* L, ClassState* cls, const char* name);
        void SetHandler(lua_State* L, int& slot);

        template <class T> struct ValueSetter
        {
            // Numbers assigned to numeric fields: anything else is "not a numeric type".
            static bool Check(lua_State* L, int i)
            {
                if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>)
                {
                    if (lua_type(L, i) != LUA_TNUMBER) RaiseText(L, "not a numeric type");
                    return true;
                }
                else
                    return Stack<T>::Check(L, i);
            }
        };
    }

    //------------------------------------------------------------------------------------
    // Globals

    template <class V> void SetGlobal(lua_State* L, const char* name, V&& value)
    {
        Detail::PushAny(L, std::forward<V>(value));
        lua_setglobal(L, name);
    }

    //------------------------------------------------------------------------------------
    // Usertypes

    template <class T> class Class
    {
    public:
        template <class... B> Class(lua_State* L, const char* name, Bases<B...> = {}) : L(L)
        {
            Detail::TypeInfo& info = Detail::TypeOf<T>();
            if (!info.name) info.name = name;
            if constexpr (std::is_polymorphic_v<T>) Detail::RegisterDynamic(typeid(T), &info);
            if (!info.registeredBases)
            {
                (Detail::AddAncestor(info, Detail::TypeOf<B>(),
                                     [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); }),
                 ...);
                info.registeredBases = true;
            }
            cls = Detail::CreateClass(L, info, name, Detail::HasWeakFromThis<T>::value, Detail::NeedsGc<T>);
            (Detail::InheritClass(L, cls, Detail::FindClass(L, Detail::TypeOf<B>())), ...);
        }

        // "new" in the class table, constructing from the given argument types.
        template <class... A> Class& Constructor()
        {
            if constexpr (Detail::HasWeakFromThis<T>::value)
                return Constructors([](A... args) { return std::make_shared<T>(std::forward<A>(args)...); });
            else
                return Constructors([](A... args) { return T(std::forward<A>(args)...); });
        }
        // "new" in the class table, bound to the given function or overload set.
        template <class F> Class& Constructors(F f)
        {
            Detail::PushFunction(L, std::move(f));
            Detail::SetClassTableEntry(L, cls, "new");
            return *this;
        }

        template <class F> Class& Method(const char* name, F f)
        {
            Detail::PushFunction(L, std::move(f));
            Detail::SetMember(L, cls, name, true);
            return *this;
        }

        // A function of the class table only (not reachable through values).
        template <class F> Class& Static(const char* name, F f)
        {
            Detail::PushFunction(L, std::move(f));
            Detail::SetClassTableEntry(L, cls, name);
            return *this;
        }

        // A constant of the class table.
        template <class V> Class& Constant(const char* name, V v)
        {
            Push(L, v);
            Detail::SetClassTableEntry(L, cls, name);
            return *this;
        }

        // A data member (read-write) or a getter (read-only).
        template <class G> Class& Property(const char* name, G g)
        {
            if constexpr (std::is_member_object_pointer_v<G>)
            {
                using M = Detail::Raw<decltype(std::declval<T&>().*g)>;
                return Property(
                    name, [g](T& self) -> const M& { return self.*g; }, [g](T& self, const M& v) { self.*g = v; });
            }
            else
                return AddProperty(name, std::move(g), nullptr);
        }
        template <class G, class S> Class& Property(const char* name, G g, S s)
        {
            return AddProperty(name, std::move(g), std::move(s));
        }
        template <class G> Class& ReadOnly(const char* name, G g) { return AddProperty(name, std::move(g), nullptr); }

        // A metamethod ("__eq", "__add", "__tostring" ...). "__index" and "__newindex" set the
        // handlers for names the class does not bind.
        template <class F> Class& Meta(const char* name, F f)
        {
            if (std::strcmp(name, "__index") == 0) return Fallback(std::move(f), nullptr);
            if (std::strcmp(name, "__eq") == 0)
            {
                // Lua asks __eq of any two userdata: an unlike operand is simply not equal.
                Detail::PushFunction(L, Detail::FalseWhenUnlike(std::move(f)));
                Detail::SetMetaEntry(L, cls, name);
                return *this;
            }
            if (std::strcmp(name, "__newindex") == 0)
            {
                Detail::PushFunction(L, std::move(f));
                Detail::SetHandler(L, cls->fallbackNewIndex);
                return *this;
            }
            Detail::PushFunction(L, std::move(f));
            Detail::SetMetaEntry(L, cls, name);
            return *this;
        }

        // Integer keys: reads call get(self, key), writes call set(self, key, value).
        template <class F> Class& Index(F f)
        {
            Detail::PushFunction(L, std::move(f));
            Detail::SetHandler(L, cls->intIndex);
            return *this;
        }
        template <class F> Class& NewIndex(F f)
        {
            Detail::PushFunction(L, std::move(f));
            Detail::SetHandler(L, cls->intNewIndex);
            return *this;
        }

        // Keys the class does not bind: get(self, key) and set(self, key, value).
        template <class G, class S> Class& Fallback(G get, S set)
        {
            if constexpr (!std::is_null_pointer_v<G>)
            {
                Detail::PushFunction(L, std::move(get));
                Detail::SetHandler(L, cls->fallbackIndex);
            }
            if constexpr (!std::is_null_pointer_v<S>)
            {
                Detail::PushFunction(L, std::move(set));
                Detail::SetHandler(L, cls->fallbackNewIndex);
            }
            return *this;
        }

        lua_State* State() const { return L; }

    private:
        template <class G, class S> Class& AddProperty(const char* name, G g, S s)
        {
            using Impl = Detail::PropertyImpl<G, S>;
            auto impl = std::make_unique<Impl>(std::move(g), std::move(s));
            impl->name = name;
            impl->get = [](lua_State* L, Detail::PropertyEntry* e) -> int {
                auto* p = static_cast<Impl*>(e);
                return Detail::BinderOf<G>::CallChecked(L, p->getter, 1);
            };
            if constexpr (!std::is_null_pointer_v<S>)
            {
                impl->set = [](lua_State* L, Detail::PropertyEntry* e) -> int {
                    auto* p = static_cast<Impl*>(e);
                    using Args = typename Detail::FunctionTraits<S>::Args;
                    static_assert(std::tuple_size_v<Args> == 2, "a setter takes the object and the value");
                    using V = Detail::Raw<std::tuple_element_t<1, Args>>;
                    Detail::ValueSetter<V>::Check(L, 3);
                    lua_remove(L, 2); // (self, key, value) -> (self, value)
                    return Detail::BinderOf<S>::CallChecked(L, p->setter, 1);
                };
            }
            Detail::PushHolder(L, std::move(impl), &Detail::PropertyKind);
            Detail::SetMember(L, cls, name, false);
            return *this;
        }

        lua_State* L;
        ClassState* cls;
    };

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
        Detail::PushAny(L, std::forward<T>(value));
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
