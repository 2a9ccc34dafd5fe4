#include "Engine/GameEngine.h"

#include "Engine/PluginSystem.h"

#include <filesystem>

#include "Assets/AssetCache.h"
#include "Core/BufferPool.h"
#include "Core/Mutex.h"
#include "Engine/IDSystem.h"
#include "Engine/Loader.h"
#include "Engine/PluginSystem.h"
#include "Engine/TimerSystem.h"
#include "Events/EventSystem.h"
#include "Files/Console.h"
#include "Files/FileSources.h"
#include "Files/FileWatchSystem.h"
#include "Files/TableFiles.h"
#include "Platform/Memory.h"
#include "Platform/Process.h"
#include "Scripting/VirtualMachine.h"

namespace Korvelund::Core
{
    namespace
    {
        GameEngine* engine = nullptr;
        bool engineStarted = false;

        const char* const DefaultErrorCommand = "code";
        const char* const DefaultErrorCommandArguments = "-g \"$CurrentFile\":$CurrentLine \"$BaseDir\"";
    }

    lumetra::table ReadEngineSettings(const std::string& path)
    {
        lumetra::table document;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec))
        {
            document = LoadTable(WString(path));
            if (document.is_null())
            {
                Print("Error: Failed to read settings file \"" + path + "\"");
                document = lumetra::table();
            }
            else if (document.is_array())
            {
                Print("Error: Settings file \"" + path + "\" does not hold a JSON object");
                document = lumetra::table();
            }
        }
        lumetra::table project;
        if (auto it = document.find("project"); it != document.end())
        {
            if (it->second.is_object())
                project = it->second;
            else if (!it->second.is_null())
                Print("Error: \"project\" in settings file \"" + path + "\" is not an object");
        }
        if (!project["luaErrorCommand"].is_string()) project["luaErrorCommand"] = DefaultErrorCommand;
        if (!project["luaErrorCommandArguments"].is_string())
            project["luaErrorCommandArguments"] = DefaultErrorCommandArguments;
        return project;
    }

    GameEngine::GameEngine()
        : firstiosystems(FileSources::Get().firstiosystems), lastiosystems(FileSources::Get().lastiosystems),
          packages(FileSources::Get().packages)
    {
        if (engine) RuntimeError("Only one instance of GameEngine class can be created.");
    }

    GameEngine::~GameEngine() = default;

    StartupOptions& GameEngine::Options()
    {
        static StartupOptions options;
        return options;
    }

    std::vector<std::shared_ptr<Package>> GameEngine::GetPackages() { return files->GetPackages(); }

    std::vector<std::shared_ptr<Plugin>> GameEngine::GetPlugins() { return pluginsystem->GetPlugins(); }

    void GameEngine::AddPackage(const std::shared_ptr<Package>& package) { files->AddPackage(package); }

    bool GameEngine::IsEventThread() const { return events->IsEventThread(); }

    GameEngine* GameEngine::Running() { return engineStarted ? engine : nullptr; }

    GameEngine* GameEngine::Get()
    {
        if (engineStarted) return engine;
        engineStarted = true;
        // Network library start-up goes here (networking subsystem).
        // Owned for the life of the process, never destroyed.
        static auto* holder = new std::shared_ptr<GameEngine>(std::make_shared<GameEngine>());
        engine = holder->get();
        engine->Initialize();
        return engine;
    }

    void GameEngine::Initialize()
    {
        InstallConsoleHandlers();
        // The rendering thread's driver allocates and frees its frame's memory every frame:
        // freed memory stays in the heaps (up to 32 MiB at a heap's top, blocks up to 4 MiB).
        Platform::KeepFreedMemory(std::size_t(32) << 20, std::size_t(4) << 20);
        // The event module first: its thread, this one, is the event thread.
        events = EventSystem::Shared();
        files = FileSources::Shared();
        assets = AssetCache::Shared();
        filewatches = FileWatchSystem::Shared();
        timers = TimerSystem::Shared();
        // The plug-in list, and the archive formats its plug-ins give packages.
        pluginsystem = PluginSystem::Shared();
        PluginSystem::InstallPackageFormats();
        mutex = PrintQueueMutex();
        // Thread managers (culling, rendering, 64 animation) are created here by their
        // subsystems, then the loaders by kind and the buffer pool.
        loaders = LoaderRegistry::Shared();
        bufferpool = CreateBufferPool(0);
        vm = std::make_shared<VirtualMachine>();
        Platform::RegisterExitHandler(&GameEngine::ExitHandler);
        for (auto& ids : idsystems) ids = CreateIDSystem();
        idsystems[2]->Allocate(1); // id 0 of the third system is never handed out
        std::error_code ec;
        auto dir = std::filesystem::current_path(ec).generic_string();
        settings = ReadEngineSettings(dir + "/Korvelund.json");
        multithreaded = Options().multithreaded;
        // The rendering and culling managers run single-threaded when !multithreaded.
        StartThreadManagers(*this);
        extraids = CreateIDSystem();
    }

    void GameEngine::ExitHandler(int status)
    {
        // Lines printed on other threads and not yet written.
        if (engine && Korvelund::IsEventThread())
        {
            try
            {
                Detail::DrainEventInbox();
            }
            catch (...)
            {
            }
        }
        // The script debugger's client is disconnected and the network library shut
        // down here (scripting and networking subsystems).
        // The process keeps the status it was ending with.
        Platform::EndProcess(status);
    }
}
