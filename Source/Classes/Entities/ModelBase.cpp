/*
 * Turns a model file into a prototype entity and makes the models placed in worlds from it.
 * LoadModel gets the base from LoadAsset, Load offers the stream to the registered loaders until
 * one fills the prototype, and Instantiate derives a model from it. Each instance holds its base
 * strongly while the base lists its instances weakly, so neither keeps the other alive in a
 * circle. Colliders are built on the prototype at first request and kept. Without a loaded
 * prototype, Instantiate and GetCollider give null.
 */
#include "Entities/ModelBase.h"

#include "Assets/AssetKind.h"
#include "Engine/Loader.h"
#include "Entities/Model.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Lod.h"

namespace Korvelund
{
    namespace
    {
        const AssetKind& ModelBaseKind()
        {
            // Built on the first call and shared by both LoadModel overloads. The current
            // directory is asked for each time shownbase runs, not fixed here.
            static const AssetKind kind = [] {
                AssetKind k = AssetKind::Of<ModelBase>(u"model");
                k.shownbase = [] { return CurrentDir(); };
                return k;
            }();
            return kind;
        }
    }

    ModelBase::~ModelBase()
    {
        if (!pathtext.empty()) Print(u"Deleting model \"" + ShownAssetPath(pathtext, CurrentDir()) + u"\"");
    }

    void ModelBase::Reset()
    {
        model.reset();
        materials.clear();
        textures.clear();
        Asset::Reset();
    }

    bool ModelBase::Reload(int flags)
    {
        Reset();
        // Load does not touch this flag, so it is cleared here to keep the old file's setting from
        // surviving.
        occlusion = false;
        // A stream already set for loading takes precedence; the path is read only without one.
        auto stream = loadingstream;
        if (!stream)
        {
            if (pathtext.empty()) return false;
            stream = ReadFile(pathtext);
        }
        if (!stream) return false;
        return Load(stream, flags);
    }

    bool ModelBase::Load(std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream) return false;
        Reset();
        // The model may begin in the middle of a stream, so loaders are rewound to this position
        // and not to 0.
        const std::uint64_t start = stream->GetPosition();
        const auto loaders = Core::GetLoaders(Core::LoaderKind::Model);
        if ((flags & LOAD_QUIET) == 0 && !stream->path.empty())
            Print(u"Loading model \"" + RelativePath(stream->path) + u"\"");
        auto self = As<ModelBase>();
        for (const auto& candidate : loaders)
        {
            // The first loader that succeeds wins and is remembered; null entries are skipped.
            if (candidate && Core::LoadGuarded(*candidate, stream, self, flags))
            {
                loader = candidate;
                if (pathtext.empty()) pathtext = stream->path;
                return true;
            }
            // A loader that failed may have moved the stream and left a partial prototype, so both
            // are undone before the next one tries.
            stream->Seek(start);
            model.reset();
        }
        return false;
    }

    std::shared_ptr<Model> ModelBase::Instantiate(const std::shared_ptr<World>& world)
    {
        // Dead entries are dropped on each call, so the list does not keep growing as instances
        // come and go.
        instances.remove_if([](const std::weak_ptr<Model>& m) { return m.expired(); });
        // Null when nothing is loaded or the prototype is not a Model.
        auto prototype = std::dynamic_pointer_cast<Model>(model);
        if (!prototype) return nullptr;
        // The prototype's meshes, children and entity settings, started as a copy is.
        auto instance = std::static_pointer_cast<Model>(prototype->Instantiate(world, true, true));
        instance->base = As<ModelBase>();
        instance->SetOcclusionCulling(occlusion, false);
        instances.push_back(instance);
        return instance;
    }

    std::shared_ptr<Collider> ModelBase::GetCollider(bool convex)
    {
        if (!model) return nullptr;
        if (!convex)
        {
            if (!meshcollider)
            {
                model->BuildMeshCollider(true, false);
                meshcollider = model->GetCollider();
            }
            return meshcollider;
        }
        if (!convexcollider)
        {
            // Building the hull replaces the prototype's collider, so the hull is taken from it
            // and the mesh collider, null if not built yet, is put back.
            model->BuildHullCollider(true, 1.0f);
            convexcollider = model->GetCollider();
            model->SetCollider(meshcollider);
        }
        return convexcollider;
    }

    std::shared_ptr<Model> LoadModel(const std::shared_ptr<World>& world, const WString& path, int flags)
    {
        auto base = std::dynamic_pointer_cast<ModelBase>(LoadAsset(path, flags, ModelBaseKind()));
        return base ? base->Instantiate(world) : nullptr;
    }

    std::shared_ptr<Model> LoadModel(const std::shared_ptr<World>& world, std::shared_ptr<Stream> stream, int flags)
    {
        if (!stream) return nullptr;
        // Noted before loading for the error line below; a stream without a path fails without a
        // message.
        const WString shown = stream->path;
        auto base = std::dynamic_pointer_cast<ModelBase>(LoadAsset(stream, flags, ModelBaseKind()));
        if (!base)
        {
            if ((flags & LOAD_QUIET) == 0 && !shown.empty())
                Print(u"Error: Failed to load model \"" + ShownAssetPath(shown, CurrentDir()) + u"\"");
            return nullptr;
        }
        return base->Instantiate(world);
    }
}
