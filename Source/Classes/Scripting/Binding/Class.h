// The binding layer's class builder: Lua::Class<T> with its constructors, methods, statics,
// constants, properties, metamethods and key handlers, and the class records behind them.
// Part of Binding.h; include that.
#pragma once
#include <optional>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Scripting/Binding/Call.h"

namespace Korvelund::Lua
{
    template <class... B> struct Bases
    {
    };

    namespace Detail
    {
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
        // bases: the base classes' states (null for one not registered), whose members it will inherit.
        ClassState* CreateClass(lua_State* L, TypeInfo& info, const char* name, bool identityEq, bool needsGc,
                                std::initializer_list<const ClassState*> bases = {});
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
            const std::initializer_list<const ClassState*> bases{Detail::FindClass(L, Detail::TypeOf<B>())...};
            cls = Detail::CreateClass(L, info, name, Detail::HasWeakFromThis<T>::value,
                                      Detail::NeedsGc<T> || (Detail::DestroyAfterCollection<T> && !Detail::KnowsHolderBlocks(L)),
                                      bases);
            for (const ClassState* base : bases) Detail::InheritClass(L, cls, base);
            if (Detail::Recording(L)) [[unlikely]]
                Detail::RecordClass(L, {name, {Detail::NameOf(Detail::TypeOf<B>())...}});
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
            Note<F, 0>(ApiKind::Constructor, "new");
            Detail::PushFunction(L, std::move(f), Qualified(".", "new"));
            Detail::SetClassTableEntry(L, cls, "new");
            return *this;
        }

        template <class F> Class& Method(const char* name, F f)
        {
            Note<F, 1>(ApiKind::Method, name);
            Detail::PushFunction(L, std::move(f), Qualified(":", name));
            Detail::SetMember(L, cls, name, true);
            return *this;
        }

        // A function of the class table only (not reachable through values).
        template <class F> Class& Static(const char* name, F f)
        {
            Note<F, 0>(ApiKind::Static, name);
            Detail::PushFunction(L, std::move(f), Qualified(".", name));
            Detail::SetClassTableEntry(L, cls, name);
            return *this;
        }

        // A constant of the class table.
        template <class V> Class& Constant(const char* name, V v)
        {
            if (Detail::Recording(L)) [[unlikely]]
                Detail::RecordEntry(L, {cls->name, name, ApiKind::Constant, {}});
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
                Note<F, 0>(ApiKind::Meta, name);
                // Lua asks __eq of any two userdata: an unlike operand is simply not equal.
                Detail::PushFunction(L, Detail::FalseWhenUnlike(std::move(f)), Qualified(".", name));
                Detail::SetMetaEntry(L, cls, name);
                return *this;
            }
            if (std::strcmp(name, "__newindex") == 0) return Fallback(nullptr, std::move(f));
            Note<F, 0>(ApiKind::Meta, name);
            Detail::PushFunction(L, std::move(f), Qualified(".", name));
            Detail::SetMetaEntry(L, cls, name);
            return *this;
        }

        // Integer keys: reads call get(self, key), writes call set(self, key, value).
        template <class F> Class& Index(F f)
        {
            Note<F, 1>(ApiKind::Index, "[]");
            Detail::PushFunction(L, std::move(f), Qualified("", "[]"));
            Detail::SetHandler(L, cls->intIndex);
            return *this;
        }
        template <class F> Class& NewIndex(F f)
        {
            Note<F, 1>(ApiKind::Index, "[]=");
            Detail::PushFunction(L, std::move(f), Qualified("", "[]="));
            Detail::SetHandler(L, cls->intNewIndex);
            return *this;
        }

        // Keys the class does not bind: get(self, key) and set(self, key, value).
        template <class G, class S> Class& Fallback(G get, S set)
        {
            if constexpr (!std::is_null_pointer_v<G>)
            {
                Note<G, 0>(ApiKind::Meta, "__index");
                Detail::PushFunction(L, std::move(get), Qualified(".", "__index"));
                Detail::SetHandler(L, cls->fallbackIndex);
            }
            if constexpr (!std::is_null_pointer_v<S>)
            {
                Note<S, 0>(ApiKind::Meta, "__newindex");
                Detail::PushFunction(L, std::move(set), Qualified(".", "__newindex"));
                Detail::SetHandler(L, cls->fallbackNewIndex);
            }
            return *this;
        }

        lua_State* State() const { return L; }

        // The builder of a class another module registered in L, to add members to it; false
        // (nothing changed) when T is not registered there.
        static std::optional<Class> Existing(lua_State* L)
        {
            ClassState* c = Detail::FindClass(L, Detail::TypeOf<T>());
            if (!c || c->members == LUA_NOREF) return std::nullopt;
            return Class(L, c);
        }

    private:
        Class(lua_State* L, ClassState* c) : L(L), cls(c) {}
        std::string Qualified(const char* separator, const char* member) const
        {
            return std::string(cls->name) + separator + member;
        }
        // Records the entry of a function when the state records its registrations; Skip: the
        // leading parameters scripts do not write (the object of obj:Name()).
        template <class F, int Skip> void Note(ApiKind kind, const char* name)
        {
            if (Detail::Recording(L)) [[unlikely]]
                Detail::RecordEntry(L, {cls->name, name, kind, Detail::Forms<F, Skip>::List()});
        }

        template <class G, class S> Class& AddProperty(const char* name, G g, S s)
        {
            if (Detail::Recording(L)) [[unlikely]]
                Detail::RecordEntry(L, {cls->name, name, std::is_null_pointer_v<S> ? ApiKind::ReadOnly : ApiKind::Property,
                                        {&Detail::ResultText<G>}});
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
}
