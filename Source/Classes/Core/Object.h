// The root class of every engine object: shared ownership, script fields and hooks.
#pragma once
#include <map>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Scripting/Binding/Value.h"

namespace Korvelund
{
    class Object;
    class String;
    class WString;

    // Hook ids; the world uses further values of its own.
    enum HookID : int
    {
        HOOK_NONE = 0,
        HOOK_RENDER = 1,
        HOOK_UPDATE = 2,
    };

    using HookCallback = void (*)(std::shared_ptr<Object> source, std::shared_ptr<Object> extra);

    // One script field. Numbers and booleans keep a copy of their value beside the reference,
    // so that native code can compare them without entering Lua.
    struct ObjectField
    {
        std::size_t hash = 0;
        // LUA_TNIL, LUA_TBOOLEAN or LUA_TNUMBER when known here; -1 for every other type.
        signed char type = 0;
        bool isinteger = false;
        union
        {
            double number;
            long long integer = 0;
        };
        std::string name;
        Lua::Value value;
    };

    // The script fields of one object, in one block (Core/Object.cpp).
    struct ObjectFields;
    struct ObjectFieldsDeleter
    {
        void operator()(ObjectFields* fields) const;
    };

    struct Hook
    {
        HookCallback callback = nullptr;
        Lua::Function luafunction;
        Lua::Value luaextra;
        std::weak_ptr<Object> extra;
        bool hasextra = false;
    };

    class Object : public std::enable_shared_from_this<Object>
    {
    public:
        // Inline: every WString is an Object, and text is made and dropped on hot paths.
        Object() = default;
        // A copy carries no fields, no hooks and no self reference.
        Object(const Object&) : std::enable_shared_from_this<Object>() {}
        Object(Object&&) noexcept : std::enable_shared_from_this<Object>() {}
        Object& operator=(const Object&) { return *this; }
        Object& operator=(Object&&) noexcept { return *this; }

        virtual void SetField(std::string name, Lua::Value value);
        virtual Lua::Value GetField(std::string name);
        virtual void RemoveField(const std::string& name);
        virtual Lua::Table debug(Lua::ThisState ts) const;
        virtual ~Object() = default;
        virtual void AddHook(HookID id, HookCallback callback, std::shared_ptr<Object> extra = nullptr);
        virtual void CallHooks(HookID id, std::shared_ptr<Object> source = nullptr);

        Lua::Value GetField(const WString& name);
        void SetField(const WString& name, Lua::Value value);
        void AddHook(HookID id, Lua::Function function);
        void AddHook(HookID id, Lua::Function function, Lua::Value extra);

        // The number of fields, nil-valued and hidden ones included.
        int CountFields() const;
        // The stored field itself (no new reference), null when there is none; valid until the
        // fields change.
        const Lua::Value* FindField(const std::string& name) const;
        // The same by a name's FieldHash, with the value's native copy.
        const ObjectField* FindField(std::string_view name, std::size_t hash) const;
        static std::size_t FieldHash(std::string_view name) { return std::hash<std::string_view>()(name); }
        // A copy of every field as (name, value), in the order they were first set (copies share the values).
        std::vector<std::pair<std::string, Lua::Value>> GetFields() const;

        std::shared_ptr<Object> SharedFromThis();
        template <class T> std::shared_ptr<T> As() { return std::dynamic_pointer_cast<T>(SharedFromThis()); }

        // "0x" and the object's address in lower-case hexadecimal.
        String GetAddress() const;

        static void BindClass(lua_State* L);

    private:
        ObjectField* FindMutableField(std::string_view name, std::size_t hash);
        std::unique_ptr<ObjectFields, ObjectFieldsDeleter> fields;
        std::unique_ptr<std::map<HookID, std::vector<Hook>>> hooks;
    };
}
