// The asset behind models loaded from a file: a prototype model that belongs to no world, filled
// by the engine's model loaders, and the instances made from it, which share its meshes. Cached
// by path like every asset; the cache and the base hold their instances weakly.
#pragma once
#include <list>
#include <memory>
#include <vector>

#include "Assets/Asset.h"

namespace Korvelund
{
    class Collider;
    class Entity;
    class Material;
    class Model;
    class Stream;
    class Texture;
    class World;

    class ModelBase : public Asset
    {
    public:
        ModelBase() = default;
        // Prints "Deleting model" with the path (when there is one).
        ~ModelBase() override;

        // Drops the prototype.
        void Reset() override;
        // Reads the path again through Load.
        bool Reload(int flags) override;
        // Offers the stream to each model loader in the engine's order, from the same position.
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // A model base is not copied: null.
        std::shared_ptr<Asset> Copy() override { return nullptr; }

        // A new model in the world sharing the prototype's meshes, with this base.
        std::shared_ptr<Model> Instantiate(const std::shared_ptr<World>& world);
        // The prototype's mesh collider (convex false) or convex-hull collider, built once.
        std::shared_ptr<Collider> GetCollider(bool convex);

        bool occlusion = false;
        std::int32_t fileversion = 0;
        std::list<std::weak_ptr<Model>> instances;
        std::shared_ptr<Entity> model;
        std::shared_ptr<Collider> meshcollider;
        std::shared_ptr<Collider> convexcollider;
        // glTF loading: the file's materials in file order and the textures it embeds.
        std::vector<std::shared_ptr<Material>> materials;
        std::vector<std::shared_ptr<Texture>> textures;
    };

    // The model of the file, an instance of its cached base (LOAD_UNMANAGED: a base of its own);
    // null, with "Error: Failed to load model" unless LOAD_QUIET, when no loader reads it, and
    // null without a message when the path is cached as another kind of asset.
    std::shared_ptr<Model> LoadModel(const std::shared_ptr<World>& world, const WString& path, int flags);
    // From an open stream, bypassing the cache.
    std::shared_ptr<Model> LoadModel(const std::shared_ptr<World>& world, std::shared_ptr<Stream> stream, int flags);
}
