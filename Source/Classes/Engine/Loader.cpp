/*
 * Bridges asset loads to plug-ins and keeps the ordered lists of model and material loaders.
 * Loader::Load finds the live plug-in, asks the registered kind tests which entry point fits the
 * asset, runs that entry inside a PluginCall and feeds its output back to the asset's own Load as
 * a stream. During that inner load a thread-local pointer marks the stream, which IsPluginOutput
 * compares by address. The kind tests and the registry live in ModuleState, and the registry is
 * filled with the built-in loaders the first time it is asked for.
 */
#include "Engine/Loader.h"

#include "Assets/Asset.h"
#include "Core/Buffer.h"
#include "Core/ModuleState.h"
#include "Engine/Plugin.h"
#include "Files/BufferStream.h"
#include "Files/Console.h"
#include "Files/LoaderInput.h"
#include "Files/Stream.h"

namespace Korvelund::Core
{
    namespace
    {
        // The stream over a plug-in's output while an asset reads it, on this thread.
        struct PluginOutputScope
        {
            // Keeps the outer stream, so a plug-in load nested inside another on the same thread
            // puts it back when it ends.
            explicit PluginOutputScope(const Stream* stream) : previous(current) { current = stream; }
            ~PluginOutputScope() { current = previous; }
            const Stream* previous;
            static thread_local const Stream* current;
        };
        thread_local const Stream* PluginOutputScope::current = nullptr;
    }

    // Only exceptions derived from std::exception become false; anything else still reaches the
    // caller.
    bool LoadGuarded(Loader& candidate, std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags)
    {
        try
        {
            return candidate.Load(std::move(stream), std::move(asset), flags);
        }
        catch (const std::exception& e)
        {
            Print(std::string("Error: ") + e.what());
            return false;
        }
    }

    bool Loader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags)
    {
        // The shared pointer keeps the library open until this call returns, even if the last
        // other owner lets go meanwhile.
        auto owner = plugin.lock();
        if (!owner) return false;
        auto target = std::dynamic_pointer_cast<Asset>(asset);
        if (!target)
            RuntimeError(std::string("Loader.cpp: line 23: the object to load into is ") + (asset ? "not an asset" : "missing"));
        PluginSDK::LoadModelFunction entry = nullptr;
        switch (PluginEntryFor(*target))
        {
        case PluginEntry::Model: entry = owner->LoadModel; break;
        case PluginEntry::Texture: entry = owner->LoadTextureExport; break;
        case PluginEntry::None: break;
        }
        // entry is null both for an asset of no registered kind and for a plug-in without that
        // export.
        if (!entry || !stream) return false;
        auto input = LoaderInput(stream);
        if (!input) return false;
        // The lock (unless thread-safe) and the context, released on every path.
        PluginCall call(*owner, true);
        std::uint64_t outsize = 0;
        const WString path = stream->path;
        void* output = entry(call.Context(), input->Data(), input->GetSize(), path.c_str(), &outsize);
        if (!output) return false;
        // The output is read completely before the context goes.
        auto view = CreateBufferStream(CreateStaticBuffer(output, outsize), path);
        // Locals end in reverse order: the mark is taken back, then the view goes, and only then
        // does call free the context and unlock. Keep call declared before them.
        PluginOutputScope scope(view.get());
        return target->Load(view, flags);
    }

    namespace
    {
        struct PluginKinds
        {
            std::mutex mutex;
            std::vector<std::pair<PluginEntry, std::function<bool(const Object&)>>> kinds;
        };
    }

    void RegisterPluginAssetKind(PluginEntry entry, std::function<bool(const Object&)> test)
    {
        auto& state = *ModuleState<PluginKinds>();
        std::lock_guard lock(state.mutex);
        state.kinds.emplace_back(entry, std::move(test));
    }

    PluginEntry PluginEntryFor(const Object& asset)
    {
        auto& state = *ModuleState<PluginKinds>();
        std::lock_guard lock(state.mutex);
        // The tests run with the mutex held, so a test must not register a kind or ask for an
        // entry itself.
        for (const auto& [entry, test] : state.kinds)
            if (test && test(asset)) return entry;
        return PluginEntry::None;
    }

    bool IsPluginOutput(const Stream* stream) { return stream != nullptr && stream == PluginOutputScope::current; }

    void Loader::Discard(std::shared_ptr<Object>) {}

    LoaderRegistry& LoaderRegistry::Get()
    {
        auto& registry = *ModuleState<LoaderRegistry>();
        // InstallBuiltinLoaders must add through the registry it is given; AddLoader would
        // re-enter this call_once while it is still running.
        std::call_once(registry.installed, [&registry] { InstallBuiltinLoaders(registry); });
        return registry;
    }

    const std::shared_ptr<LoaderRegistry>& LoaderRegistry::Shared()
    {
        // Called for its effect: the pointer is not given out before the built-in loaders are in.
        Get();
        return ModuleState<LoaderRegistry>();
    }

    LoaderList& LoaderRegistry::Slot(LoaderKind kind)
    {
        switch (kind)
        {
        case LoaderKind::Model: return modelloaders;
        case LoaderKind::Material: break;
        }
        return materialloaders;
    }

    std::vector<std::shared_ptr<Loader>> LoaderRegistry::List(LoaderKind kind) { return Slot(kind).List(); }

    void LoaderRegistry::Add(LoaderKind kind, std::shared_ptr<Loader> loader) { Slot(kind).Add(std::move(loader)); }

    std::vector<std::shared_ptr<Loader>> GetLoaders(LoaderKind kind) { return LoaderRegistry::Get().List(kind); }

    void AddLoader(LoaderKind kind, std::shared_ptr<Loader> loader) { LoaderRegistry::Get().Add(kind, std::move(loader)); }
}
