// The state of the plug-in module: the loaded plug-ins, weakly, in load order, under their
// own lock. The engine takes it at start-up and hands packages the plug-ins' archive formats.
#pragma once
#include <memory>
#include <vector>

namespace Korvelund
{
    class Mutex;
}

namespace Korvelund::Core
{
    class Plugin;

    class PluginSystem
    {
    public:
        PluginSystem();
        static const std::shared_ptr<PluginSystem>& Shared();

        // The live plug-ins, in load order; entries of dead ones are skipped, not removed.
        std::vector<std::shared_ptr<Plugin>> GetPlugins();
        void Add(const std::shared_ptr<Plugin>& plugin);
        // Packages ask the loaded plug-ins for the archive formats they cannot read themselves.
        static void InstallPackageFormats();

        const std::shared_ptr<Mutex> mutex;
        std::vector<std::weak_ptr<Plugin>> plugins;
    };
}
