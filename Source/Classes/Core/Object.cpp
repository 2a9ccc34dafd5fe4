/*
 * Stores an object's named fields and its hooks, both allocated on first use. The fields lie in
 * one block in insertion order; lookups by name go through FindMutableField, which scans the block
 * or, when there are many fields, asks a hash index of positions. Each field carries its name's
 * hash and a native copy of simple values, so a value must be stored together with a call to
 * Describe, as SetField does. CallHooks runs the native and Lua hooks of one id in the order they
 * were added.
 */
#include "Core/Object.h"

#include <cstring>
#include <new>

#include "Core/Slab.h"
#include "Core/String.h"
#include "Core/WString.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"

namespace Korvelund
{
    // A header, then the fields in the order they were first set: one allocation, so that a
    // lookup touches the object's block and nothing else.
    struct ObjectFields
    {
        // Only the first count fields are constructed; the slots from there to capacity are raw
        // memory.
        std::uint32_t count = 0;
        std::uint32_t capacity = 0;
        // Hash to position, once there are many fields.
        std::unique_ptr<std::unordered_multimap<std::size_t, std::uint32_t>> index;

        // The fields start directly behind the header, so a block must be allocated with room for
        // both.
        ObjectField* begin() { return reinterpret_cast<ObjectField*>(this + 1); }
        ObjectField* end() { return begin() + count; }
    };
    // Without this, the first field behind the header could be misaligned.
    static_assert(sizeof(ObjectFields) % alignof(ObjectField) == 0);

    namespace
    {
        // Blocks of up to this many fields come from slabs, one per size, so that the blocks of
        // objects made one after another lie side by side (a walk over entities reads them).
        constexpr std::uint32_t SlabFields = 4;

        Core::Slab& FieldSlab(std::uint32_t capacity)
        {
            // The slabs are never destroyed, so static destruction at exit cannot take them away
            // from objects that still hold blocks.
            static Core::Slab& two = *new Core::Slab(sizeof(ObjectFields) + 2 * sizeof(ObjectField));
            static Core::Slab& four = *new Core::Slab(sizeof(ObjectFields) + SlabFields * sizeof(ObjectField));
            return capacity <= 2 ? two : four;
        }

        // Allocation and release both decide by this, so it must give the same answer for a
        // block's whole life.
        bool InSlab(std::uint32_t capacity) { return Core::Slab::Enabled && capacity <= SlabFields; }
    }

    void ObjectFieldsDeleter::operator()(ObjectFields* f) const
    {
        for (ObjectField& item : *f) item.~ObjectField();
        // Read before the header is destroyed, since it decides where the memory goes back.
        const std::uint32_t capacity = f->capacity;
        f->~ObjectFields();
        if (InSlab(capacity))
            Core::Slab::Release(f);
        else
            ::operator delete(static_cast<void*>(f));
    }

    namespace
    {
        // Past this many fields a lookup goes through the hash index.
        constexpr std::uint32_t IndexedFields = 24;

        ObjectFields* AllocateFields(std::uint32_t capacity)
        {
            void* p = InSlab(capacity) ? FieldSlab(capacity).Allocate()
                                       : ::operator new(sizeof(ObjectFields) + capacity * sizeof(ObjectField));
            auto* f = new (p) ObjectFields;
            f->capacity = capacity;
            return f;
        }

        void Reindex(ObjectFields& f)
        {
            // At 24 fields or fewer the index is dropped, and lookups scan the block again.
            if (f.count <= IndexedFields)
            {
                f.index.reset();
                return;
            }
            if (!f.index) f.index = std::make_unique<std::unordered_multimap<std::size_t, std::uint32_t>>();
            f.index->clear();
            f.index->reserve(f.count);
            for (std::uint32_t i = 0; i < f.count; ++i) f.index->emplace(f.begin()[i].hash, i);
        }

        bool SameName(const std::string& a, std::string_view b)
        {
            if (a.size() != b.size()) return false;
            const char* p = a.data();
            const char* q = b.data();
            // Field names are short: a byte loop beats a call.
            if (b.size() <= 16)
            {
                for (std::size_t i = 0; i < b.size(); ++i)
                    if (p[i] != q[i]) return false;
                return true;
            }
            return std::memcmp(p, q, b.size()) == 0;
        }

        // The value's type and native copy, read once when it is stored.
        void Describe(ObjectField& f)
        {
            // The type stays -1 for strings, tables and other values without a native copy, and
            // also when the value could not be pushed. A reader must then go to the value itself.
            f.type = -1;
            f.isinteger = false;
            f.integer = 0;
            if (f.value.IsNil())
            {
                f.type = LUA_TNIL;
                return;
            }
            lua_State* L = f.value.State();
            if (!L || !lua_checkstack(L, 1)) return;
            f.value.Push(L);
            const int t = lua_type(L, -1);
            if (t == LUA_TNIL || t == LUA_TBOOLEAN)
            {
                f.type = static_cast<signed char>(t);
                f.integer = lua_toboolean(L, -1);
            }
            else if (t == LUA_TNUMBER)
            {
                f.type = LUA_TNUMBER;
                if (lua_isinteger(L, -1))
                {
                    f.isinteger = true;
                    f.integer = lua_tointeger(L, -1);
                }
                else
                    f.number = lua_tonumber(L, -1);
            }
            // Balances the Push above, so the Lua stack is left as it was found.
            lua_pop(L, 1);
        }
    }

    ObjectField* Object::FindMutableField(std::string_view name, std::size_t hash)
    {
        if (!fields) return nullptr;
        ObjectField* items = fields->begin();
        if (fields->index)
        {
            // Different names can share a hash, so the name is compared for each candidate.
            auto [b, e] = fields->index->equal_range(hash);
            for (auto it = b; it != e; ++it)
                if (SameName(items[it->second].name, name)) return &items[it->second];
            return nullptr;
        }
        // The hash is compared first, which spares the name comparison for nearly all other
        // fields.
        for (std::uint32_t i = 0, n = fields->count; i < n; ++i)
            if (items[i].hash == hash && SameName(items[i].name, name)) return &items[i];
        return nullptr;
    }

    const ObjectField* Object::FindField(std::string_view name, std::size_t hash) const
    {
        return const_cast<Object*>(this)->FindMutableField(name, hash);
    }

    void Object::SetField(std::string name, Lua::Value value)
    {
        const std::size_t hash = FieldHash(name);
        if (ObjectField* f = FindMutableField(name, hash))
        {
            // An existing field keeps its position, so the index stays right. Storing nil does not
            // remove the field: it still counts and is still listed.
            f->value = std::move(value);
            Describe(*f);
            return;
        }
        if (!fields || fields->count == fields->capacity)
        {
            // Grow into a new block: the fields move, the index keeps its positions.
            const std::uint32_t capacity = fields ? fields->capacity * 2 : 2;
            // Capacities go 2, 4, 8 and so on. The unique_ptr frees the new block, with the fields
            // moved so far, if a move throws.
            std::unique_ptr<ObjectFields, ObjectFieldsDeleter> grown(AllocateFields(capacity));
            if (fields)
            {
                for (ObjectField& item : *fields)
                {
                    new (grown->end()) ObjectField(std::move(item));
                    // Raised after each construction, as end() is the next raw slot and the
                    // deleter destroys exactly count fields.
                    ++grown->count;
                }
                grown->index = std::move(fields->index);
            }
            fields = std::move(grown);
        }
        ObjectField& f = *new (fields->end()) ObjectField();
        ++fields->count;
        f.hash = hash;
        f.name = std::move(name);
        f.value = std::move(value);
        Describe(f);
        // The 25th field builds the index from the whole block; later ones only add their own
        // position.
        if (fields->index)
            fields->index->emplace(hash, fields->count - 1);
        else if (fields->count > IndexedFields)
            Reindex(*fields);
    }

    Lua::Value Object::GetField(std::string name)
    {
        const ObjectField* f = FindField(name, FieldHash(name));
        return f ? f->value : Lua::Value();
    }

    void Object::RemoveField(const std::string& name)
    {
        // The pointer is into the block, so it holds only until the block grows or a field is
        // removed.
        ObjectField* f = FindMutableField(name, FieldHash(name));
        if (!f) return;
        // Later fields move down one slot to keep the order: removing b from a, b, c, d leaves a,
        // c, d. The last slot then holds a moved-from field, which is destroyed before count
        // drops.
        for (ObjectField* next = f + 1; next != fields->end(); ++f, ++next) *f = std::move(*next);
        fields->end()[-1].~ObjectField();
        --fields->count;
        // The positions behind the removed field have shifted, so the index is rebuilt in full.
        // Going from 25 fields to 24 drops it.
        if (fields->index) Reindex(*fields);
    }

    Lua::Value Object::GetField(const WString& name) { return GetField(std::string(name.ToUtf8String())); }

    void Object::SetField(const WString& name, Lua::Value value)
    {
        SetField(std::string(name.ToUtf8String()), std::move(value));
    }

    const Lua::Value* Object::FindField(const std::string& name) const
    {
        // The result points into the field block; a SetField that grows the block or a RemoveField
        // makes it stale.
        const ObjectField* f = FindField(name, FieldHash(name));
        return f ? &f->value : nullptr;
    }

    std::vector<std::pair<std::string, Lua::Value>> Object::GetFields() const
    {
        std::vector<std::pair<std::string, Lua::Value>> out;
        if (!fields) return out;
        out.reserve(fields->count);
        for (const ObjectField& f : *fields) out.emplace_back(f.name, f.value);
        return out;
    }

    int Object::CountFields() const { return fields ? static_cast<int>(fields->count) : 0; }

    Lua::Table Object::debug(Lua::ThisState ts) const
    {
        Lua::Table result(ts.L);
        if (fields && fields->count > 0)
        {
            Lua::Table visible(ts.L);
            for (const ObjectField& f : *fields)
            {
                // Names that begin with an underscore are left out. If all do, the result still
                // has a "fields" table, but an empty one.
                if (!f.name.empty() && f.name[0] == '_') continue;
                visible.Set(f.name, f.value);
            }
            result.Set("fields", visible);
        }
        return result;
    }

    void Object::AddHook(HookID id, HookCallback callback, std::shared_ptr<Object> extra)
    {
        if (!callback) return;
        if (!hooks) hooks = std::make_unique<std::map<HookID, std::vector<Hook>>>();
        Hook h;
        h.callback = callback;
        h.extra = extra;
        // The hook does not keep extra alive. This flag remembers that one was given, so that
        // CallHooks can tell an expired extra from none.
        h.hasextra = extra != nullptr;
        (*hooks)[id].push_back(std::move(h));
    }

    void Object::AddHook(HookID id, Lua::Function function)
    {
        if (!hooks) hooks = std::make_unique<std::map<HookID, std::vector<Hook>>>();
        Hook h;
        h.luafunction = std::move(function);
        (*hooks)[id].push_back(std::move(h));
    }

    void Object::AddHook(HookID id, Lua::Function function, Lua::Value extra)
    {
        if (!hooks) hooks = std::make_unique<std::map<HookID, std::vector<Hook>>>();
        Hook h;
        h.luafunction = std::move(function);
        h.luaextra = std::move(extra);
        // Set even when extra is nil: the function is then called with one argument, not with
        // none.
        h.hasextra = true;
        (*hooks)[id].push_back(std::move(h));
    }

    void Object::CallHooks(HookID id, std::shared_ptr<Object> source)
    {
        if (!hooks) return;
        auto it = hooks->find(id);
        if (it == hooks->end() || it->second.empty()) return;
        if (!source) source = SharedFromThis();
        // Hooks added during the pass run from the next call on.
        const std::vector<Hook> pass = it->second;
        // Walks the copy because a hook may call AddHook on this object, and push_back could move
        // the list under the loop.
        for (const Hook& h : pass)
        {
            if (h.callback)
            {
                std::shared_ptr<Object> extra = h.extra.lock();
                // The hook's extra object is gone, so the hook is skipped; it stays in the list.
                if (h.hasextra && !extra) continue;
                // Native callbacks get the source and the extra, Lua functions at most their
                // extra. An exception thrown here leaves CallHooks and ends the pass.
                h.callback(source, extra);
            }
            else if (h.luafunction.Valid())
            {
                // The protected call stops the error; it is reported and the other hooks still run.
                Lua::CallResult r = h.hasextra ? h.luafunction(h.luaextra) : h.luafunction();
                if (!r.ok)
                {
                    ReportLuaError("Error: Hook " + std::to_string(int(id)) + " raised an error: " + r.error);
                    CountUncaughtScriptError();
                }
            }
        }
    }

    // The object must already be owned by a shared_ptr, so this cannot be used in a constructor.
    std::shared_ptr<Object> Object::SharedFromThis() { return shared_from_this(); }

    String Object::GetAddress() const { return Hex(reinterpret_cast<std::uintptr_t>(this)); }

}
