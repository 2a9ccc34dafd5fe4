#include "Engine/Loader.h"

#include "Assets/Asset.h"
#include "Core/Buffer.h"
#include "Core/ModuleState.h"
#include "Files/BufferStream.h"
#include "Files/Console.h"
#include "Files/Stream.h"

namespace Korvelund::Core
{
    bool Loader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags)
    {
        auto owner = plugin.lock();
        if (!owner) return false;
        if (!std::dynamic_pointer_cast<Asset>(asset)) RuntimeError("Loader.cpp: line 23");
        // The plug-in bridge: the entry point by asset kind (model, else texture), the input
        // bytes (LoaderInput), the plug-in's lock unless it is thread-safe, its context around
        // the call, and the asset read back from the output through a static buffer stream.
        // Plug-in libraries finish it; until then no plug-in answers.
        return false;
    }

    void Loader::Discard(std::shared_ptr<Object>) {}

    std::shared_ptr<Buffer> LoaderInput(const std::shared_ptr<Stream>& stream)
    {
        if (!stream) return nullptr;
        std::uint64_t position = stream->GetPosition(), size = stream->GetSize();
        std::uint64_t n = size > position ? size - position : 0;
        if (auto memory = std::dynamic_pointer_cast<BufferStream>(stream))
        {
            auto& data = memory->data;
            if (!data) return n == 0 ? CreateBuffer(0) : nullptr;
            if (data->GetSize() < position + n) return nullptr;
            // A view that keeps the stream's buffer alive.
            if (n == 0) return CreateBuffer(0);
            return CreateStaticBuffer(data->Data() + position, n, data);
        }
        auto buffer = CreateBuffer(n);
        if (n != 0 && stream->Read(buffer->Data(), n) != n) return nullptr;
        return buffer;
    }

    LoaderRegistry& LoaderRegistry::Get()
    {
        auto& registry = *ModuleState<LoaderRegistry>();
        std::call_once(registry.installed, [&registry] { InstallBuiltinLoaders(registry); });
        return registry;
    }

    const std::shared_ptr<LoaderRegistry>& LoaderRegistry::Shared()
    {
        Get();
        return ModuleState<LoaderRegistry>();
    }

    std::vector<std::shared_ptr<Loader>>& LoaderRegistry::Slot(LoaderKind kind)
    {
        switch (kind)
        {
        case LoaderKind::Texture: return textureloaders;
        case LoaderKind::Model: return modelloaders;
        case LoaderKind::Sound: return soundloaders;
        case LoaderKind::Material: break;
        }
        return materialloaders;
    }

    std::vector<std::shared_ptr<Loader>> LoaderRegistry::List(LoaderKind kind)
    {
        std::lock_guard lock(mutex);
        return Slot(kind);
    }

    void LoaderRegistry::Add(LoaderKind kind, std::shared_ptr<Loader> loader)
    {
        if (!loader) return;
        std::lock_guard lock(mutex);
        Slot(kind).push_back(std::move(loader));
    }

    std::vector<std::shared_ptr<Loader>> GetLoaders(LoaderKind kind) { return LoaderRegistry::Get().List(kind); }

    void AddLoader(LoaderKind kind, std::shared_ptr<Loader> loader) { LoaderRegistry::Get().Add(kind, std::move(loader)); }
}
