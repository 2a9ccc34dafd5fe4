#include "Files/FileSource.h"

#include <unordered_map>
#include <utility>

#include "Files/FileSources.h"
#include "Files/FileSystem.h"
#include "Files/IOSystem.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/WebCache.h"
#include "Platform/FileSystem.h"

namespace Korvelund::Core
{
    // ---- The query ----

    const WString& FileQuery::Slashed() const
    {
        if (slashed == nullptr)
        {
            if (path.find(u'\\') == std::u16string::npos)
                slashed = &path;
            else
            {
                slashedcopy.emplace(path);
                for (auto& c : *slashedcopy)
                    if (c == u'\\') c = u'/';
                slashed = &*slashedcopy;
            }
        }
        return *slashed;
    }

    const WString& FileQuery::Fixed() const
    {
        if (fixed == nullptr)
        {
            const WString& s = Slashed();
            if (s.size() > 1 && s.back() == u'/')
            {
                fixedcopy.emplace(std::u16string_view(s).substr(0, s.size() - 1));
                fixed = &*fixedcopy;
            }
            else
                fixed = &s;
        }
        return *fixed;
    }

    const std::string& FileQuery::Native() const
    {
        // "\\" is one byte of its own in UTF-8, so it can be replaced after the conversion.
        if (!native)
        {
            native.emplace(ToNativePath(path));
            for (auto& c : *native)
                if (c == '\\') c = '/';
        }
        return *native;
    }

    const std::string& FileQuery::FixedNative() const
    {
        if (fixednative == nullptr)
        {
            const std::string& n = Native();
            if (n.size() > 1 && n.back() == '/')
            {
                fixednativecopy.emplace(n, 0, n.size() - 1);
                fixednative = &*fixednativecopy;
            }
            else
                fixednative = &n;
        }
        return *fixednative;
    }

    const WString& FileQuery::Real() const
    {
        if (!real) real.emplace(RealPath(path));
        return *real;
    }

    const WString& FileQuery::LowerReal() const
    {
        if (!lowerreal)
        {
            const WString& r = Real();
            lowerreal.emplace(r.empty() ? r : r.Lower());
        }
        return *lowerreal;
    }

    const WString& FileQuery::Current() const
    {
        if (!current) current.emplace(CurrentDir());
        return *current;
    }

    bool FileQuery::IsUrl() const { return Korvelund::IsUrl(path); }

    bool FileQuery::IsScript() const
    {
        WString ext = ExtractExt(path).Lower();
        return ext == u"lua" || ext == u"luac";
    }

    // ---- The defaults: nothing here ----

    FileSource::~FileSource() = default;

    std::optional<int> FileSource::FileType(const FileQuery&, bool) { return std::nullopt; }

    std::optional<std::int64_t> FileSource::FileSize(const FileQuery&, bool) { return std::nullopt; }

    std::optional<std::int64_t> FileSource::FileTime(const FileQuery&, bool) { return std::nullopt; }

    std::optional<std::shared_ptr<Stream>> FileSource::ReadFile(const FileQuery&, bool) { return std::nullopt; }

    void FileSource::LoadDir(const FileQuery&, bool, std::vector<WString>&) {}

    namespace
    {
        void Append(std::vector<WString>& names, std::vector<WString>&& more)
        {
            names.insert(names.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }

        // ---- IO systems ----

        // While a hook runs on this thread, the file functions it calls pass over every IO system.
        thread_local bool hookbusy = false;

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

        class IOSystemSource final : public FileSource
        {
        public:
            IOSystemSource(std::vector<std::shared_ptr<IOSystem>>& systems, bool first) : systems(systems), first(first) {}

            std::optional<int> FileType(const FileQuery& query, bool) override
            {
                return First([&](IOSystem& s) -> std::optional<int> {
                    int kind = s.FileType(query.Path());
                    if (kind != 0) return kind;
                    return std::nullopt;
                });
            }

            std::optional<std::int64_t> FileSize(const FileQuery& query, bool) override
            {
                // 0 is "not handled": a hook cannot report an empty file.
                return First([&](IOSystem& s) -> std::optional<std::int64_t> {
                    std::int64_t size = s.FileSize(query.Path());
                    if (size != 0) return size;
                    return std::nullopt;
                });
            }

            // No FileTime: IO systems take part in it only through its FileType call.

            std::optional<std::shared_ptr<Stream>> ReadFile(const FileQuery& query, bool) override
            {
                auto stream = First([&](IOSystem& s) -> std::optional<std::shared_ptr<Stream>> {
                    auto stream = s.ReadFile(query.Path());
                    if (stream) return stream;
                    return std::nullopt;
                });
                // A stream from the last list keeps the path its hook gave it.
                if (stream && first) (*stream)->SetPath(query.Real());
                return stream;
            }

            void LoadDir(const FileQuery& query, bool, std::vector<WString>& names) override
            {
                // Every hook's listing, not only the first non-empty one.
                First([&](IOSystem& s) -> std::optional<bool> {
                    Append(names, s.LoadDir(query.Path()));
                    return std::nullopt;
                });
            }

        private:
            // Asks each IO system in list order until one answers. Indices, not iterators: a
            // hook may register another IO system.
            template <class Ask> auto First(Ask&& ask) -> decltype(ask(std::declval<IOSystem&>()))
            {
                if (hookbusy) return std::nullopt;
                for (std::size_t i = 0; i < systems.size(); ++i)
                {
                    std::shared_ptr<IOSystem> system = systems[i];
                    HookGuard guard;
                    if (auto answer = ask(*system)) return answer;
                }
                return std::nullopt;
            }

            std::vector<std::shared_ptr<IOSystem>>& systems;
            bool first;
        };

        // ---- The web cache ----

        class WebCacheSource final : public FileSource
        {
        public:
            // 1 when the URL's copy exists or could be downloaded, else 0; the package flag
            // plays no part.
            std::optional<int> FileType(const FileQuery& query, bool) override
            {
                if (!query.IsUrl()) return std::nullopt;
                return WebCacheFileType(query.Path());
            }

            std::optional<std::shared_ptr<Stream>> ReadFile(const FileQuery& query, bool usepackages) override
            {
                if (!query.IsUrl()) return std::nullopt;
                return WebCacheReadFile(query.Path(), usepackages);
            }
        };

        // ---- The disk ----

        class DiskSource final : public FileSource
        {
        public:
            explicit DiskSource(FileSources& owner) : owner(owner) {}

            // The path as passed (a relative one is relative to the working directory).
            std::optional<int> FileType(const FileQuery& query, bool) override
            {
                auto st = Platform::StatPath(query.Native());
                if (!st) return std::nullopt;
                if (st->kind == Platform::PathKind::Folder) return 2;
                if (st->kind == Platform::PathKind::File) return 1;
                return std::nullopt;
            }

            // A file by the FileType of its fixed real path (IO systems included, packages
            // not); then the size of the path as passed, or -1 when that query fails.
            std::optional<std::int64_t> FileSize(const FileQuery& query, bool) override
            {
                FileQuery real(query.Real());
                if (owner.FileType(FileQuery(real.Fixed()), false) != 1) return std::nullopt;
                auto st = Platform::StatPath(query.Native());
                return st ? st->size : -1;
            }

            // A file by the FileType of the path without packages; then the time of the fixed
            // path, or 0 when that query fails.
            std::optional<std::int64_t> FileTime(const FileQuery& query, bool) override
            {
                if (owner.FileType(query, false) != 1) return std::nullopt;
                auto st = Platform::StatPath(query.FixedNative());
                return st ? st->modified : 0;
            }

            // Scripts are left to the packages while they take part.
            std::optional<std::shared_ptr<Stream>> ReadFile(const FileQuery& query, bool usepackages) override
            {
                if (usepackages && query.IsScript()) return std::nullopt;
                auto stream = OpenFileStream(query.Slashed(), Platform::FileMode::Read, query.Path());
                if (stream) return stream;
                return std::nullopt;
            }

            void LoadDir(const FileQuery& query, bool, std::vector<WString>& names) override
            {
                const WString& real = query.Real();
                if (real.empty() || Korvelund::IsUrl(real)) return;
                std::vector<std::string> disk;
                if (!Platform::ListFolder(ToNativePath(real), disk)) return;
                names.reserve(names.size() + disk.size());
                for (auto& n : disk) names.emplace_back(n);
            }

        private:
            FileSources& owner;
        };

        // ---- The loaded packages ----
        // A package answers for the paths inside the folder that holds its archive, by the
        // inner path: the rest of the real path after that folder, placed by its lower-cased form.

        // The lower-cased folder of a package's archive; a relative archive path is taken
        // against the current directory (made in scratch). The text stays valid until the
        // next call on this thread.
        const WString& PackageFolder(const Package& package, const WString& current, WString& scratch)
        {
            const WString& p = package.path;
            if (!IsAbsolutePath(p) && !IsUrl(p) && !current.empty())
            {
                scratch = ExtractDir(RealPath(current + u"/" + p)).Lower();
                return scratch;
            }
            // An absolute archive path always gives the same folder: kept per thread.
            thread_local std::unordered_map<std::u16string, WString> folders;
            auto it = folders.find(p);
            if (it != folders.end()) return it->second;
            if (folders.size() > 4096) folders.clear();
            return folders.emplace(p, ExtractDir(RealPath(p)).Lower()).first->second;
        }

        // The real path of a lookup in both spellings: the lower-cased one places it in a
        // package's folder, the one as written names the entry, so that a package finds the
        // exact spelling before another letter case.
        struct PackagedPath
        {
            const WString& lower;
            const WString& real;
        };

        // The text after folder + "/" when the path lies inside the folder (also when it is
        // the folder itself, giving the empty text), in the path's own spelling; false otherwise.
        bool Inside(const PackagedPath& path, const WString& folder, WString& inner)
        {
            std::u16string_view p(path.lower);
            std::u16string_view f(folder);
            if (f == u"/") f = std::u16string_view();
            if (!p.starts_with(f)) return false;
            if (p.size() == f.size())
            {
                inner.clear();
                return true;
            }
            if (p[f.size()] != u'/') return false;
            inner = WString(std::u16string_view(path.real).substr(f.size() + 1));
            return true;
        }

        // The inner path that ReadFile asks every package for: inside the folder as above,
        // else the whole real path without its leading "/".
        WString AnyInnerPath(const PackagedPath& path, const WString& folder)
        {
            WString inner;
            if (Inside(path, folder, inner)) return inner;
            inner = path.real;
            if (!inner.empty() && inner[0] == u'/') inner.erase(0, 1);
            return inner;
        }

        // The real path the packages are asked by; none when no package can hold it.
        std::optional<PackagedPath> PackagedPathOf(const FileQuery& query)
        {
            const WString& lowerreal = query.LowerReal();
            if (lowerreal.empty() || IsUrl(lowerreal)) return std::nullopt;
            // Lower-casing keeps the length: one code unit for one.
            if (lowerreal.size() != query.Real().size()) return PackagedPath{lowerreal, lowerreal};
            return PackagedPath{lowerreal, query.Real()};
        }

        class PackageSource final : public FileSource
        {
        public:
            explicit PackageSource(FileSources& owner) : owner(owner) {}

            std::optional<int> FileType(const FileQuery& query, bool usepackages) override
            {
                Held held = Holding(query, usepackages);
                if (!held.package) return std::nullopt;
                return held.kind;
            }

            std::optional<std::int64_t> FileSize(const FileQuery& query, bool usepackages) override
            {
                Held held = Holding(query, usepackages);
                if (!held.package) return std::nullopt;
                return static_cast<std::int64_t>(held.package->FileSize(held.inner));
            }

            // The time of the archive file itself.
            std::optional<std::int64_t> FileTime(const FileQuery& query, bool usepackages) override
            {
                Held held = Holding(query, usepackages);
                if (!held.package) return std::nullopt;
                return owner.FileTime(FileQuery(held.package->path), true);
            }

            // Every package is asked, the restricted ones with a password not for a script's
            // call. A script no package holds is read as with the package flag false: a script
            // in a package comes before one on disk, every other file the other way round.
            std::optional<std::shared_ptr<Stream>> ReadFile(const FileQuery& query, bool usepackages) override
            {
                if (!usepackages) return std::nullopt;
                auto packages = owner.GetPackages();
                if (!packages.empty())
                {
                    const WString& current = query.Current();
                    if (auto path = PackagedPathOf(query))
                    {
                        bool script = ScriptFileAccess();
                        WString scratch;
                        for (auto& package : packages)
                        {
                            if (script && package->IsHiddenFromScripts()) continue;
                            if (auto stream = package->ReadFile(AnyInnerPath(*path, PackageFolder(*package, current, scratch)))) return stream;
                        }
                    }
                }
                if (query.IsScript()) return owner.ReadFile(query, false);
                return std::nullopt;
            }

            void LoadDir(const FileQuery& query, bool usepackages, std::vector<WString>& names) override
            {
                if (!usepackages) return;
                auto packages = owner.GetPackages();
                if (packages.empty()) return;
                const WString& current = query.Current();
                auto path = PackagedPathOf(query);
                if (!path) return;
                WString inner, scratch;
                for (auto& package : packages)
                    if (Inside(*path, PackageFolder(*package, current, scratch), inner)) Append(names, package->LoadDir(inner));
            }

        private:
            // The first package holding the path (kind non-zero), with its inner path; none
            // without the package flag.
            struct Held
            {
                std::shared_ptr<Package> package;
                WString inner;
                int kind = 0;
            };

            Held Holding(const FileQuery& query, bool usepackages)
            {
                Held held;
                if (!usepackages) return held;
                auto packages = owner.GetPackages();
                if (packages.empty()) return held;
                const WString& current = query.Current();
                auto path = PackagedPathOf(query);
                if (!path) return held;
                WString scratch;
                for (auto& package : packages)
                {
                    if (!Inside(*path, PackageFolder(*package, current, scratch), held.inner)) continue;
                    held.kind = package->FileType(held.inner);
                    if (held.kind != 0)
                    {
                        held.package = package;
                        return held;
                    }
                }
                return held;
            }

            FileSources& owner;
        };
    }

    std::unique_ptr<FileSource> MakeIOSystemSource(std::vector<std::shared_ptr<IOSystem>>& systems, bool first)
    {
        return std::make_unique<IOSystemSource>(systems, first);
    }

    std::unique_ptr<FileSource> MakeWebCacheSource() { return std::make_unique<WebCacheSource>(); }

    std::unique_ptr<FileSource> MakeDiskSource(FileSources& owner) { return std::make_unique<DiskSource>(owner); }

    std::unique_ptr<FileSource> MakePackageSource(FileSources& owner) { return std::make_unique<PackageSource>(owner); }
}
