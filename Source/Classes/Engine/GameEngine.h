// The one process-wide engine object: shared state of every subsystem, started by the
// first Get and never destroyed while the process lives.
#pragma once
#include <array>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Core/Object.h"
#include "Core/Table.h"
#include "Engine/IDSystem.h"
#include "Window/Event.h"

namespace Korvelund
{
    class Asset;
    class IOSystem;
    class Mutex;
    class Package;
}

namespace Korvelund::Core
{
    class BufferPool;
    class Plugin;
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
        static StartupOptions& Options();

        // The packages of the loaded-package list that are still alive, in load order.
        std::vector<std::shared_ptr<Package>> GetPackages();
        // Appends a weak reference to the loaded-package list.
        void AddPackage(const std::shared_ptr<Package>& package);
        // A snapshot of the loaded plug-ins, in load order.
        std::vector<std::shared_ptr<Plugin>> GetPlugins();

        // True on the thread that started the engine: it owns the event queue, the
        // listeners, the windows and the main Lua state.
        bool IsEventThread() const { return std::this_thread::get_id() == eventthread; }

        // The settings: the object under "project" of Korvelund.json, with
        // "luaErrorCommand" and "luaErrorCommandArguments" filled in when missing.
        const lumetra::table& GetSettings() const { return settings; }

        // Members, in the order their subsystems use them. Later subsystems add theirs
        // at the places marked below.

        bool vrenabled = false;
        bool renderstarted = false;
        // IO systems asked before and after the engine's own sources (AddIOSystem). The guard
        // that keeps a running hook from reaching them again is per thread (Files/FileSystem).
        std::vector<std::shared_ptr<IOSystem>> firstiosystems;
        std::vector<std::shared_ptr<IOSystem>> lastiosystems;
        // speakers, textures, meshes: with the audio and render subsystems.

        std::shared_ptr<Mutex> pluginmutex; // guards the plug-in list (plug-in subsystem)
        std::shared_ptr<Mutex> packagemutex; // guards the package list (package subsystem)
        // Every package LoadPackage loaded that may still be alive, in load order; AddPackage
        // drops the references to packages already gone.
        std::vector<std::weak_ptr<Package>> packages;
        // Loaded plug-ins, in load order (plug-in subsystem), guarded by pluginmutex.
        std::vector<std::shared_ptr<Plugin>> plugins;
        // The asset cache: lower-case real path -> asset, guarded by AssetCacheMutex().
        std::map<std::u16string, std::weak_ptr<Asset>> assetcache;
        bool multithreaded = true;
        bool windowclassesregistered = false;
        bool blockwindowskey = true;
        // windows, activewindow, timerwindow, windowsbyhandle, timersbyid: with the window subsystem.

        IDSystem timerids{0};
        IDSystem auxids{0};
        // Listeners by id, then by source (the empty source is one key), in registration order.
        std::map<EventId, std::map<std::weak_ptr<Object>, std::vector<std::shared_ptr<const EventListener>>,
                                   std::owner_less<std::weak_ptr<Object>>>>
            eventlisteners;

        // Guards the script layer's queue of printed lines.
        std::shared_ptr<Mutex> mutex;
        std::array<std::shared_ptr<IDSystem>, 3> idsystems;
        std::shared_ptr<IDSystem> extraids;
        // loaders, thread managers (culling, rendering, 64 animation): with their
        // subsystems, created in Initialize.
        // Scratch buffers for reuse, minimum size 0.
        std::shared_ptr<BufferPool> bufferpool;
        // The engine string map (GetEngineString, SetEngineString).
        std::map<std::u16string, std::u16string> enginestrings;
        std::mutex enginestringsmutex;

        // The event queue, oldest first, at most 1000 events (event thread only).
        std::list<Event> eventqueue;
        int eventcount = 0;

        // Work posted by other threads for the event thread (printed lines, emitted events).
        std::mutex inboxmutex;
        std::vector<std::function<void()>> inbox;
        bool draininginbox = false;

        std::shared_ptr<VirtualMachine> vm;

    private:
        void Initialize();
        static void ExitHandler(int status);

        std::shared_ptr<Mutex> spare[2]; // made with the other mutexes, locked by nothing
        lumetra::table settings;
        std::thread::id eventthread;
    };

    // Reads the engine settings from a Korvelund.json file: the object under "project",
    // with the two error-command keys filled in. A missing file gives the defaults; an
    // unreadable one also prints an "Error: " line.
    lumetra::table ReadEngineSettings(const std::string& path);
}
