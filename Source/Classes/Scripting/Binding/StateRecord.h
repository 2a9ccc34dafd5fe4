// The binding layer's records: the state record (classes, holders, pins, live userdata), the
// owning State, the layout of the layer's userdata and the type records, and the scope of a
// bound call. Part of Binding.h; include that.
#pragma once
#include <lua.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Scripting/Binding/Value.h"

namespace Korvelund::Lua
{
    struct ApiRecord;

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
        // Entries put in members and classTable (overwrites counted too): a derived class's
        // tables are made this large at once.
        int memberCount = 0;
        int classCount = 0;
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
        // Blocks of destroyed objects kept for the next userdata of their size (the common case:
        // one event per listener call, freed by the collector in batches); one size at a time.
        static constexpr int MaxSpareBlocks = 1024;
        void* spare[MaxSpareBlocks] = {};
        int sparecount = 0;
        std::size_t sparesize = 0;
        // Where registrations are recorded (ApiRecord.h), or null (the usual case).
        ApiRecord* api = nullptr;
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
        void PushMetatableSlow(lua_State* L, const TypeInfo& info);
        inline void PushMetatable(lua_State* L, const TypeInfo& info)
        {
            // The common case, a registered class whose registry slot still holds a table, inline.
            if (const StateRecord* rec = Record(L); rec && static_cast<std::size_t>(info.index) < rec->classes.size())
                if (const ClassState* cls = rec->classes[static_cast<std::size_t>(info.index)].get();
                    cls && cls->metatable > 0)
                {
                    if (lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable) == LUA_TTABLE) return;
                    lua_pop(L, 1);
                }
            PushMetatableSlow(L, info);
        }
        ClassState* FindClass(lua_State* L, const TypeInfo& info);

        template <class T, class = void> struct HasWeakFromThis : std::false_type
        {
        };
        template <class T>
        struct HasWeakFromThis<T, std::void_t<decltype(std::declval<T&>().weak_from_this())>> : std::true_type
        {
        };

        // A value type that declares `using LuaDestroyAfterCollection = void;` lets its destructor
        // wait until the collector has freed its userdata: the allocator keeps the block, and the
        // object is destroyed by the next Poll, finalizer or push of such a value. Its userdata
        // carry no finalizer (unless the state could not find where Lua puts a userdata's memory).
        template <class T>
        constexpr bool DestroyAfterCollection = requires { typename T::LuaDestroyAfterCollection; } &&
                                                !HasWeakFromThis<T>::value && !std::is_polymorphic_v<T>;

        // Userdata of trivially destructible value types carry no finalizer, which keeps
        // the collector's work for them as small as for plain userdata.
        template <class T>
        constexpr bool NeedsGc = (!std::is_trivially_destructible_v<T> || HasWeakFromThis<T>::value ||
                                  std::is_polymorphic_v<T>) && !DestroyAfterCollection<T>;

        // Whether the state's allocator tells the layer's blocks (DestroyAfterCollection relies on it).
        bool KnowsHolderBlocks(lua_State* L);
        // Destroys the objects of blocks the collector freed; on the state's own thread, outside
        // the allocator.
        void ReleaseCollected(StateRecord* rec);
        inline void ReleaseCollected(lua_State* L)
        {
            StateRecord* rec = Record(L);
            if (rec && rec->doomed) [[unlikely]]
                ReleaseCollected(rec);
        }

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
    }
}
