// Zip packages from arbitrary bytes: loaded quietly from a temporary file, every entry
// listed, typed, sized and read, every file extracted below a temporary folder (nothing
// may land outside it), then everything removed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Events/Event.h"
#include "FuzzSupport.h"

using namespace Korvelund;
namespace fs = std::filesystem;

namespace
{
    fs::path root;

    bool Inside(const fs::path& base, const fs::path& p)
    {
        std::error_code ec;
        fs::path real = fs::weakly_canonical(p, ec);
        if (ec) return false;
        auto rel = real.lexically_relative(base);
        return !rel.empty() && *rel.begin() != "..";
    }

    void Walk(Package& package, const WString& folder, const fs::path& out, int depth)
    {
        FUZZ_CHECK(depth < 4096);
        for (const WString& name : package.LoadDir(folder))
        {
            FUZZ_CHECK(!name.empty());
            FUZZ_CHECK(name != u"." && name != u"..");
            WString entry = folder.empty() ? name : folder + u"/" + name;
            const int type = package.FileType(entry);
            FUZZ_CHECK(type == 1 || type == 2);
            (void)package.FileTime(entry);
            if (type == 2)
            {
                Walk(package, entry, out, depth + 1);
                continue;
            }
            const std::uint64_t size = package.FileSize(entry);
            if (auto stream = package.ReadFile(entry))
            {
                FUZZ_CHECK(stream->GetSize() == size);
                stream->Close();
            }
            fs::path destination = out / fs::path(entry.ToUtf8String());
            FUZZ_CHECK(Inside(out, destination));
            std::error_code ec;
            fs::create_directories(destination.parent_path(), ec);
            if (ec) continue;
            if (package.ExtractFile(entry, WString(destination.string())))
                FUZZ_CHECK(fs::file_size(destination, ec) == size && !ec);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (root.empty())
    {
        char pattern[] = "/tmp/Korvelund-Fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern));
        root = fs::canonical(pattern);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(root, ec);
        });
    }
    fs::path archive = root / "input.zip";
    fs::path out = root / "out";
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    fs::create_directories(out);

    KorvelundFuzz::Guard([&] {
        auto package = LoadPackage(WString(archive.string()), LOAD_QUIET);
        if (!package) return;
        Walk(*package, WString(), out, 0);
        const int count = package->CountFiles();
        for (int i = 0; i < count && i < 1024; ++i)
        {
            // A name that could lead outside the archive's folder is never listed.
            const std::string name = package->GetFileName(i).ToUtf8String();
            FUZZ_CHECK(name.empty() || (name[0] != '/' && name[0] != '\\'));
            std::string part;
            for (char c : name + "/")
            {
                if (c != '/' && c != '\\')
                {
                    part.push_back(c);
                    continue;
                }
                FUZZ_CHECK(part != "..");
                part.clear();
            }
            (void)package->GetFileComment(i);
        }
        (void)package->GetComment();
    });

    // Nothing but the archive and the output folder next to it, and only plain files and
    // folders inside the output folder.
    for (const auto& e : fs::directory_iterator(root))
        FUZZ_CHECK(e.path() == archive || e.path() == out);
    for (const auto& e : fs::recursive_directory_iterator(out))
        FUZZ_CHECK(!e.is_symlink() && Inside(out, e.path()));
    std::error_code ec;
    fs::remove_all(out, ec);
    // The unloading line queues a print event; no main loop drains the queue here.
    FlushEvents();
    return 0;
}
