#include "Files/FileSystem.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

#include "Core/Buffer.h"
#include "Files/FileSources.h"
#include "Files/IOSystem.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/WebCache.h"
#include "Platform/FileSystem.h"

namespace Korvelund
{
    namespace
    {
        // While a hook runs on this thread, the file functions it calls skip every IO system.
        thread_local bool hookbusy = false;
        thread_local bool scriptaccess = false;

        class HookGuard
        {
        public:
            HookGuard() : previous(hookbusy) { hookbusy = true; }
            ~HookGuard() { hookbusy = previous; }
            HookGuard(const HookGuard&) = delete;
            HookGuard& operator=(const HookGuard&) = delete;

        private:
            bool previous;
        };

        // Calls f on each IO system of a list in order until it returns true. Indices, not
        // iterators: a hook may register another IO system.
        template <class F> void EachIOSystem(std::vector<std::shared_ptr<IOSystem>>& list, F&& f)
        {
            if (hookbusy) return;
            for (std::size_t i = 0; i < list.size(); ++i)
            {
                std::shared_ptr<IOSystem> system = list[i];
                bool done;
                {
                    HookGuard guard;
                    done = f(*system);
                }
                if (done) return;
            }
        }

        // "\\" reads as "/"; everything else as passed (relative paths stay relative to the
        // working directory).
        WString Slashed(const WString& path)
        {
            WString p = path;
            for (auto& c : p)
                if (c == u'\\') c = u'/';
            return p;
        }

        std::string DiskPath(const WString& path) { return ToNativePath(Slashed(path)); }

        std::optional<Platform::PathStatus> DiskStatus(const WString& path) { return Platform::StatPath(DiskPath(path)); }

        int DiskFileType(const WString& path)
        {
            auto st = DiskStatus(path);
            if (!st) return 0;
            if (st->kind == Platform::PathKind::Folder) return 2;
            if (st->kind == Platform::PathKind::File) return 1;
            return 0;
        }

        bool IsScriptPath(const WString& path)
        {
            WString ext = ExtractExt(path).Lower();
            return ext == u"lua" || ext == u"luac";
        }


        // ---- The package step ----
        // A package answers for the paths inside the folder that holds its archive, by the
        // inner path: the rest of the lower-cased path after that folder.

        // The lower-cased folder of a package's archive; a relative archive path is taken
        // against the current directory, read once per lookup.
        WString PackageFolder(const Package& package, const WString& current)
        {
            const WString& p = package.path;
            if (!IsAbsolutePath(p) && !IsUrl(p) && !current.empty()) return ExtractDir(RealPath(current + u"/" + p)).Lower();
            // An absolute archive path always gives the same folder: kept per thread.
            thread_local std::unordered_map<std::u16string, WString> folders;
            auto it = folders.find(p);
            if (it != folders.end()) return it->second;
            if (folders.size() > 4096) folders.clear();
            WString folder = ExtractDir(RealPath(p)).Lower();
            folders.emplace(p, folder);
            return folder;
        }

        // The text after folder + "/" when the path lies inside the folder (also when it is
        // the folder itself, giving the empty text); false otherwise.
        bool Inside(const WString& lowerreal, const WString& folder, WString& inner)
        {
            std::u16string_view p(lowerreal);
            std::u16string_view f(folder);
            if (f == u"/") f = std::u16string_view();
            if (!p.starts_with(f)) return false;
            if (p.size() == f.size())
            {
                inner.clear();
                return true;
            }
            if (p[f.size()] != u'/') return false;
            inner = WString(p.substr(f.size() + 1));
            return true;
        }

        // The inner path that ReadFile asks every package for: inside the folder as above,
        // else the whole lower-cased real path without its leading "/".
        WString AnyInnerPath(const WString& lowerreal, const WString& folder)
        {
            WString inner;
            if (Inside(lowerreal, folder, inner)) return inner;
            inner = lowerreal;
            if (!inner.empty() && inner[0] == u'/') inner.erase(0, 1);
            return inner;
        }

        WString LowerReal(const WString& path)
        {
            WString real = RealPath(path);
            return real.empty() ? real : real.Lower();
        }

        std::vector<std::shared_ptr<Package>> LoadedPackages()
        {
            return Core::FileSources::Get().GetPackages();
        }

        // The first package holding the path (kind non-zero), with its inner path.
        std::shared_ptr<Package> PackageHolding(const WString& path, WString& inner, int& kind)
        {
            kind = 0;
            auto packages = LoadedPackages();
            if (packages.empty()) return nullptr;
            WString current = CurrentDir();
            WString lowerreal = LowerReal(path);
            if (lowerreal.empty() || IsUrl(lowerreal)) return nullptr;
            for (auto& package : packages)
            {
                if (!Inside(lowerreal, PackageFolder(*package, current), inner)) continue;
                kind = package->FileType(inner);
                if (kind != 0) return package;
            }
            return nullptr;
        }

        int PackagesFileType(const WString& path)
        {
            WString inner;
            int kind;
            PackageHolding(path, inner, kind);
            return kind;
        }

        bool PackagesFileSize(const WString& path, std::int64_t& size)
        {
            WString inner;
            int kind;
            auto package = PackageHolding(path, inner, kind);
            if (!package) return false;
            size = static_cast<std::int64_t>(package->FileSize(inner));
            return true;
        }

        bool PackagesFileTime(const WString& path, std::int64_t& time)
        {
            WString inner;
            int kind;
            auto package = PackageHolding(path, inner, kind);
            if (!package) return false;
            // The time of the archive file itself.
            time = FileTime(package->path, true);
            return true;
        }

        std::shared_ptr<Stream> PackagesReadFile(const WString& path)
        {
            auto packages = LoadedPackages();
            if (packages.empty()) return nullptr;
            WString current = CurrentDir();
            WString lowerreal = LowerReal(path);
            if (lowerreal.empty() || IsUrl(lowerreal)) return nullptr;
            for (auto& package : packages)
            {
                if (scriptaccess && package->IsHiddenFromScripts()) continue;
                if (auto stream = package->ReadFile(AnyInnerPath(lowerreal, PackageFolder(*package, current)))) return stream;
            }
            return nullptr;
        }

        void PackagesLoadDir(const WString& path, std::vector<WString>& names)
        {
            auto packages = LoadedPackages();
            if (packages.empty()) return;
            WString current = CurrentDir();
            WString lowerreal = LowerReal(path);
            if (lowerreal.empty() || IsUrl(lowerreal)) return;
            WString inner;
            for (auto& package : packages)
            {
                if (!Inside(lowerreal, PackageFolder(*package, current), inner)) continue;
                auto more = package->LoadDir(inner);
                names.insert(names.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            }
        }

        // ---- The FindFile index ----
        std::recursive_mutex indexmutex;
        std::map<WString, WString> fileindex;
        WString indexroot;

        void IndexFolder(const WString& folder)
        {
            std::vector<WString> entries = LoadDir(folder, true);
            for (std::size_t i = 0; i < entries.size(); ++i)
            {
                // The same name from two sources is one entry here.
                if (i > 0 && entries[i] == entries[i - 1]) continue;
                WString full = folder == u"/" ? folder + entries[i] : folder + u"/" + entries[i];
                int kind = FileType(full, true);
                if (kind == 1)
                    fileindex[entries[i].Lower()] = full;
                else if (kind == 2)
                {
                    // A link to a folder is not followed: it may lead out of the tree or into a loop.
                    auto link = Platform::StatPath(DiskPath(full), false);
                    if (link && link->kind == Platform::PathKind::Link) continue;
                    IndexFolder(full);
                }
            }
        }

        void BuildIndex()
        {
            indexroot = CurrentDir();
            fileindex.clear();
            if (!indexroot.empty() && !IsUrl(indexroot)) IndexFolder(indexroot);
        }
    }

    bool ScriptFileAccess() { return scriptaccess; }

    ScriptFileAccessScope::ScriptFileAccessScope() : previous(scriptaccess) { scriptaccess = true; }

    ScriptFileAccessScope::~ScriptFileAccessScope() { scriptaccess = previous; }

    int FileType(const WString& path, bool usepackages)
    {
        auto* engine = &Core::FileSources::Get();
        int kind = 0;
        EachIOSystem(engine->firstiosystems, [&](IOSystem& s) { return (kind = s.FileType(path)) != 0; });
        if (kind != 0) return kind;
        if (IsUrl(path)) return WebCacheFileType(path);
        kind = DiskFileType(path);
        if (kind != 0) return kind;
        if (usepackages)
        {
            kind = PackagesFileType(path);
            if (kind != 0) return kind;
        }
        EachIOSystem(engine->lastiosystems, [&](IOSystem& s) { return (kind = s.FileType(path)) != 0; });
        return kind;
    }

    std::int64_t FileSize(const WString& path, bool usepackages)
    {
        auto* engine = &Core::FileSources::Get();
        std::int64_t size = 0;
        EachIOSystem(engine->firstiosystems, [&](IOSystem& s) { return (size = s.FileSize(path)) != 0; });
        if (size != 0) return size;
        if (FileType(FixPath(RealPath(path)), false) == 1)
        {
            auto st = DiskStatus(path);
            return st ? st->size : -1;
        }
        if (usepackages && PackagesFileSize(path, size)) return size;
        EachIOSystem(engine->lastiosystems, [&](IOSystem& s) { return (size = s.FileSize(path)) != 0; });
        return size;
    }

    std::int64_t FileTime(const WString& path, bool usepackages)
    {
        if (FileType(path, false) == 1)
        {
            auto st = DiskStatus(FixPath(path));
            return st ? st->modified : 0;
        }
        std::int64_t time = 0;
        if (usepackages && PackagesFileTime(path, time)) return time;
        return 0;
    }

    std::shared_ptr<Stream> ReadFile(const WString& path, bool usepackages)
    {
        auto* engine = &Core::FileSources::Get();
        bool script = usepackages && IsScriptPath(path);
        std::shared_ptr<Stream> stream;
        EachIOSystem(engine->firstiosystems, [&](IOSystem& s) { return (stream = s.ReadFile(path)) != nullptr; });
        if (stream)
        {
            stream->SetPath(RealPath(path));
            return stream;
        }
        if (IsUrl(path)) return WebCacheReadFile(path, usepackages);
        if (!script)
        {
            stream = OpenFileStream(Slashed(path), Platform::FileMode::Read, path);
            if (stream) return stream;
        }
        if (usepackages)
        {
            stream = PackagesReadFile(path);
            if (stream) return stream;
            // A script in a package comes before one on disk; every other file the other way round.
            if (script) return ReadFile(path, false);
        }
        EachIOSystem(engine->lastiosystems, [&](IOSystem& s) { return (stream = s.ReadFile(path)) != nullptr; });
        return stream;
    }

    std::vector<WString> LoadDir(const WString& path, bool usepackages)
    {
        std::vector<WString> names;
        auto* engine = &Core::FileSources::Get();
        auto append = [&](IOSystem& s) {
            auto more = s.LoadDir(path);
            names.insert(names.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            return false;
        };
        EachIOSystem(engine->firstiosystems, append);
        WString real = RealPath(path);
        if (!real.empty() && !IsUrl(real))
        {
            std::vector<std::string> disk;
            if (Platform::ListFolder(ToNativePath(real), disk))
            {
                names.reserve(names.size() + disk.size());
                for (auto& n : disk) names.emplace_back(n);
            }
        }
        if (usepackages) PackagesLoadDir(path, names);
        EachIOSystem(engine->lastiosystems, append);

        // By lower-cased text, then by the exact text, both in 16-bit code units.
        std::vector<std::pair<WString, WString>> keyed;
        keyed.reserve(names.size());
        for (auto& n : names) keyed.emplace_back(n.Lower(), std::move(n));
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            int c = std::u16string_view(a.first).compare(std::u16string_view(b.first));
            if (c != 0) return c < 0;
            return std::u16string_view(a.second) < std::u16string_view(b.second);
        });
        names.clear();
        for (auto& k : keyed) names.push_back(std::move(k.second));
        return names;
    }

    std::vector<std::string> LoadDirUtf8(const WString& path, bool usepackages)
    {
        std::vector<std::string> out;
        for (auto& n : LoadDir(path, usepackages)) out.push_back(n.ToUtf8String());
        return out;
    }

    std::shared_ptr<Stream> WriteFile(const WString& path)
    {
        if (IsUrl(path)) return nullptr;
        WString real = RealPath(path);
        if (real.empty()) return nullptr;
        return OpenFileStream(real, Platform::FileMode::Write, real);
    }

    std::shared_ptr<Stream> OpenFile(const WString& path)
    {
        if (FileType(path, true) != 1)
        {
            auto created = WriteFile(path);
            if (!created || !created->TryClose()) return nullptr;
        }
        return OpenFileStream(Slashed(path), Platform::FileMode::Update, WString());
    }

    bool CreateFile(const WString& path)
    {
        auto stream = WriteFile(path);
        return stream && stream->TryClose();
    }

    String LoadString(const WString& path)
    {
        auto stream = ReadFile(path, true);
        if (!stream) return String();
        std::string bytes(static_cast<std::size_t>(stream->GetSize()), '\0');
        std::uint64_t n = stream->Read(bytes.data(), bytes.size());
        bytes.resize(static_cast<std::size_t>(n));
        return String(std::move(bytes));
    }

    WString LoadWString(const WString& path)
    {
        auto stream = ReadFile(path, true);
        if (!stream) return WString();
        if (stream->GetSize() > 1 && stream->ReadShort() == 0xFEFF) return stream->ReadWString();
        stream->Seek(0);
        return WString(std::string(stream->ReadString()));
    }

    WString CasedPath(const WString& path)
    {
        auto v = std::u16string_view(path);
        if (v.starts_with(u"http://") || v.starts_with(u"https://")) return path;
        if (path.empty()) return WString();
        WString fixed = FixPath(path);
        std::vector<WString> parts;
        std::size_t start = 0;
        bool absolute = IsAbsolutePath(fixed);
        if (absolute) start = 1;
        while (start <= fixed.size())
        {
            std::size_t slash = fixed.find(u'/', start);
            if (slash == std::u16string::npos) slash = fixed.size();
            if (slash > start) parts.emplace_back(fixed.substr(start, slash - start));
            start = slash + 1;
        }
        WString result = absolute ? WString(u"/") : WString();
        for (auto& part : parts)
        {
            WString taken;
            if (part == u"." || part == u"..")
                taken = part;
            else
            {
                WString dir = RealPath(result);
                auto entries = LoadDir(dir, true);
                // The exact spelling first; another letter case only when it is missing.
                bool exact = std::find(entries.begin(), entries.end(), part) != entries.end();
                if (exact)
                    taken = part;
                else
                {
                    WString lower = part.Lower();
                    for (auto& e : entries)
                        if (e.Lower() == lower)
                        {
                            taken = e;
                            break;
                        }
                    if (taken.empty()) return WString();
                }
            }
            if (!result.empty() && result.back() != u'/') result += u"/";
            result += taken;
        }
        return result;
    }

    WString FindFile(const WString& name)
    {
        std::lock_guard lock(indexmutex);
        if (fileindex.empty() || CurrentDir() != indexroot) BuildIndex();
        auto it = fileindex.find(name.Lower());
        if (it == fileindex.end()) return WString();
        if (FileType(it->second, true) != 1) return WString();
        return it->second;
    }

    bool RebuildFileIndex()
    {
        std::lock_guard lock(indexmutex);
        BuildIndex();
        return true;
    }

    void ClearFileIndex()
    {
        std::lock_guard lock(indexmutex);
        fileindex.clear();
        indexroot.clear();
    }

    std::shared_ptr<Buffer> LoadBuffer(const WString& path, bool usepackages)
    {
        auto stream = ReadFile(path, usepackages);
        if (!stream) return nullptr;
        std::uint64_t size = stream->GetSize();
        auto buffer = CreateBuffer(size);
        if (size > 0 && stream->Read(buffer->Data(), size) != size) return nullptr;
        return buffer;
    }
}
