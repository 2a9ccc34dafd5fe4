// Lua values held from C++: registry references into a Lua state.
// This header is light (no Lua headers); the templates that convert values live in Binding.h.
#pragma once
#include <memory>
#include <string>

struct lua_State;

namespace Korvelund::Lua
{
    struct StateRecord;

    // A registry reference to one Lua value. Copying makes a new reference; the
    // reference is released when the holder dies: at once on the state's own thread,
    // through a queue that the state's thread drains when released elsewhere, and never
    // after the state has been closed.
    class Reference
    {
    public:
        Reference() = default;
        // References the value at the stack index of L (any thread of the state).
        Reference(lua_State* L, int index);
        Reference(const Reference& other);
        Reference(Reference&& other) noexcept;
        Reference& operator=(const Reference& other);
        Reference& operator=(Reference&& other) noexcept;
        ~Reference();

        // True when a value (possibly nil) is held and its state is still open.
        bool Valid() const;
        // True when nothing is held, the value is nil or the state is closed.
        bool IsNil() const;
        // The Lua type of the value (LUA_TNIL when empty or closed).
        int Type() const;
        // Pushes the value on L, or nil when empty or closed.
        void Push(lua_State* L) const;
        // The main thread of the state the value lives in, or null.
        lua_State* State() const;
        void Reset();

    protected:
        std::shared_ptr<StateRecord> record;
        int ref = -2; // LUA_NOREF
    };

    // Any Lua value.
    class Value : public Reference
    {
    public:
        using Reference::Reference;
        Value() = default;
        Value(const Reference& r) : Reference(r) {}

        // Conversions and construction from C++ values (Binding.h).
        template <class T> T As() const;
        template <class T> bool Is() const;
        template <class T> static Value From(lua_State* L, T&& value);
    };

    // A Lua table.
    class Table : public Value
    {
    public:
        using Value::Value;
        Table() = default;
        // A new empty table in the state of L.
        explicit Table(lua_State* L);

        template <class T> T Get(const std::string& key) const;
        template <class T> T Get(long long index) const;
        template <class T> void Set(const std::string& key, T&& value);
        template <class T> void Set(long long index, T&& value);
        // The border of the table (#t).
        long long Length() const;
    };

    // The outcome of a protected call.
    struct CallResult
    {
        bool ok = true;
        std::string error; // message and traceback when the call failed
        int results = 0;   // results left by the call (dropped by the caller)
    };

    // A Lua function called in protected mode with the default message handler
    // (error message followed by a traceback; nothing is printed).
    class Function : public Value
    {
    public:
        using Value::Value;
        Function() = default;
        Function(const Value& v) : Value(v) {}

        // Calls with the given C++ arguments, dropping the results.
        template <class... A> CallResult operator()(A&&... args) const;
        // Calls and returns the first result converted to R; throws on a Lua error.
        template <class R, class... A> R Call(A&&... args) const;
    };

    // Stands for the calling Lua state in a bound function's parameters; it takes no argument.
    struct ThisState
    {
        lua_State* L = nullptr;
        operator lua_State*() const { return L; }
    };

    // Lua nil as a C++ value.
    struct NilType
    {
    };
    inline constexpr NilType Nil{};
}
