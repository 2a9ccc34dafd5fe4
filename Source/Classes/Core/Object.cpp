#include "Core/Object.h"

#include "Core/String.h"
#include "Core/WString.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"

namespace Korvelund
{
    void Object::SetField(std::string name, Lua::Value value)
    {
        if (!fields) fields = std::make_unique<std::unordered_map<std::string, Lua::Value>>();
        (*fields)[std::move(name)] = std::move(value);
    }

    Lua::Value Object::GetField(std::string name)
    {
        if (!fields) return {};
        auto it = fields->find(name);
        return it == fields->end() ? Lua::Value() : it->second;
    }

    void Object::RemoveField(const std::string& name)
    {
        if (fields) fields->erase(name);
    }

    Lua::Value Object::GetField(const WString& name) { return GetField(std::string(name.ToUtf8String())); }

    void Object::SetField(const WString& name, Lua::Value value)
    {
        SetField(std::string(name.ToUtf8String()), std::move(value));
    }

    const Lua::Value* Object::FindField(const std::string& name) const
    {
        if (!fields) return nullptr;
        auto it = fields->find(name);
        return it == fields->end() ? nullptr : &it->second;
    }

    std::vector<std::pair<std::string, Lua::Value>> Object::GetFields() const
    {
        std::vector<std::pair<std::string, Lua::Value>> out;
        if (!fields) return out;
        out.reserve(fields->size());
        for (const auto& [k, v] : *fields) out.emplace_back(k, v);
        return out;
    }

    int Object::CountFields() const { return fields ? static_cast<int>(fields->size()) : 0; }

    Lua::Table Object::debug(Lua::ThisState ts) const
    {
        Lua::Table result(ts.L);
        if (fields && !fields->empty())
        {
            Lua::Table visible(ts.L);
            for (const auto& [name, value] : *fields)
            {
                if (!name.empty() && name[0] == '_') continue;
                visible.Set(name, value);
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
        for (const Hook& h : pass)
        {
            if (h.callback)
            {
                std::shared_ptr<Object> extra = h.extra.lock();
                if (h.hasextra && !extra) continue;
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

    std::shared_ptr<Object> Object::SharedFromThis() { return shared_from_this(); }

    String Object::GetAddress() const { return Hex(reinterpret_cast<std::uintptr_t>(this)); }

}
