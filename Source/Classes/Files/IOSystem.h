// Hooks that answer file questions before or after the engine's own sources, and the mod
// folder overlay built on them.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Core/WString.h"

namespace Korvelund
{
    class Stream;

    // A zero, null or empty answer means "not handled": the next source is asked.
    class IOSystem : public Object
    {
    public:
        ~IOSystem() override;

        virtual int FileType(const WString& path);
        virtual std::int64_t FileSize(const WString& path);
        virtual std::shared_ptr<Stream> ReadFile(const WString& path);
        // Never asked by the file functions.
        virtual std::shared_ptr<Stream> OpenStream(const WString& path);
        virtual std::vector<WString> LoadDir(const WString& path);
    };

    namespace Core
    {
        // Overlays a folder on the current directory: a path below the current directory is
        // first looked up at the same relative place inside the mod folder.
        class ModIOSystem : public IOSystem
        {
        public:
            explicit ModIOSystem(const WString& folder);
            ~ModIOSystem() override;

            int FileType(const WString& path) override;
            std::int64_t FileSize(const WString& path) override;
            std::shared_ptr<Stream> ReadFile(const WString& path) override;
            std::vector<WString> LoadDir(const WString& path) override;

            const WString& GetFolder() const { return folder; }

        private:
            WString MapPath(const WString& path) const;
            WString folder;
        };
    }

    // Appends the IO system to the list asked first (first true) or last. Register before
    // other threads use the file functions: the lists are not locked.
    void AddIOSystem(std::shared_ptr<IOSystem> system, bool first);
    // Mounts a mod overlay at the front; false (and nothing registered) when the folder is
    // not an existing folder. There is no unmounting.
    bool MountModFolder(const WString& folder);
}
