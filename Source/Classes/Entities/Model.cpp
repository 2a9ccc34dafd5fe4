/*
 * Holds a model's meshes in a list of levels of detail, merges whole hierarchies into one model,
 * and answers bounds, picking, scaling and material calls from those meshes. Level 0 is the base:
 * bounds and mesh picks read that level alone. The lists here belong to the calling side; added
 * meshes, clears and distances reach the render model as queued commands, in the order the calls
 * were made. A collapse first finds the target meshes and the room they need, then appends the
 * geometry, and uploads once at the end.
 */
#include "Entities/Model.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "Entities/EntitySlab.h"
#include "Math/TransformFunctions.h"
#include "Files/Console.h"
#include "Entities/ModelBase.h"
#include "Graphics/Lod.h"
#include "Graphics/Material.h"
#include "Graphics/PickInfo.h"
#include "Graphics/Skeleton.h"
#include "Physics/Collider.h"
#include "Physics/CollisionTypes.h"
#include "Render/CullingNodeLink.h"
#include "Render/RenderMesh.h"
#include "Render/RenderModel.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // Queues a call of the model's render mirror (nothing without the mirror or the manager).
        template <class F> void QueueModel(const std::shared_ptr<Render::RenderModel>& node, F&& call)
        {
            if (!node) return;
            auto* m = Render::RenderingThreadManager::Instance();
            if (!m) return;
            // The command holds its own shared pointer to the mirror, so the mirror outlives a
            // model that is destroyed before the command runs. For the same reason callers capture
            // values, not references to the model.
            m->AddCommand([node, call = std::forward<F>(call)] { call(*node); });
        }

        // Non-model entities pass their children on to the same target.
        void CollapseKidsInto(const std::shared_ptr<Entity>& e, const std::shared_ptr<Model>& target)
        {
            // The loop runs over a copy of the list, so changes to kids during the merge can't
            // upset it.
            for (const auto& kid : std::vector<std::shared_ptr<Entity>>(e->kids))
            {
                if (!kid) continue;
                // A model passes its own kids on at the end of CollapseInto, so only other
                // entities are descended into here.
                if (auto m = std::dynamic_pointer_cast<Model>(kid)) m->CollapseInto(target);
                else CollapseKidsInto(kid, target);
            }
        }
    }

    Model::Model()
    {
        castshadows = true;
        navobstacle = true;
        collisiontype = COLLISION_PROP;
        pickmode = PICK_MESH;
        selfrenderable = true;
        renderablecount = 1;
        auto node = std::make_shared<Render::RenderModel>();
        // Direct writes: nothing else sees the mirror yet.
        node->renderableCount = 1;
        node->castShadows = true;
        if (node->cullingNode)
        {
            node->cullingNode->SetRenderableCount(1);
            node->cullingNode->SetShadows(true);
        }
        rendernode = std::move(node);
        // Level 0 exists from the start, so a new model can take meshes at once.
        AddLod();
    }

    Model::~Model() { lods.clear(); }

    std::shared_ptr<Render::RenderModel> Model::GetRenderModel() const
    {
        return std::static_pointer_cast<Render::RenderModel>(rendernode);
    }

    std::shared_ptr<Model> CreateModel(const std::shared_ptr<World>& world)
    {
        auto model = MakeEntity<Model>();
        // A second pointer is made to be moved into AddToWorld, so the move doesn't empty the
        // model's own member.
        auto node = model->rendernode;
        model->AddToWorld(world, std::move(node));
        return model;
    }

    // Levels of detail.

    int Model::AddLod()
    {
        const int n = int(lods.size());
        auto lod = std::make_shared<Lod>();
        // The distance halves with each level: 512, 256, 128 and 64 for levels 0 to 3.
        lod->distance = std::ldexp(512.0f, -n);
        lods.push_back(std::move(lod));
        return n;
    }

    int Model::AddLod(const std::shared_ptr<Model>& lodmodel)
    {
        if (!lodmodel) return -1;
        if (int(lods.size()) >= MaxModelLods)
        {
            Print("Error: Models may have up to 4 Lods");
            return -1;
        }
        if (lodmodel->lods.empty())
        {
            Print("Error: Lod model contains no LODs.");
            return -1;
        }
        if (lodmodel->kids.size() != kids.size())
        {
            Print("Error: Lod model hierarchy does not match base level.");
            return -1;
        }
        // Children are paired by index and handled before this model gets its own level. A pair
        // that isn't two models is skipped; a child that fails ends the call.
        for (std::size_t i = 0; i < kids.size(); ++i)
        {
            auto mine = std::dynamic_pointer_cast<Model>(kids[i]);
            auto theirs = std::dynamic_pointer_cast<Model>(lodmodel->kids[i]);
            if (mine && theirs && mine->AddLod(theirs) == -1) return -1;
        }
        // The new index is the old level count: a model with levels 0 and 1 gets level 2, filled
        // from level 0 of lodmodel.
        const int k = AddLod();
        // Shared, not copied (a mesh list of its own: lodmodel may be this model).
        const auto meshes = lodmodel->lods[0]->meshes;
        for (const auto& mesh : meshes) AddMesh(mesh, k);
        return k;
    }

    std::shared_ptr<Mesh> Model::AddMesh(int kind, int lod)
    {
        if (lod < 0 || kind < MESH_POINTS || kind > MESH_QUADS) return nullptr;
        auto mesh = CreateMesh(MeshPrimitives(kind));
        if (!mesh) return nullptr;
        while (lod >= int(lods.size())) AddLod();
        lods[std::size_t(lod)]->meshes.push_back(mesh);
        // The render mesh is fetched now, on the calling side, so the queued command needn't touch
        // the mesh itself.
        QueueModel(GetRenderModel(), [rm = mesh->GetRenderMesh(), lod](Render::RenderModel& n) { n.AddMesh(rm, lod); });
        return mesh;
    }

    void Model::AddMesh(std::shared_ptr<Mesh> mesh, int lod)
    {
        // Below the limit, missing levels are made on the way: lod 2 on a model with only level 0
        // adds levels 1 and 2, and level 1 stays empty.
        if (!mesh || lod < 0 || lod >= MaxModelLods) return;
        while (lod >= int(lods.size())) AddLod();
        lods[std::size_t(lod)]->meshes.push_back(mesh);
        QueueModel(GetRenderModel(), [rm = mesh->GetRenderMesh(), lod](Render::RenderModel& n) { n.AddMesh(rm, lod); });
    }

    std::shared_ptr<Mesh> Model::GetMesh(int index, int lod) const
    {
        // A bad level or index raises an error here, whereas CountMeshes answers 0 and GetLod
        // null; a caller that is unsure can ask those first.
        if (lod < 0 || lod >= int(lods.size())) RuntimeError("Index out of range");
        const auto& meshes = lods[std::size_t(lod)]->meshes;
        if (index < 0 || index >= int(meshes.size())) RuntimeError("Index out of range");
        return meshes[std::size_t(index)];
    }

    int Model::CountMeshes(int lod) const
    {
        if (lod < 0 || lod >= int(lods.size())) return 0;
        return int(lods[std::size_t(lod)]->meshes.size());
    }

    std::shared_ptr<Lod> Model::GetLod(int index) const
    {
        if (index < 0 || index >= int(lods.size())) return nullptr;
        return lods[std::size_t(index)];
    }

    void Model::ClearLod(int lod)
    {
        // A level that is already empty returns early and queues nothing. A cleared level stays in
        // the list, so later levels keep their numbers.
        if (lod < 0 || lod >= int(lods.size()) || lods[std::size_t(lod)]->meshes.empty()) return;
        lods[std::size_t(lod)]->meshes.clear();
        QueueModel(GetRenderModel(), [lod](Render::RenderModel& n) { n.ClearLod(lod); });
    }

    void Model::Clear()
    {
        // The level objects are let go, not emptied. Collapse relies on this: its copy of the list
        // still holds the old levels with their meshes.
        lods.clear();
        QueueModel(GetRenderModel(), [](Render::RenderModel& n) { n.Clear(); });
        AddLod();
    }

    std::shared_ptr<Mesh> Model::FindMesh(const std::shared_ptr<Material>& material, int lod, int kind, bool skinned) const
    {
        if (lod < 0 || lod >= int(lods.size())) return nullptr;
        // The first match wins. Materials are compared by pointer, so two separate materials with
        // equal contents don't match, while two meshes without a material do.
        for (const auto& mesh : lods[std::size_t(lod)]->meshes)
            if (mesh && mesh->GetMaterial(0) == material && int(mesh->type) == kind &&
                mesh->GetSkinned() == skinned)
                return mesh;
        return nullptr;
    }

    void Model::SetLodDistance(float d1, float d2, float d3)
    {
        loddistance = Vec3(d1, d2, d3);
        // A local copy is captured, so the command doesn't read the member later, when it may have
        // changed.
        const Vec3 d = loddistance;
        QueueModel(GetRenderModel(), [d](Render::RenderModel& n) { n.SetLodDistance(d); });
        for (const auto& kid : kids)
            if (auto m = std::dynamic_pointer_cast<Model>(kid)) m->SetLodDistance(d1, d2, d3);
    }

    namespace
    {
        // The target's mesh of source's (material, kind, skinned) in lod, made when missing.
        std::shared_ptr<Mesh> MergeTarget(Model& target, const std::shared_ptr<Mesh>& source, int lod)
        {
            auto material = source->GetMaterial(0);
            auto d = target.FindMesh(material, lod, source->type, source->GetSkinned());
            if (d) return d;
            d = target.AddMesh(source->type, lod);
            if (!d) return nullptr;
            // FindMesh compares the material and the skinned flag, so both must be set right away.
            // Otherwise the next source mesh of the same sort would miss this one and get another
            // target.
            d->SetMaterial(material, 0);
            d->SetSkinned(source->GetSkinned());
            return d;
        }
    }

    void Model::CollapseInto(const std::shared_ptr<Model>& target)
    {
        if (!target) return;
        // AppendTo gets both global matrices, because the vertices leave this model's space for
        // the target's.
        const Mat4 from = GetMatrix(true), to = target->GetMatrix(true);
        const auto levels = lods;
        for (std::size_t i = 0; i < levels.size(); ++i)
        {
            const auto meshes = levels[i]->meshes;
            for (const auto& s : meshes)
            {
                if (!s) continue;
                // The level number is kept: meshes of level 1 here land in level 1 of the target.
                if (auto d = MergeTarget(*target, s, int(i))) s->AppendTo(d, from, to);
            }
        }
        CollapseKidsInto(std::static_pointer_cast<Entity>(SharedFromThis()), target);
    }

    namespace
    {
        // The merge targets of a collapse, made in the order the merge makes them, and the
        // vertices and indices each will take.
        void GatherMergeRoom(Model& target, const std::vector<std::shared_ptr<Lod>>& levels,
                             std::map<Mesh*, std::pair<std::size_t, std::size_t>>& room)
        {
            for (std::size_t i = 0; i < levels.size(); ++i)
                for (const auto& s : levels[i]->meshes)
                    if (s)
                        if (auto d = MergeTarget(target, s, int(i)))
                        {
                            // Several sources can share one target, so the sizes add up: meshes of
                            // 100 and 50 vertices with the same material, kind and skinning ask
                            // for 150.
                            auto& r = room[d.get()];
                            r.first += s->vertices.size();
                            r.second += s->indices.size();
                        }
        }
        void GatherKidsMergeRoom(Model& target, const Entity& e, std::map<Mesh*, std::pair<std::size_t, std::size_t>>& room)
        {
            for (const auto& kid : e.kids)
            {
                if (!kid) continue;
                if (auto m = std::dynamic_pointer_cast<Model>(kid)) GatherMergeRoom(target, m->GetLods(), room);
                // GatherMergeRoom looks only at a model's own levels, so the descent happens here
                // for models and other entities alike. This gives the same order as the merge: a
                // model's meshes, then its kids.
                GatherKidsMergeRoom(target, *kid, room);
            }
        }
    }

    void Model::Collapse()
    {
        // This copy keeps the old levels alive through Clear, as the source of the merge.
        const auto old = lods;
        Clear();
        {
            std::map<Mesh*, std::pair<std::size_t, std::size_t>> room;
            GatherMergeRoom(*this, old, room);
            GatherKidsMergeRoom(*this, *this, room);
            // The targets were all made after Clear and are still empty, so these totals are their
            // full sizes. Reserving has to come before the first append to be of use.
            for (const auto& [mesh, r] : room) mesh->Reserve(r.first, r.second);
        }
        for (std::size_t n = 0; n < old.size(); ++n)
            for (const auto& s : old[n]->meshes)
            {
                if (!s) continue;
                // No matrices are needed: these meshes are already in this model's space.
                if (auto d = MergeTarget(*this, s, int(n))) s->AppendTo(d);
            }
        auto self = std::static_pointer_cast<Model>(SharedFromThis());
        CollapseKidsInto(self, self);
        // Detaching changes kids, so the loop runs over a copy. It must follow the merge, which
        // finds the children through that same list.
        for (const auto& kid : std::vector<std::shared_ptr<Entity>>(kids))
            if (kid) kid->SetParent(nullptr, true);
        // The upload waits until every source has been appended, so a target fed by many meshes
        // isn't queued again for each of them.
        for (const auto& lod : lods)
            for (const auto& mesh : lod->meshes)
                if (mesh) mesh->QueueUpload();
        UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
    }

    void Model::CopyModelData(Model& target, bool copy) const
    {
        if (!copy) target.base = base;
        for (std::size_t j = 0; j < lods.size(); ++j)
        {
            const auto meshes = lods[j]->meshes;
            // A copy gets meshes of its own; an instance holds the same mesh objects, so a later
            // vertex or material change to one shows in both.
            for (const auto& mesh : meshes)
                if (mesh) target.AddMesh(copy ? mesh->Copy() : mesh, int(j));
        }
        // The setter is used so that the target's render model and its model children get the
        // distances too.
        target.SetLodDistance(loddistance.x, loddistance.y, loddistance.z);
        if (skeleton)
        {
            // Never shared: an instance animates apart from its source.
            const auto w = target.GetWorld();
            auto c = skeleton->Copy(w ? w->animationworld : nullptr);
            c->UpdateBoneData();
            target.SetSkeleton(std::move(c));
        }
        target.loddistance = loddistance;
    }

    // Entity overrides.

    void Model::UpdateBounds(int kinds)
    {
        if (kinds & BOUNDS_LOCAL)
        {
            // The conditional yields a temporary list, which the reference keeps alive to the end
            // of the block; a model without levels simply gets an empty one.
            const auto& meshes = lods.empty() ? std::vector<std::shared_ptr<Mesh>>() : lods[0]->meshes;
            bool first = true;
            Aabb box;
            for (const auto& mesh : meshes)
            {
                if (!mesh) continue;
                // The first mesh replaces the default box instead of merging with it, so the
                // default's extents don't count.
                if (first) box = mesh->GetBounds();
                else box.Merge(mesh->GetBounds());
                first = false;
            }
            // Without a mesh there is nothing to measure, so the entity's own local bounds are
            // used.
            if (first) Entity::UpdateBounds(BOUNDS_LOCAL);
            else
            {
                if (colliderref) box.Merge(colliderref->GetBounds());
                box.Update();
                localbounds = box;
                QueueBounds(box, 2);
            }
        }
        // The local bit is taken off, so the entity's version doesn't replace the box built from
        // the meshes.
        if (kinds & ~BOUNDS_LOCAL) Entity::UpdateBounds(kinds & ~BOUNDS_LOCAL);
    }

    bool Model::Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest,
                     const PickFilter& filter, const std::shared_ptr<Object>& extra, bool recursive)
    {
        auto self = std::static_pointer_cast<Entity>(SharedFromThis());
        // A refusal ends the search for the whole branch, since the children are reached only
        // through the Entity::Pick calls below.
        if (filter && !filter(self, extra)) return false;
        if (pickmode != PICK_MESH || lods.empty() || lods[0]->meshes.empty())
            return Entity::Pick(p0, p1, result, radius, closest, filter, extra, recursive);
        const Mat4 world = GetMatrix(true);
        // The line is moved into the model's space once, which spares moving the vertices of each
        // mesh into the world.
        const Vec3 a = TransformPoint(p0, Mat4(), world);
        Vec3 b = TransformPoint(p1, Mat4(), world);
        float r = 0.0f;
        if (radius > 0.0f)
        {
            const Vec3 s = world.GetScale();
            // Dividing by each axis scale and taking the largest result keeps the radius wide
            // enough on every axis: radius 1 at scale (2, 1, 0.5) gives 0.5, 1 and 2, so r is 2.
            r = std::max({radius / s.x, radius / s.y, radius / s.z});
        }
        bool found = false;
        const auto meshes = lods[0]->meshes;
        for (const auto& mesh : meshes)
        {
            if (!mesh) continue;
            if (auto material = mesh->GetMaterial(0); material && !material->GetPickMode()) continue;
            // The box test is the cheap one and spares most misses the full mesh pick.
            if (!mesh->GetBounds().IntersectsLine(a, b, r)) continue;
            Vec3 rv(r, r, r);
            if (!mesh->Pick(a, b, result, rv, closest)) continue;
            result.entity = self;
            result.mesh = mesh;
            result.hitmatrix = world;
            result.success = true;
            result.meshlayer = -1;
            result.meshlayerinstance = iVec2(-1, -1);
            // Any hit will do here, so the first one is turned into world space and returned
            // without a look at the children.
            if (!closest)
            {
                result.position = TransformPoint(result.position, world, Mat4());
                result.normal = TransformNormal(result.normal, world, Mat4());
                return true;
            }
            found = true;
            // The line now ends at this hit, so later meshes can only answer with nearer ones. The
            // position must stay in local space until the loop is done, because b is local.
            b = result.position;
        }
        if (found)
        {
            result.position = TransformPoint(result.position, world, Mat4());
            result.normal = TransformNormal(result.normal, world, Mat4());
            // The children may still hold a nearer hit.
            Entity::Pick(p0, result.position, result, radius, closest, nullptr, extra, recursive);
            return true;
        }
        return Entity::Pick(p0, p1, result, radius, closest, filter, extra, recursive);
    }

    void Model::ApplyScale()
    {
        if (isstatic) return;
        // At a scale of (2, 1, 1) a vertex at x = 3 moves to 6. With a scale of one the meshes are
        // left alone and nothing is uploaded.
        const Vec3 s = localscale;
        if (s != Vec3(1.0f, 1.0f, 1.0f))
        {
            // A mesh may sit in several LODs (AddLod of a model shares them): scale it once.
            std::set<Mesh*> done;
            for (const auto& lod : lods)
                for (const auto& mesh : lod->meshes)
                {
                    if (!mesh || !done.insert(mesh.get()).second) continue;
                    const int count = mesh->CountVertices();
                    for (int v = 0; v < count; ++v)
                    {
                        const std::uint32_t i = std::uint32_t(v);
                        const Vec3 p = mesh->GetVertexPosition(i);
                        mesh->SetVertexPosition(i, p.x * s.x, p.y * s.y, p.z * s.z);
                    }
                    // Bounds and upload wait until all vertices of the mesh have moved, so both
                    // see the finished shape.
                    mesh->UpdateBounds();
                    mesh->QueueUpload();
                }
        }
        Entity::ApplyScale();
        UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
    }

    void Model::SetMaterial(std::shared_ptr<Material> material, bool recursive)
    {
        // Slot 0 is set in every level, so the look doesn't change with the level shown. A mesh
        // shared with an instance takes the new material there as well.
        for (const auto& lod : lods)
            for (const auto& mesh : lod->meshes)
                if (mesh) mesh->SetMaterial(material, 0);
        Entity::SetMaterial(material, recursive);
    }
}
