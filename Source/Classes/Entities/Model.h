// The entity that draws meshes: levels of detail (each a Lod, a list of meshes), LOD distances
// handed to the renderer, and a Render::RenderModel mirror. LOD 0 alone defines the bounds and
// answers mesh picks.
#pragma once
#include <memory>
#include <vector>

#include "Entities/Entity.h"
#include "Graphics/Mesh.h"
#include "Math/Vec3.h"

namespace Korvelund
{
    class Lod;
    class ModelBase;
    class Skeleton;

    namespace Render
    {
        class RenderModel;
    }

    // LOD limit of AddLod(Model) and AddMesh(Mesh, int).
    inline constexpr int MaxModelLods = 4;

    class Model : public Entity
    {
    public:
        // Shadows and navigation obstacle on, COLLISION_PROP, PICK_MESH, one renderable, one
        // empty LOD, distances (16, 32, 64).
        Model();
        ~Model() override;

        // Levels of detail. AddLod answers the new index.
        int AddLod();
        // This model's hierarchy gains a level: each child model takes the matching child's
        // LOD 0, this model lodmodel's LOD 0 meshes themselves; -1 with an "Error: " line.
        int AddLod(const std::shared_ptr<Model>& lodmodel);
        // Null for a kind outside 1..4 or a negative LOD; LODs are added up to lod.
        std::shared_ptr<Mesh> AddMesh(int kind, int lod);
        // LOD 0..3 only (others are ignored).
        void AddMesh(std::shared_ptr<Mesh> mesh, int lod);
        // "Index out of range".
        std::shared_ptr<Mesh> GetMesh(int index, int lod) const;
        int CountMeshes(int lod) const;
        int CountLods() const { return int(lods.size()); }
        // Null for a bad index.
        std::shared_ptr<Lod> GetLod(int index) const;
        const std::vector<std::shared_ptr<Lod>>& GetLods() const { return lods; }
        void ClearLod(int lod);
        // One empty LOD remains.
        void Clear();
        // The first mesh of the LOD with that slot-0 material (both absent count as equal),
        // kind and skinned flag.
        std::shared_ptr<Mesh> FindMesh(const std::shared_ptr<Material>& material, int lod, int kind, bool skinned) const;
        // Also sets the distances of every model below.
        void SetLodDistance(float d1, float d2, float d3);
        Vec3 GetLodDistance() const { return loddistance; }
        // The hierarchy merged into one mesh per LOD and (material, kind, skinned), in this
        // model's space; the children are detached.
        void Collapse();
        // This model's meshes, and those of the models below, appended into target's meshes in
        // target's space; the sources are left unchanged.
        void CollapseInto(const std::shared_ptr<Model>& target);

        // LOD 0 mesh boxes merged, and the collider's box; no meshes: the entity's box.
        void UpdateBounds(int kinds = BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE) override;
        // PICK_MESH: LOD 0 meshes in their order, then the children; else the entity's pick.
        bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& result, float radius, bool closest,
                  const PickFilter& filter, const std::shared_ptr<Object>& extra, bool recursive) override;
        // Scales the vertices of every mesh (each distinct mesh once) by the local scale, then
        // the entity's: the children take the scale, this model's becomes (1, 1, 1).
        void ApplyScale() override;
        // Object's table plus "lods" and, with one, "skeleton".
        Lua::Table debug(Lua::ThisState ts) const override;
        // Slot 0 of every mesh of every LOD, then the entity's material.
        void SetMaterial(std::shared_ptr<Material> material, bool recursive = false) override;

        std::shared_ptr<Render::RenderModel> GetRenderModel() const;
        // The loaded asset this model is an instance of; null for a model of no file.
        std::shared_ptr<ModelBase> GetBase() const { return base; }
        // Copy mode: target gets copies of every mesh; instance mode: the same meshes and this
        // model's base. Both: the LOD distances and a copy of the skeleton for target's world.
        void CopyModelData(Model& target, bool copy) const;

        std::shared_ptr<ModelBase> base;

        // Skeleton and animation
        std::shared_ptr<Skeleton> GetSkeleton() const { return skeleton; }
        // Detaches the entities attached to the old skeleton's bones, enters this model into the
        // new one's users and hands its render twin to the mirror. A skeleton of no world
        // animates in this model's world.
        void SetSkeleton(std::shared_ptr<Skeleton> skeleton);
        // Queued for the skeleton's animation twin in the world's animation commands; nothing
        // without skeleton, world or a valid index. frame counts key frames; speed multiplies
        // the animation's own speed.
        void Animate(int index, float speed, int blend, int mode, int frame, int layer);
        // False when no animation has that name (ignoring case).
        bool Animate(const WString& name, float speed, int blend, int mode, int frame, int layer);
        void StopAnimation(int layer);
        void StopAnimation();
        // −1 without skeleton or match.
        int FindAnimation(const WString& name) const;
        int CountAnimations() const;
        // These four raise "Index out of range.". The length is in milliseconds.
        int CountAnimationFrames(int index) const;
        WString GetAnimationName(int index) const;
        float GetAnimationSpeed(int index) const;
        float GetAnimationLength(int index) const;
        // Adds the animations of another model file's skeleton; false without a skeleton here
        // (nothing is loaded then) or there.
        bool LoadAnimations(const WString& path, int flags);
        std::shared_ptr<Skeleton> skeleton;

        // Copies, instances and conversion; the scene entry; processing of every mesh.
        using Entity::Copy;
        using Entity::Instantiate;
        using Entity::CollapseInto;
        // Copy: distinct meshes and no base; Instantiate: the same meshes and this base.
        std::shared_ptr<Entity> Copy(const std::shared_ptr<World>& world, bool recursive = true, bool callstart = true) override;
        std::shared_ptr<Entity> Instantiate(const std::shared_ptr<World>& world, bool recursive = true,
                                            bool callstart = true) override;
        // The limb flag, then the entity's common state.
        void CopyEntitySettings(Model& target, bool deep);
        // An instance of this model (alone) with the children converted below it.
        std::shared_ptr<Model> ConvertToModel(const std::shared_ptr<World>& world, bool recursive) override;
        // A model target takes this hierarchy's meshes; any other entity, the base's pass.
        void CollapseInto(const std::shared_ptr<Entity>& target) override;
        // The last LOD (the one before a last LOD named "imposter"); hidden models give none.
        void GatherImposterMeshes(std::vector<std::shared_ptr<Mesh>>& meshes, const std::shared_ptr<Entity>& reference,
                                  bool merge, bool recursive) override;
        // Writes the model and its hierarchy by the path's extension (any case): "gltf" and
        // "glb" through SaveGltf, "mdl" the engine's own file, "obj" Wavefront OBJ with an MTL file beside it, others a plug-in
        // that lists the extension in "saveModelExtensions". New files are written beside the
        // old ones and renamed into place, so a failed save leaves the old files whole.
        // SAVE_QUIET silences every line.
        bool Save(const WString& path, int flags = 0, std::shared_ptr<Object> extra = nullptr);
        // The entity's node with "mesh": one glTF mesh of LOD 0's triangle and quad meshes
        // (quads as two triangles), their attributes and indices written into the side stream.
        bool AddGltfNode(nlohmann::json& document, int flags, std::shared_ptr<Stream> side, nlohmann::json& root) override;
        // The "model" object of the scene entry: "path" and "package" of the base, "islimb".
        bool Save(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                  std::shared_ptr<Object> extra) override;
        // The entity's keys; the side stream is left where it was.
        bool Load(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                  std::shared_ptr<Object> extra) override;
        // Over every mesh of every LOD, and the child models when recursive.
        virtual void FlipNormals(bool recursive);
        virtual void UpdateNormals(bool recursive);
        virtual void UpdateTangents(bool recursive);
        // Quads to triangles or back; meshes that do not convert and LODs above 3 are dropped.
        virtual void ConvertPrimitives(int kind, bool recursive);
        // Edge flags 15 and no displacement direction on every triangle and quad.
        virtual void ResetDisplacementNormals(bool recursive);
        // Displacement directions and edge flags that keep displaced surfaces closed along hard
        // edges and along edges shared by different meshes (within tolerance).
        virtual void UpdateDisplacementNormals(float tolerance, float threshold, bool recursive);
        // LOD 0 meshes without a collider get one; always every child model.
        virtual void BuildMeshColliders();
        // This model's meshes only, then its bounds and world placement.
        virtual void TranslateMeshes(float x, float y, float z);
        virtual void RotateMeshes(float x, float y, float z);
        virtual void ScaleMeshes(float x, float y, float z);
        // Both ends of edge a of A lie within tolerance of the ends of edge b of B (either way round).
        static bool EdgesMatch(Mesh& a, std::uint32_t edgea, Mesh& b, std::uint32_t edgeb, float tolerance);

    protected:
        Vec3 loddistance{16.0f, 32.0f, 64.0f};
        std::vector<std::shared_ptr<Lod>> lods;
    };

    // The writer of the engine's own model file, which lives in a higher layer and installs
    // itself with the engine's loaders.
    using NativeModelWriter = bool (*)(const std::shared_ptr<Model>& model, const WString& path, int flags);
    void SetNativeModelWriter(NativeModelWriter writer);

    // A new model in the world (null for none): in its entity list with its render mirror joined.
    std::shared_ptr<Model> CreateModel(const std::shared_ptr<World>& world);

    // Builders: one generated mesh in LOD 0. Null for bad segment counts (and, for the box,
    // for a kind other than triangles or quads).
    std::shared_ptr<Model> CreateBox(const std::shared_ptr<World>& world, float width, float height, float depth,
                                     int xsegments, int ysegments, int zsegments, MeshPrimitives kind);
    std::shared_ptr<Model> CreateBox(const std::shared_ptr<World>& world, float size);
    std::shared_ptr<Model> CreatePlane(const std::shared_ptr<World>& world, float width, float depth, int xsegments,
                                       int zsegments, MeshPrimitives kind);
    std::shared_ptr<Model> CreateCylinder(const std::shared_ptr<World>& world, float radius, float height, int sides,
                                          int heightsegments, int capsegments);
    std::shared_ptr<Model> CreateCone(const std::shared_ptr<World>& world, float radius, float height, int sides,
                                      int heightsegments, int capsegments);
    std::shared_ptr<Model> CreateSphere(const std::shared_ptr<World>& world, float radius, int segments);
    std::shared_ptr<Model> CreateCubeSphere(const std::shared_ptr<World>& world, float radius, int segments,
                                            MeshPrimitives kind);
}
