// The one process-wide engine object, started by the first Get and never destroyed while
// the process lives. It starts the modules in their start-up order and holds their state
// objects; each module keeps its own state (events, file sources, the asset cache ...).
#pragma once
#include <array>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Core/Table.h"

namespace Korvelund
{
    class IOSystem;
    class Mutex;
    class Package;
}

namespace Korvelund::Core
{
    class AssetCache;
    class BufferPool;
    class EventSystem;
    class FileSources;
    class FileWatchSystem;
    class IDSystem;
    class LoaderRegistry;
    class Plugin;
    class PluginSystem;
    class ThreadManager;
    class TimerSystem;
    class VirtualMachine;

    // Options read by the start-up; change them before the first GameEngine::Get.
    struct StartupOptions
    {
        bool multithreaded = true;
    };

    class GameEngine : public Object
    {
    public:
        // Raises "Only one instance of GameEngine class can be created." when an engine exists.
        GameEngine();
        GameEngine(const GameEngine&) = delete;
        GameEngine& operator=(const GameEngine&) = delete;
        ~GameEngine() override;

        // The engine, started by the first call (which must come from the main thread).
        // Calls made while the constructor runs return null.
        static GameEngine* Get();
        // The engine if it has started, without starting it (destructors and "if the engine
        // exists" checks).
        static GameEngine* Running();
        static StartupOptions& Options();

        // The packages of the loaded-package list that are still alive, in load order.
        std::vector<std::shared_ptr<Package>> GetPackages();
        // The plug-ins of the loaded-plug-in list that are still alive, in load order.
        std::vector<std::shared_ptr<Plugin>> GetPlugins();
        // Appends a weak reference to the loaded-package list.
        void AddPackage(const std::shared_ptr<Package>& package);

        // True on the event thread: the thread that started the engine.
        bool IsEventThread() const;

        // The settings: the object under "project" of Korvelund.json, with
        // "luaErrorCommand" and "luaErrorCommandArguments" filled in when missing.
        const lumetra::table& GetSettings() const { return settings; }

        // The modules' state, made in Initialize in start-up order.
        const std::shared_ptr<EventSystem>& Events() const { return events; }
        const std::shared_ptr<FileSources>& Files() const { return files; }
        const std::shared_ptr<AssetCache>& Assets() const { return assets; }
        const std::shared_ptr<FileWatchSystem>& FileWatches() const { return filewatches; }
        const std::shared_ptr<TimerSystem>& Timers() const { return timers; }
        const std::shared_ptr<PluginSystem>& Plugins() const { return pluginsystem; }
        // The loader lists of models, sounds and materials, Engine/Loader.h (the texture loaders
        // keep theirs in Graphics).
        const std::shared_ptr<LoaderRegistry>& Loaders() const { return loaders; }

        // The file module's lists under their engine names.
        std::vector<std::shared_ptr<IOSystem>>& firstiosystems;
        std::vector<std::shared_ptr<IOSystem>>& lastiosystems;
        std::vector<std::weak_ptr<Package>>& packages;

        bool multithreaded = true;
        // Guards the script layer's queue of printed lines.
        std::shared_ptr<Mutex> mutex;
        std::array<std::shared_ptr<IDSystem>, 3> idsystems;
        std::shared_ptr<IDSystem> extraids;
        // Scratch buffers for reuse, minimum size 0.
        std::shared_ptr<BufferPool> bufferpool;
        std::shared_ptr<VirtualMachine> vm;
        // The culling and rendering thread managers, made at start-up (StartThreadManagers);
        // the rendering one is reached as Render::RenderingThreadManager::Get().
        std::shared_ptr<ThreadManager> cullingthreadmanager;
        std::shared_ptr<ThreadManager> renderingthreadmanager;
        // Every world CreateWorld made, weakly (an expired entry stays), and the physics thread
        // manager of each live world, which the world's teardown releases once its worker ended.
        std::vector<std::weak_ptr<Object>> worlds;
        std::vector<std::shared_ptr<ThreadManager>> physicsthreadmanagers;

    private:
        void Initialize();
        static void ExitHandler(int status);

        std::shared_ptr<EventSystem> events;
        std::shared_ptr<FileSources> files;
        std::shared_ptr<AssetCache> assets;
        std::shared_ptr<FileWatchSystem> filewatches;
        std::shared_ptr<TimerSystem> timers;
        std::shared_ptr<PluginSystem> pluginsystem;
        std::shared_ptr<LoaderRegistry> loaders;
        lumetra::table settings;
    };

    // Reads the engine settings from a Korvelund.json file: the object under "project",
    // with the two error-command keys filled in. A missing file gives the defaults; an
    // unreadable one also prints an "Error: " line.
    lumetra::table ReadEngineSettings(const std::string& path);

    // Makes the culling and rendering thread managers (the rendering one with the GL backend)
    // and stores them in the engine. Defined in the top layer (Bindings/BuiltinThreadManagers.cpp),
    // which sees both; no GL work happens here.
    void StartThreadManagers(GameEngine& engine);
}
