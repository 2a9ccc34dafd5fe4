#include "Scripting/Binding/Binding.h"

#include <unordered_map>

namespace Korvelund::Lua
{
    //------------------------------------------------------------------------------------
    // States

    namespace
    {
        std::shared_ptr<StateRecord>*& RecordSlot(lua_State* L)
        {
            return *static_cast<std::shared_ptr<StateRecord>**>(lua_getextraspace(L));
        }

        void Drain(StateRecord* rec)
        {
            std::vector<int> refs;
            {
                std::lock_guard<std::mutex> lock(rec->pendingMutex);
                refs.swap(rec->pending);
                rec->hasPending = false;
            }
            for (int r : refs) luaL_unref(rec->main, LUA_REGISTRYINDEX, r);
        }

        void Release(const std::shared_ptr<StateRecord>& rec, int ref)
        {
            if (!rec || ref < 0 || !rec->open) return;
            if (std::this_thread::get_id() == rec->owner)
            {
                luaL_unref(rec->main, LUA_REGISTRYINDEX, ref);
                return;
            }
            std::lock_guard<std::mutex> lock(rec->pendingMutex);
            rec->pending.push_back(ref);
            rec->hasPending = true;
        }
    }

    lua_State* Open()
    {
        lua_State* L = luaL_newstate();
        if (!L) throw std::bad_alloc();
        auto* slot = new std::shared_ptr<StateRecord>(std::make_shared<StateRecord>());
        (*slot)->main = L;
        (*slot)->owner = std::this_thread::get_id();
        RecordSlot(L) = slot;
        luaL_openlibs(L);
        return L;
    }

    void Close(lua_State* L)
    {
        if (!L) return;
        std::shared_ptr<StateRecord>* slot = RecordSlot(L);
        std::shared_ptr<StateRecord> rec = slot ? *slot : nullptr;
        if (rec) rec->open = false;
        lua_close(L);
        if (rec)
        {
            rec->holders.clear();
            rec->classes.clear();
            rec->main = nullptr;
        }
        delete slot;
    }

    void Poll(lua_State* L)
    {
        StateRecord* rec = Record(L);
        if (rec && rec->hasPending && std::this_thread::get_id() == rec->owner) Drain(rec);
    }

    StateRecord* Record(lua_State* L)
    {
        std::shared_ptr<StateRecord>* slot = RecordSlot(L);
        return slot ? slot->get() : nullptr;
    }

    const std::shared_ptr<StateRecord>& SharedRecord(lua_State* L)
    {
        static const std::shared_ptr<StateRecord> none;
        std::shared_ptr<StateRecord>* slot = RecordSlot(L);
        return slot ? *slot : none;
    }

    int MessageHandler(lua_State* L)
    {
        const char* msg = lua_tostring(L, 1);
        if (!msg)
        {
            if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
                msg = lua_tostring(L, -1);
            else
                msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        }
        luaL_traceback(L, L, msg, 1);
        return 1;
    }

    namespace
    {
        std::optional<std::string> RunLoaded(lua_State* L, int status, int base)
        {
            if (status == LUA_OK)
            {
                lua_pushcfunction(L, &MessageHandler);
                lua_insert(L, base + 1);
                status = lua_pcall(L, 0, 0, base + 1);
            }
            std::optional<std::string> error;
            if (status != LUA_OK)
            {
                const char* s = lua_tostring(L, -1);
                error = s ? s : "unknown error";
            }
            lua_settop(L, base);
            return error;
        }
    }

    std::optional<std::string> DoString(lua_State* L, const std::string& code, const std::string& chunkname)
    {
        int base = lua_gettop(L);
        int status = luaL_loadbuffer(L, code.data(), code.size(), chunkname.c_str());
        return RunLoaded(L, status, base);
    }

    std::optional<std::string> DoFile(lua_State* L, const std::string& path)
    {
        int base = lua_gettop(L);
        int status = luaL_loadfilex(L, path.c_str(), nullptr);
        return RunLoaded(L, status, base);
    }

    //------------------------------------------------------------------------------------
    // References

    Reference::Reference(lua_State* L, int index)
    {
        const std::shared_ptr<StateRecord>& rec = SharedRecord(L);
        if (!rec || !rec->open) return;
        if (rec->hasPending && std::this_thread::get_id() == rec->owner) Drain(rec.get());
        record = rec;
        lua_pushvalue(L, index);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    Reference::Reference(const Reference& other) : record(other.record)
    {
        if (!record || !record->open || other.ref == LUA_NOREF)
        {
            ref = other.ref == LUA_REFNIL ? LUA_REFNIL : LUA_NOREF;
            return;
        }
        if (other.ref == LUA_REFNIL)
        {
            ref = LUA_REFNIL;
            return;
        }
        lua_State* L = record->main;
        lua_rawgeti(L, LUA_REGISTRYINDEX, other.ref);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    Reference::Reference(Reference&& other) noexcept : record(std::move(other.record)), ref(other.ref)
    {
        other.ref = LUA_NOREF;
    }

    Reference& Reference::operator=(const Reference& other)
    {
        if (this != &other)
        {
            Reference copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    Reference& Reference::operator=(Reference&& other) noexcept
    {
        if (this != &other)
        {
            Release(record, ref);
            record = std::move(other.record);
            ref = other.ref;
            other.ref = LUA_NOREF;
        }
        return *this;
    }

    Reference::~Reference() { Release(record, ref); }

    void Reference::Reset()
    {
        Release(record, ref);
        record.reset();
        ref = LUA_NOREF;
    }

    bool Reference::Valid() const { return record && record->open && ref != LUA_NOREF; }

    bool Reference::IsNil() const { return !record || !record->open || ref < 0; }

    int Reference::Type() const
    {
        if (IsNil()) return LUA_TNIL;
        lua_State* L = record->main;
        int t = lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pop(L, 1);
        return t;
    }

    void Reference::Push(lua_State* L) const
    {
        if (IsNil())
            lua_pushnil(L);
        else
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    }

    lua_State* Reference::State() const { return record && record->open ? record->main : nullptr; }

    Table::Table(lua_State* L)
    {
        lua_newtable(L);
        *this = Table(Value(L, -1));
        lua_pop(L, 1);
    }

    long long Table::Length() const
    {
        lua_State* L = State();
        if (!L) return 0;
        Push(L);
        long long n = lua_type(L, -1) == LUA_TTABLE ? static_cast<long long>(lua_rawlen(L, -1)) : 0;
        lua_pop(L, 1);
        return n;
    }

    Value VariadicArgs::operator[](int i) const
    {
        if (i < 0 || i >= count) return Value();
        return Value(L, start + i);
    }

    //------------------------------------------------------------------------------------
    // Types

    namespace Detail
    {
        namespace
        {
            std::mutex typeMutex;
            std::unordered_map<std::type_index, const TypeInfo*>& DynamicTypes()
            {
                static std::unordered_map<std::type_index, const TypeInfo*> types;
                return types;
            }

            void Unref(lua_State* L, int& r)
            {
                if (r != LUA_NOREF && r != LUA_REFNIL) luaL_unref(L, LUA_REGISTRYINDEX, r);
                r = LUA_NOREF;
            }

            ClassState* SlotOf(lua_State* L, const TypeInfo& info, bool create)
            {
                StateRecord* rec = Record(L);
                if (!rec) throw std::runtime_error("Lua state without binding record");
                if (rec->classes.size() <= static_cast<size_t>(info.index))
                {
                    if (!create) return nullptr;
                    rec->classes.resize(static_cast<size_t>(info.index) + 1);
                }
                auto& slot = rec->classes[static_cast<size_t>(info.index)];
                if (!slot && create) slot = std::make_unique<ClassState>();
                return slot.get();
            }

            ClassState* MakeClass(lua_State* L, const TypeInfo& info, const char* name, bool global, bool identityEq,
                                  bool needsGc = true)
            {
                ClassState* cls = SlotOf(L, info, true);
                Unref(L, cls->members);
                Unref(L, cls->classTable);
                Unref(L, cls->metatable);
                Unref(L, cls->intIndex);
                Unref(L, cls->intNewIndex);
                Unref(L, cls->fallbackIndex);
                Unref(L, cls->fallbackNewIndex);
                cls->name = name;

                lua_newtable(L);
                cls->members = luaL_ref(L, LUA_REGISTRYINDEX);

                lua_newtable(L);
                if (global)
                {
                    lua_pushvalue(L, -1);
                    lua_setglobal(L, name);
                }
                cls->classTable = luaL_ref(L, LUA_REGISTRYINDEX);

                lua_newtable(L);
                lua_pushstring(L, name);
                lua_setfield(L, -2, "__name");
                if (needsGc)
                {
                    lua_pushcfunction(L, &GcUserdata);
                    lua_setfield(L, -2, "__gc");
                }
                lua_rawgeti(L, LUA_REGISTRYINDEX, cls->members);
                lua_pushlightuserdata(L, cls);
                lua_pushcclosure(L, &IndexDispatch, 2);
                lua_setfield(L, -2, "__index");
                lua_rawgeti(L, LUA_REGISTRYINDEX, cls->members);
                lua_pushlightuserdata(L, cls);
                lua_pushcclosure(L, &NewIndexDispatch, 2);
                lua_setfield(L, -2, "__newindex");
                if (identityEq)
                {
                    lua_pushcfunction(L, &IdentityEq);
                    lua_setfield(L, -2, "__eq");
                }
                cls->metatable = luaL_ref(L, LUA_REGISTRYINDEX);
                return cls;
            }

            int CallHandler(lua_State* L, int ref, int nargs)
            {
                lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
                lua_insert(L, 1);
                lua_call(L, nargs, 1);
                return 1;
            }

            const char* KeyText(lua_State* L, int idx)
            {
                if (lua_type(L, idx) == LUA_TSTRING) return lua_tostring(L, idx);
                return luaL_typename(L, idx);
            }
        }

        int NextTypeIndex()
        {
            static std::atomic<int> next{1};
            return next++;
        }

        const TypeInfo* FindDynamic(const std::type_info& t)
        {
            std::lock_guard<std::mutex> lock(typeMutex);
            auto it = DynamicTypes().find(std::type_index(t));
            return it == DynamicTypes().end() ? nullptr : it->second;
        }

        void RegisterDynamic(const std::type_info& t, const TypeInfo* info)
        {
            std::lock_guard<std::mutex> lock(typeMutex);
            DynamicTypes()[std::type_index(t)] = info;
        }

        ClassState* FindClass(lua_State* L, const TypeInfo& info) { return SlotOf(L, info, false); }

        void PushMetatable(lua_State* L, const TypeInfo& info)
        {
            ClassState* cls = SlotOf(L, info, false);
            if (!cls || cls->metatable == LUA_NOREF)
                cls = MakeClass(L, info, info.name ? info.name : "userdata", false, false);
            lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
        }

        ClassState* CreateClass(lua_State* L, TypeInfo& info, const char* name, bool identityEq, bool needsGc)
        {
            return MakeClass(L, info, name, true, identityEq, needsGc);
        }

        void RegisterContainer(lua_State* L, const TypeInfo& info, lua_CFunction index, lua_CFunction len,
                               lua_CFunction pairs)
        {
            ClassState* cls = MakeClass(L, info, "container", false, false);
            lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
            lua_pushcfunction(L, index);
            lua_setfield(L, -2, "__index");
            lua_pushcfunction(L, len);
            lua_setfield(L, -2, "__len");
            lua_pushcfunction(L, pairs);
            lua_setfield(L, -2, "__pairs");
            lua_pop(L, 1);
        }

        void InheritClass(lua_State* L, ClassState* derived, const ClassState* base)
        {
            if (!base || !derived || base == derived) return;
            // Members (methods and properties) and class-table functions.
            auto copyMissing = [L](int from, int to, bool skipInternal) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, to);
                lua_rawgeti(L, LUA_REGISTRYINDEX, from);
                lua_pushnil(L);
                while (lua_next(L, -2))
                {
                    bool skip = false;
                    if (lua_type(L, -2) == LUA_TSTRING)
                    {
                        const char* k = lua_tostring(L, -2);
                        if (skipInternal &&
                            (!std::strcmp(k, "__index") || !std::strcmp(k, "__newindex") || !std::strcmp(k, "__gc") ||
                             !std::strcmp(k, "__name") || !std::strcmp(k, "new")))
                            skip = true;
                    }
                    if (!skip)
                    {
                        lua_pushvalue(L, -2);
                        if (lua_rawget(L, -5) == LUA_TNIL)
                        {
                            lua_pop(L, 1);
                            lua_pushvalue(L, -2);
                            lua_pushvalue(L, -2);
                            lua_rawset(L, -6);
                        }
                        else
                            lua_pop(L, 1);
                    }
                    lua_pop(L, 1);
                }
                lua_pop(L, 2);
            };
            copyMissing(base->members, derived->members, false);
            copyMissing(base->classTable, derived->classTable, true);
            copyMissing(base->metatable, derived->metatable, true);
            auto copyHandler = [L](int from, int& to) {
                if (to != LUA_NOREF || from == LUA_NOREF) return;
                lua_rawgeti(L, LUA_REGISTRYINDEX, from);
                to = luaL_ref(L, LUA_REGISTRYINDEX);
            };
            copyHandler(base->intIndex, derived->intIndex);
            copyHandler(base->intNewIndex, derived->intNewIndex);
            copyHandler(base->fallbackIndex, derived->fallbackIndex);
            copyHandler(base->fallbackNewIndex, derived->fallbackNewIndex);
        }

        void AddAncestor(TypeInfo& derived, const TypeInfo& base, void* (*cast)(void*))
        {
            auto has = [&](const TypeInfo* t) {
                for (const Ancestor& a : derived.ancestors)
                    if (a.type == t) return true;
                return false;
            };
            if (!has(&base))
            {
                Ancestor a;
                a.type = &base;
                a.steps[0] = cast;
                a.count = 1;
                derived.ancestors.push_back(a);
            }
            for (const Ancestor& up : base.ancestors)
            {
                if (has(up.type) || up.count + 1 > static_cast<int>(up.steps.size())) continue;
                Ancestor a;
                a.type = up.type;
                a.steps[0] = cast;
                for (int i = 0; i < up.count; ++i) a.steps[i + 1] = up.steps[i];
                a.count = up.count + 1;
                derived.ancestors.push_back(a);
            }
        }

        void SetMember(lua_State* L, ClassState* cls, const char* name, bool alsoInClassTable)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, cls->members);
            lua_pushvalue(L, -2);
            lua_setfield(L, -2, name);
            lua_pop(L, 1);
            if (alsoInClassTable)
            {
                lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classTable);
                lua_pushvalue(L, -2);
                lua_setfield(L, -2, name);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }

        void SetClassTableEntry(lua_State* L, ClassState* cls, const char* name)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, cls->classTable);
            lua_insert(L, -2);
            lua_setfield(L, -2, name);
            lua_pop(L, 1);
        }

        void SetMetaEntry(lua_State* L, ClassState* cls, const char* name)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatable);
            lua_insert(L, -2);
            lua_setfield(L, -2, name);
            lua_pop(L, 1);
        }

        void SetHandler(lua_State* L, int& slot)
        {
            Unref(L, slot);
            slot = luaL_ref(L, LUA_REGISTRYINDEX);
        }

        int IndexDispatch(lua_State* L)
        {
            try
            {
                int kt = lua_type(L, 2);
                if (kt == LUA_TSTRING)
                {
                    lua_pushvalue(L, 2);
                    int t = lua_rawget(L, lua_upvalueindex(1));
                    if (t == LUA_TFUNCTION) return 1;
                    if (t == LUA_TLIGHTUSERDATA)
                    {
                        auto* e = static_cast<PropertyEntry*>(lua_touserdata(L, -1));
                        lua_settop(L, 2);
                        return e->get(L, e);
                    }
                    lua_pop(L, 1);
                }
                auto* cls = static_cast<ClassState*>(lua_touserdata(L, lua_upvalueindex(2)));
                if (kt == LUA_TNUMBER && cls->intIndex != LUA_NOREF)
                    return CallHandler(L, cls->intIndex, 2);
                if (cls->fallbackIndex != LUA_NOREF) return CallHandler(L, cls->fallbackIndex, 2);
                return 0;
            }
            catch (const std::exception& e)
            {
                lua_pushstring(L, e.what());
            }
            return lua_error(L);
        }

        int NewIndexDispatch(lua_State* L)
        {
            try
            {
                auto* cls = static_cast<ClassState*>(lua_touserdata(L, lua_upvalueindex(2)));
                int kt = lua_type(L, 2);
                if (kt == LUA_TSTRING)
                {
                    lua_pushvalue(L, 2);
                    int t = lua_rawget(L, lua_upvalueindex(1));
                    if (t == LUA_TLIGHTUSERDATA)
                    {
                        auto* e = static_cast<PropertyEntry*>(lua_touserdata(L, -1));
                        lua_settop(L, 3);
                        if (!e->set) return luaL_error(L, "property '%s' of %s is read-only", e->name, cls->name);
                        return e->set(L, e);
                    }
                    if (t == LUA_TFUNCTION)
                        return luaL_error(L, "cannot assign to the method '%s' of %s", lua_tostring(L, 2), cls->name);
                    lua_pop(L, 1);
                }
                else if (kt == LUA_TNUMBER && cls->intNewIndex != LUA_NOREF)
                {
                    CallHandler(L, cls->intNewIndex, 3);
                    return 0;
                }
                if (cls->fallbackNewIndex != LUA_NOREF)
                {
                    CallHandler(L, cls->fallbackNewIndex, 3);
                    return 0;
                }
                return luaL_error(L, "%s has no member named '%s'", cls->name, KeyText(L, 2));
            }
            catch (const std::exception& e)
            {
                lua_pushstring(L, e.what());
            }
            return lua_error(L);
        }

        int GcUserdata(lua_State* L)
        {
            UdHeader* h = ToHeader(L, 1);
            if (!h) return 0;
            if (h->holder == HolderKind::Shared)
                static_cast<std::shared_ptr<void>*>(Storage(h))->~shared_ptr();
            else if (h->type->destroyValue)
                h->type->destroyValue(h->ptr);
            h->magic = 0;
            return 0;
        }

        int IdentityEq(lua_State* L)
        {
            UdHeader* a = ToHeader(L, 1);
            UdHeader* b = ToHeader(L, 2);
            lua_pushboolean(L, a && b && a->identity == b->identity);
            return 1;
        }

        void TypeError(lua_State* L, int idx, const char* expected)
        {
            luaL_typeerror(L, idx, expected);
            std::abort(); // not reached: luaL_typeerror raises
        }

        void RaiseText(lua_State* L, const char* text)
        {
            lua_pushstring(L, text);
            lua_error(L);
            std::abort(); // not reached: lua_error raises
        }

        const char* NameOf(const TypeInfo& info) { return info.name ? info.name : "userdata"; }

        CallResult ProtectedCall(lua_State* L, int nargs, int base)
        {
            CallResult r;
            int status = lua_pcall(L, nargs, LUA_MULTRET, base + 1);
            if (status != LUA_OK)
            {
                r.ok = false;
                const char* s = lua_tostring(L, -1);
                r.error = s ? s : "unknown error";
                return r;
            }
            r.results = lua_gettop(L) - (base + 1);
            return r;
        }
    }
}
