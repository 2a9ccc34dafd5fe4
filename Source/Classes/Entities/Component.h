// Behaviour attached to an entity: native components, C callback records and Lua tables.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Object.h"
#include "Core/Table.h"
#include "Core/WString.h"
#include "Math/Vec3.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund
{
    class Entity;
    class Stream;

    class Component : public Object
    {
    public:
        WString name;
        // The entity that holds the component; cleared when the entity lets it go or dies.
        std::weak_ptr<Entity> entity;
        bool enabled = true;

        virtual void Start() {}
        virtual void Update() {}
        // False when the component has no collision handler.
        virtual bool Collide(const std::shared_ptr<Entity>& other, const Vec3& position, const Vec3& normal, float speed);
        // False consumes the event.
        virtual bool ProcessEvent(const Lua::Value& event);
        virtual bool GetEnabled() { return enabled; }
        virtual void Enable() { enabled = true; }
        virtual void Disable() { enabled = false; }
        // A new component of the same class and settings, or null.
        virtual std::shared_ptr<Component> Copy() { return nullptr; }
        // Writes the component's saved data into the table; false fails the entity's save.
        virtual bool Save(lumetra::table& table, Stream* side, int flags);
        virtual bool Load(const lumetra::table& table, Stream* side, int flags);
        // Called after every change of the owner's transform.
        virtual void TransformChanged() {}

        std::shared_ptr<Entity> GetEntity() const { return entity.lock(); }
    };

    // The record a C component calls; each pointer may be null (skipped).
    struct ComponentCallbacks
    {
        void (*start)(void* userdata) = nullptr;
        void (*update)(void* userdata) = nullptr;
        // (userdata, other entity, position xyz, normal xyz, speed)
        void (*collide)(void* userdata, Entity* other, const float* position, const float* normal, float speed) = nullptr;
        // Nonzero passes the event on.
        int (*processevent)(void* userdata, int id) = nullptr;
        // Nonzero is enabled.
        int (*getenabled)(void* userdata) = nullptr;
        void (*enable)(void* userdata, int enable) = nullptr;
        // The user pointer of a copy, or null for none.
        void* (*copy)(void* userdata) = nullptr;
    };

    class CComponent : public Component
    {
    public:
        CComponent(const ComponentCallbacks& callbacks, void* userdata) : callbacks(callbacks), userdata(userdata) {}
        ComponentCallbacks callbacks;
        void* userdata = nullptr;

        void Start() override;
        void Update() override;
        bool Collide(const std::shared_ptr<Entity>& other, const Vec3& position, const Vec3& normal, float speed) override;
        bool ProcessEvent(const Lua::Value& event) override;
        bool GetEnabled() override;
        void Enable() override;
        void Disable() override;
        std::shared_ptr<Component> Copy() override;
    };

    // Forwards each call to the same-named function of its table, with the table as self.
    class LuaComponent : public Component
    {
    public:
        Lua::Table table;
        WString path;

        void Start() override;
        void Update() override;
        bool Collide(const std::shared_ptr<Entity>& other, const Vec3& position, const Vec3& normal, float speed) override;
        bool ProcessEvent(const Lua::Value& event) override;
        bool GetEnabled() override;
        void Enable() override;
        void Disable() override;
        // The same script path and name with a table of its own holding the same entries.
        std::shared_ptr<Component> Copy() override;

    private:
        // Calls table[name](table, args...); false when there is no such function or it failed.
        bool Forward(const char* name, std::vector<Lua::Value> arguments, std::vector<Lua::Value>& results);
    };

    // An input connected to an output of an entity.
    struct ComponentConnection
    {
        std::weak_ptr<Object> target;
        WString input;
        // A native input, called instead of the target's Lua function when set.
        std::function<void(const std::shared_ptr<Object>& source, const std::shared_ptr<Object>& target)> function;
        Lua::Value luatarget;
        Lua::Value luafunction;
    };
}
