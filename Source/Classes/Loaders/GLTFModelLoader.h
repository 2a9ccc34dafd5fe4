// glTF 2.0 documents, as JSON text (with buffers in files or data URIs) or as GLB containers,
// read into a model asset: a hierarchy of models with meshes, their materials and textures,
// and a skeleton with one track per bone and animation when the document has skins or
// animations. Anything else is declined without a message.
#pragma once
#include <memory>
#include <string>

#include "Core/Table.h"
#include "Engine/Loader.h"

namespace Korvelund
{
    class Bone;
    class Entity;
    class Model;
    class Skeleton;
}

namespace Korvelund::Core
{
    struct GLTFLoad;
    struct GLTFMaterial;
    struct GLTFNode;

    struct GLTFModelLoader : public Loader
    {
        // The extensions "gltf" and "glb".
        GLTFModelLoader();

        // A broken document of this format prints one "Error: " line and answers false; every
        // index, count and byte range is checked before it is used.
        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags) override;

        // KHR_texture_transform of one texture reference: only its rotation is reported.
        virtual void LoadTextureTransform(GLTFLoad& load, GLTFMaterial& material, const lumetra::table* extensions, int slot);
        // The model of one node and, below it, of its children; null when the document fails.
        virtual std::shared_ptr<Model> LoadNode(GLTFLoad& load, const std::string& indent, int index,
                                                const std::shared_ptr<Entity>& parent, int depth);
        // One bone for the entity, then its children's.
        virtual void LoadBones(GLTFLoad& load, const std::shared_ptr<Skeleton>& skeleton, const std::shared_ptr<Model>& model,
                               const std::shared_ptr<Entity>& entity, const std::shared_ptr<Bone>& parent, int depth);
        // Detaches the models below without children and meshes, depth first.
        virtual void RemoveEmptyModels(const std::shared_ptr<Model>& model);
    };
}
