// The base of every file-format loader, the bridge to plug-in loaders and the engine's loader
// lists of models and materials (the texture and sound loaders' lists are kept with them, in
// Graphics/TextureLoaders/TextureLoaderRegistry.h and Audio/SoundLoaders/SoundLoaderRegistry.h). An asset's load tries the loaders of its kind
// in list order, seeking the stream back between tries; the first Load that answers true wins.
// Extensions play no part in the choice: each loader recognises its own data.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Core/Object.h"
#include "Core/WString.h"
#include "Engine/LoaderList.h"

namespace Korvelund
{
    class Stream;
}

namespace Korvelund::Core
{
    class Plugin;

    class Loader : public Object
    {
    public:
        Loader() = default;

        // Reads the asset from the stream at its current position; true on success. A false
        // answer may leave the stream anywhere. Built-in loaders override it; the base is the
        // bridge to a plug-in (plugin set): false without a live plug-in, "Loader.cpp: line 23"
        // for an asset that is not an Asset.
        virtual bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags);
        // Nothing.
        virtual void Discard(std::shared_ptr<Object> asset);

        // The extensions the loader declares: lower case, without the dot.
        std::vector<WString> extensions;
        // The plug-in a plug-in loader forwards to; empty in the built-in loaders.
        std::weak_ptr<Plugin> plugin;
    };

    enum class LoaderKind
    {
        Model,
        Material,
    };

    // The engine's loader lists. The built-in loaders, which live in modules above the engine,
    // are appended in their fixed order on first use (InstallBuiltinLoaders); afterwards only
    // AddLoader appends (plug-ins).
    class LoaderRegistry
    {
    public:
        static LoaderRegistry& Get();
        static const std::shared_ptr<LoaderRegistry>& Shared();

        // A copy of the list, so that loading threads never see it change under them.
        std::vector<std::shared_ptr<Loader>> List(LoaderKind kind);
        void Add(LoaderKind kind, std::shared_ptr<Loader> loader);

    private:
        LoaderList& Slot(LoaderKind kind);

        LoaderList modelloaders, materialloaders;
        std::once_flag installed;
    };

    // The lists of the engine, in their order.
    std::vector<std::shared_ptr<Loader>> GetLoaders(LoaderKind kind);
    void AddLoader(LoaderKind kind, std::shared_ptr<Loader> loader);

    // The plug-in entry point an asset kind loads through.
    enum class PluginEntry
    {
        None,
        Model,
        Texture,
    };
    // Asset kinds whose loads go through plug-ins (models, textures) register a test for their
    // objects with the entry point they use; the bridge asks the tests in registration order.
    void RegisterPluginAssetKind(PluginEntry entry, std::function<bool(const Object&)> test);
    PluginEntry PluginEntryFor(const Object& asset);
    // True while the stream is the bridge's view of a plug-in's output, made in this process:
    // only then may records read from it carry memory addresses.
    bool IsPluginOutput(const Stream* stream);

    // candidate.Load, where an exception the loader raises over the file fails this load with
    // its "Error: " line instead of reaching the caller.
    bool LoadGuarded(Loader& candidate, std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags);

    // Appends one instance of every built-in loader to the list of its kind, in the engine's
    // order. Defined in the top layer (Bindings/BuiltinLoaders.cpp), which sees every loader.
    void InstallBuiltinLoaders(LoaderRegistry& registry);
}
