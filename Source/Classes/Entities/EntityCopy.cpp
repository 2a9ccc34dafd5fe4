// Copies and instances of entities: the common state every kind carries over, the children,
// the "Copy" script function, components; conversion of a hierarchy to models and the
// gathering of its meshes for an imposter.
#include <algorithm>
#include <cctype>

#include "Entities/Entity.h"
#include "Entities/EntitySlab.h"
#include "Entities/Model.h"
#include "Entities/Pivot.h"
#include "Files/Paths.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Physics/PhysicsWorld.h"
#include "Render/RenderNode.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"
#include "Scripting/VirtualMachine.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // The field name of a copied script component: the file name without folder and
        // extension, spaces removed, lower case.
        std::string ComponentFieldName(const WString& path)
        {
            // "Scripts/Door Opener.lua" becomes "dooropener". The lambda takes an unsigned char
            // because std::tolower is undefined for the negative values that UTF-8 bytes above
            // 0x7F have where char is signed.
            std::string n = StripAll(path).ToUtf8String();
            std::erase(n, ' ');
            std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            return n;
        }

        // Extras say "save": false.
        bool SkippedBySave(const Entity& e)
        {
            // Only a real boolean false counts. A missing key, a number 0 or the text "false"
            // leaves the entity in, as do extras that are not an object.
            const auto& x = e.extras;
            if (!x.is_object() || !x.map) return false;
            auto it = x.map->find(lumetra::tablekey(std::string("save")));
            return it != x.map->end() && it->second.is_boolean() && !it->second.boolean;
        }
    }

    // The base of the copy chain: make the entity, put it into the world, carry the state over
    // with CopyTo, then hand it to FinishCopy with the two flags. Pivot and Model override it so
    // that the result is of their own kind.
    std::shared_ptr<Entity> Entity::Copy(const std::shared_ptr<World>& w, bool recursive, bool callstart)
    {
        auto e = MakeEntity<Entity>();
        // This comes before CopyTo, which tests the target's world and render node before it
        // queues matrices and bounds or registers components. A source without a render node gives
        // a copy without one.
        e->AddToWorld(w, rendernode ? std::make_shared<Render::RenderNode>() : nullptr);
        CopyTo(e, true);
        return FinishCopy(e, true, recursive, callstart);
    }

    // Takes the same steps as Copy with the copy flag false. The common state comes out the same,
    // because Entity::CopyTo ignores the flag; it matters to the model data and to the choice
    // CopyKids makes for each child.
    std::shared_ptr<Entity> Entity::Instantiate(const std::shared_ptr<World>& w, bool recursive, bool callstart)
    {
        auto e = MakeEntity<Entity>();
        e->AddToWorld(w, rendernode ? std::make_shared<Render::RenderNode>() : nullptr);
        CopyTo(e, false);
        return FinishCopy(e, false, recursive, callstart);
    }

    // The world is held weakly, so an entity outside any world passes null on as the target world.
    std::shared_ptr<Entity> Entity::Copy() { return Copy(world.lock(), true, true); }

    std::shared_ptr<Entity> Entity::Instantiate() { return Instantiate(world.lock(), true, true); }

    // The components start before the entity's own Start, so that script finds them started. A
    // component added by one of these Start calls is not started by this loop.
    void Entity::StartCopy()
    {
        // A Start may change the list.
        const auto list = components;
        for (const auto& c : list)
            if (c) c->Start();
        CallStart();
    }

    // Copies or instantiates each child into the target's world, which may differ from the
    // source's. Each child is made with recursive true, so whole subtrees follow, and callstart
    // goes down unchanged.
    void Entity::CopyKids(const std::shared_ptr<Entity>& target, bool copy, bool callstart)
    {
        if (!target) return;
        const auto w = target->world.lock();
        // A child's copy can run its "Copy" script function, which may change this list, so the
        // loop walks a snapshot.
        for (const auto& kid : std::vector<std::shared_ptr<Entity>>(kids))
        {
            if (!kid) continue;
            auto k = copy ? kid->Copy(w, true, callstart) : kid->Instantiate(w, true, callstart);
            if (k) k->SetParent(target, false);
        }
        // Once, after the last child is attached, so that the target's recursive bounds take in
        // all of them.
        target->UpdateBounds(BOUNDS_RECURSIVE);
    }

    // Carries over the state common to every kind of entity. Nothing happens for a null target or
    // for the entity itself. The order matters: world and nodes exist already, transform and
    // bounds come before the body, and script fields come before the components that may replace
    // some of them. The flag is not used at this level.
    void Entity::CopyTo(const std::shared_ptr<Entity>& target, bool)
    {
        if (!target || target.get() == this) return;
        Entity& t = *target;
        t.prefabuuid = prefabuuid;
        t.elasticity = elasticity;
        t.staticfriction = staticfriction;
        t.kineticfriction = kineticfriction;
        t.sweptcollision = sweptcollision;
        t.prefabmember = prefabmember;
        t.sourceprefabuuid = sourceprefabuuid;
        t.navobstacle = navobstacle;
        t.SetRenderLayers(renderlayers, false);
        t.SetShadows(GetShadows(false));
        t.propertyjson = propertyjson.copy(true);
        t.propertytable = propertytable.copy(true);
        t.scenetable = scenetable.copy(true);
        t.SetViewRange(GetViewRange());
        t.SetCollisionType(GetCollisionType(), false);
        // The transform is written to the members directly. Euler angles and quaternion hold the
        // same rotation in two forms, so both have to be carried over together, and UpdateMatrix
        // follows below.
        t.localposition = localposition;
        t.localrotation = localrotation;
        t.localscale = localscale;
        t.SetGravityMode(GetGravityMode());
        t.spareflag = spareflag;
        t.localquaternion = localquaternion;
        t.globalmatrix = globalmatrix;
        if (t.rendernode && rendernode)
        {
            // Only the index: the copy's node is not registered with the device.
            auto source = rendernode;
            // The lambda holds the source node by shared pointer, so the node stays alive until
            // the command runs. The index is read at that moment, not now.
            t.QueueRender([source](Render::RenderNode& n) { n.deviceComponent = source->deviceComponent; });
        }
        t.colorvalue = colorvalue;
        t.localbounds = localbounds;
        t.bounds = bounds;
        t.recursivebounds = recursivebounds;
        t.UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
        t.UpdateMatrix(false);
        t.name = name;
        // The body has to exist before the collider, matrix and mass are given; the test of
        // t.physicsnode below relies on this. A source without a body gives the copy none here.
        if (physicsnode) t.InitializePhysics();
        if (colliderref) t.SetCollider(colliderref);
        if (t.physicsnode && t.world.lock())
        {
            // Captured by value, so the queued command depends on neither entity still being alive
            // or unmoved.
            const Mat4 m = globalmatrix.Normalize();
            t.QueuePhysics([m](Physics::PhysicsNode& n) { n.SetMatrix(m); });
        }
        if (t.rendernode)
        {
            // These are read after UpdateBounds above. Slot 0 takes the entity's own bounds and
            // slot 1 those that include its children.
            const Aabb b = t.bounds, r = t.recursivebounds;
            t.QueueRender([b, r](Render::RenderNode& n) {
                n.SetBounds(b, 0);
                n.SetBounds(r, 1);
            });
        }
        // GetLimbRoot needs both flags, so a copied limb hierarchy resolves to its own copied
        // root.
        t.islimb = islimb;
        t.limbroot = limbroot;
        t.pickmode = pickmode;
        t.SetPickRadius(GetPickRadius());
        t.storedbox = storedbox;
        if (GetMass() != 0.0f) t.SetMass(GetMass());
        t.sparevalue = sparevalue;
        t.UpdateOctree(false);
        for (const auto& tag : std::set<WString>(tagset)) t.AddTag(tag);
        t.SetHidden(GetHidden(false));
        // Sets the sync flag and queues a sync for the render node and the body. It comes after
        // the matrix and bounds commands, so those are queued ahead of it.
        t.Sync();
        t.extras = extras.copy(true);

        // Script fields: the values are shared, and SetField registers the copy for updates
        // and contacts as the source is.
        for (auto& [k, v] : GetFields()) t.SetField(k, v);
        // The hook runs on the source, after the plain fields were shared, so what it returns has
        // the last word. If it returns {health = 5}, the copy's health is 5 whatever the source
        // holds. A hook that fails is removed from the source and the copying goes on; a result
        // that is not a table is ignored.
        if (const Lua::Value* hook = FindField("Copy"); hook && hook->Type() == LUA_TFUNCTION)
        {
            std::vector<Lua::Value> results;
            if (!CallScriptFunction("Copy", {}, results))
                RemoveField("Copy");
            else if (!results.empty() && results[0].Type() == LUA_TTABLE)
            {
                lua_State* L = results[0].State();
                // The pairs are collected first and set after the walk, so that SetField cannot
                // disturb the Lua stack or the table while lua_next is still using them.
                std::vector<std::pair<std::string, Lua::Value>> pairs;
                const int top = lua_gettop(L);
                results[0].Push(L);
                lua_pushnil(L);
                while (lua_next(L, -2) != 0)
                {
                    // The type is tested before lua_tolstring, which would turn a number key into
                    // a string in place and confuse the next lua_next. Entries with other keys are
                    // passed over.
                    if (lua_type(L, -2) == LUA_TSTRING)
                    {
                        std::size_t n = 0;
                        const char* key = lua_tolstring(L, -2, &n);
                        pairs.emplace_back(std::string(key, n), Lua::Value(L, -1));
                    }
                    // Drops the value and leaves the key, from which lua_next continues.
                    lua_pop(L, 1);
                }
                // Takes the table off again and restores the stack to its height before the walk.
                lua_settop(L, top);
                for (auto& [k, v] : pairs) t.SetField(k, std::move(v));
            }
        }

        // Components; Start is the caller's.
        for (const auto& c : std::vector<std::shared_ptr<Component>>(components))
        {
            auto n = c ? c->Copy() : nullptr;
            // A component whose Copy returns null is left out of the copy.
            if (!n) continue;
            n->entity = target;
            // Keeps firstcomponent equal to the front of the list.
            if (t.components.empty()) t.firstcomponent = n;
            t.components.push_back(n);
            if (t.world.lock())
            {
                // Registered without asking whether the component has handlers. DispatchCollision
                // turns the reporting off again at the first contact that nobody takes.
                t.JoinUpdateSet();
                t.SetCollisionReporting(true);
            }
            if (auto lc = std::dynamic_pointer_cast<LuaComponent>(n))
            {
                // A script component is also reachable as a field named after its file. This runs
                // after the source's fields were shared, so a value under that name that still
                // points to the source's component gives way to the copy's own.
                const std::string field = ComponentFieldName(lc->path);
                if (!field.empty())
                {
                    lua_State* L = GetLuaState();
                    t.SetField(field, Lua::Value::From(L, std::shared_ptr<Component>(lc)));
                }
            }
        }
    }

    // A plain entity becomes a model that has the common state and no geometry of its own.
    // Children whose extras say not to save are left out together with everything below them. No
    // Start is called on this path.
    std::shared_ptr<Model> Entity::ConvertToModel(const std::shared_ptr<World>& w, bool recursive)
    {
        auto model = CreateModel(w);
        CopyTo(model, false);
        if (recursive)
            for (const auto& kid : std::vector<std::shared_ptr<Entity>>(kids))
            {
                if (!kid || SkippedBySave(*kid)) continue;
                auto k = kid->ConvertToModel(w, true);
                if (!k) continue;
                // CopyTo gave the child its local transform, but it has no parent yet. Its world
                // matrix is therefore set first and the parent after it, so that the child keeps
                // its place in the world.
                k->SetMatrix(kid->globalmatrix, true);
                k->SetParent(model, true);
            }
        return model;
    }

    // A plain entity has no geometry to give and only passes the call down, so models further
    // below still reach the target.
    void Entity::CollapseInto(const std::shared_ptr<Entity>& target)
    {
        for (const auto& kid : std::vector<std::shared_ptr<Entity>>(kids))
            if (kid) kid->CollapseInto(target);
    }

    // Adds nothing itself. Models anywhere below a plain entity are still reached when recursive
    // is set.
    void Entity::GatherImposterMeshes(std::vector<std::shared_ptr<Mesh>>& meshes, const std::shared_ptr<Entity>& reference,
                                      bool merge, bool recursive)
    {
        if (!recursive) return;
        for (const auto& kid : std::vector<std::shared_ptr<Entity>>(kids))
            if (kid) kid->GatherImposterMeshes(meshes, reference, merge, true);
    }

    // Climbs from this entity to the nearest one marked as limb root. The root mark is tested
    // first, so the root need not be a limb itself. With hand and arm as limbs under a root body,
    // the hand gives the body; if the arm were no limb, the result would be null.
    std::shared_ptr<Entity> Entity::GetLimbRoot()
    {
        auto e = std::static_pointer_cast<Entity>(SharedFromThis());
        while (e)
        {
            if (e->limbroot) return e;
            if (!e->islimb) return nullptr;
            e = e->GetParent();
        }
        return nullptr;
    }

    // As Entity::Copy, but CreatePivot takes the world itself, so there is no separate AddToWorld.
    std::shared_ptr<Entity> Pivot::Copy(const std::shared_ptr<World>& w, bool recursive, bool callstart)
    {
        auto p = CreatePivot(w);
        CopyTo(p, true);
        return FinishCopy(p, true, recursive, callstart);
    }

    std::shared_ptr<Entity> Pivot::Instantiate(const std::shared_ptr<World>& w, bool recursive, bool callstart)
    {
        auto p = CreatePivot(w);
        CopyTo(p, false);
        return FinishCopy(p, false, recursive, callstart);
    }

    // Models.

    std::shared_ptr<Entity> Model::Copy(const std::shared_ptr<World>& w, bool recursive, bool callstart)
    {
        auto m = CreateModel(w);
        // The model data goes in first, so that the bounds update and collider in CopyTo meet a
        // model that already has it.
        CopyModelData(*m, true);
        CopyEntitySettings(*m, true);
        return FinishCopy(m, true, recursive, callstart);
    }

    std::shared_ptr<Entity> Model::Instantiate(const std::shared_ptr<World>& w, bool recursive, bool callstart)
    {
        auto m = CreateModel(w);
        CopyModelData(*m, false);
        CopyEntitySettings(*m, false);
        return FinishCopy(m, false, recursive, callstart);
    }

    // The target must already be owned by a shared pointer, because SharedFromThis is called on
    // it.
    void Model::CopyEntitySettings(Model& target, bool deep)
    {
        target.islimb = islimb;
        CopyTo(std::static_pointer_cast<Entity>(target.SharedFromThis()), deep);
    }

    std::shared_ptr<Model> Model::ConvertToModel(const std::shared_ptr<World>& w, bool recursive)
    {
        // Made without children and without Start: the loop below converts the children itself, so
        // that unsaved ones are skipped and the others become models too. The cast relies on
        // Instantiate returning a Model, which an override in a derived class has to keep.
        auto c = std::static_pointer_cast<Model>(Instantiate(w, false, false));
        if (recursive)
            for (const auto& kid : std::vector<std::shared_ptr<Entity>>(kids))
            {
                if (!kid || SkippedBySave(*kid)) continue;
                auto k = kid->ConvertToModel(w, true);
                if (!k) continue;
                k->SetMatrix(kid->globalmatrix, true);
                k->SetParent(c, true);
            }
        return c;
    }

    void Model::CollapseInto(const std::shared_ptr<Entity>& target)
    {
        // A model target goes to the overload that takes a Model; for any other target only the
        // children are visited.
        if (auto m = std::dynamic_pointer_cast<Model>(target)) CollapseInto(m);
        else Entity::CollapseInto(target);
    }

    void Model::GatherImposterMeshes(std::vector<std::shared_ptr<Mesh>>& meshes, const std::shared_ptr<Entity>& reference,
                                     bool merge, bool recursive)
    {
        // A hidden model gives no meshes of its own, yet its children are still visited by the
        // last call.
        if (!GetHidden(false) && !lods.empty())
        {
            // The last level of detail is taken, or the one before it when the last is itself an
            // imposter. With three levels and the last named "Imposter", the index goes from 2 to
            // 1. A single level is used whatever its name, so the index cannot fall below zero.
            std::size_t level = lods.size() - 1;
            if (lods.size() > 1 && !lods[level]->meshes.empty() && lods[level]->meshes[0] &&
                lods[level]->meshes[0]->name.Lower() == WString(u"imposter"))
                --level;
            // Without a reference the result is in world space, since the target matrix is then
            // the identity. "self && reference" below means that this model is the reference,
            // whose vertices are already in the wanted space.
            const bool self = !reference || reference.get() == this;
            const Mat4 to = reference ? reference->globalmatrix : Mat4();
            for (const auto& mesh : std::vector<std::shared_ptr<Mesh>>(lods[level]->meshes))
            {
                if (!mesh) continue;
                // A mesh whose material has picking switched off is left out.
                if (auto mat = mesh->GetMaterial(0); mat && !mat->GetPickMode()) continue;
                if (!merge)
                {
                    // The caller gives the mesh to append into.
                    if (meshes.empty() || !meshes.front()) continue;
                    if (reference.get() == this) mesh->AppendTo(meshes.front());
                    else mesh->AppendTo(meshes.front(), globalmatrix, to);
                    continue;
                }
                // With merge set, each triangle or quad mesh gives an entry of its own in the
                // list, always as triangles; other primitive types are skipped.
                if (mesh->type == MESH_TRIANGLES)
                {
                    auto n = CreateMesh(MESH_TRIANGLES);
                    if (self && reference) mesh->AppendTo(n);
                    else mesh->AppendTo(n, globalmatrix, to);
                    n->SetMaterial(mesh->GetMaterial(0), 0);
                    meshes.push_back(n);
                }
                else if (mesh->type == MESH_QUADS)
                {
                    auto n = mesh->ConvertPrimitives(MESH_TRIANGLES);
                    if (!n) continue;
                    // From local space to the world, then into the reference's space. With this
                    // model at x = 5 and the reference at x = 2, a vertex at 1 goes to 6 and then
                    // to 4.
                    if (!(self && reference)) n->Transform(to.Inverse() * globalmatrix);
                    meshes.push_back(n);
                }
            }
        }
        Entity::GatherImposterMeshes(meshes, reference, merge, recursive);
    }
}
