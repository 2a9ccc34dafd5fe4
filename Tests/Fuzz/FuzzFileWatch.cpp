// Watch records: the parser of the descriptor's buffers and a watcher's handling of what it
// gives. Every entry name is one plain name; a watcher fed any records keeps its watches
// inside its folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Events/Event.h"
#include "Files/FileSystemWatcher.h"
#include "Files/FileWatchSystem.h"
#include "FuzzSupport.h"
#include "Platform/FileWatch.h"

using namespace Korvelund;

namespace
{
    constexpr std::uint32_t EntryFlags = Platform::FileWatchCreated | Platform::FileWatchDeleted |
                                         Platform::FileWatchModified | Platform::FileWatchMovedFrom |
                                         Platform::FileWatchMovedTo;

    std::shared_ptr<FileSystemWatcher>& Watcher()
    {
        static std::shared_ptr<FileSystemWatcher> w;
        if (!w || !w->IsRunning())
        {
            // One empty folder, the same for every run: nothing is ever made in it.
            static const std::string folder = [] {
                const std::string path = "/tmp/Korvelund-FuzzWatch";
                ::mkdir(path.c_str(), 0700);
                return path;
            }();
            w = CreateFileSystemWatcher(WString(folder));
        }
        return w;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<Platform::FileWatchRecord> records;
    Platform::FileWatchParse(data, size, records);
    // Each record takes a 16-byte header at least; a malformed one ends the parse.
    FUZZ_CHECK(records.size() <= size / 16 + 1);
    for (const auto& r : records)
    {
        if (r.flags & EntryFlags)
        {
            FUZZ_CHECK(!r.name.empty() && r.name != "." && r.name != "..");
            FUZZ_CHECK(r.name.find('/') == std::string::npos && r.name.find('\0') == std::string::npos);
        }
    }

    auto& w = Watcher();
    FUZZ_CHECK(w);
    KorvelundFuzz::Guard([&] { Core::FileWatchSystem::Get().Deliver(data, size); });
    for (const auto& [watch, relative] : w->GetFolders())
    {
        if (relative.empty()) continue;
        std::size_t start = 0;
        for (;;)
        {
            const std::size_t end = std::min(relative.find('/', start), relative.size());
            const std::string part = relative.substr(start, end - start);
            FUZZ_CHECK(!part.empty() && part != "." && part != "..");
            if (end == relative.size()) break;
            start = end + 1;
        }
    }
    FlushEvents();
    return 0;
}
