#include "Files/FileSystem.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

#include "Core/Buffer.h"
#include "Files/FileSource.h"
#include "Files/FileSources.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Platform/FileSystem.h"

namespace Korvelund
{
    namespace
    {
        // Set while a script's call reads files on this thread (ScriptFileAccessScope).
        thread_local bool scriptaccess = false;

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
                    auto link = Platform::StatPath(Core::FileQuery(full).Native(), false);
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

    int FileType(const WString& path, bool usepackages) { return Core::FileSources::Get().FileType(Core::FileQuery(path), usepackages); }

    std::int64_t FileSize(const WString& path, bool usepackages)
    {
        return Core::FileSources::Get().FileSize(Core::FileQuery(path), usepackages);
    }

    std::int64_t FileTime(const WString& path, bool usepackages)
    {
        return Core::FileSources::Get().FileTime(Core::FileQuery(path), usepackages);
    }

    std::shared_ptr<Stream> ReadFile(const WString& path, bool usepackages)
    {
        return Core::FileSources::Get().ReadFile(Core::FileQuery(path), usepackages);
    }

    std::shared_ptr<Stream> ReadFile(const WString& path, std::int64_t& time, bool usepackages)
    {
        auto stream = ReadFile(path, usepackages);
        if (!stream) return nullptr;
        const std::int64_t opened = stream->GetFileTime();
        time = opened != 0 ? opened : FileTime(path, usepackages);
        return stream;
    }

    std::vector<WString> LoadDir(const WString& path, bool usepackages)
    {
        std::vector<WString> names;
        Core::FileSources::Get().LoadDir(Core::FileQuery(path), usepackages, names);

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
        return OpenFileStream(Core::FileQuery(path).Slashed(), Platform::FileMode::Update, WString());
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
        // Each component spelled out (no ".", "..", or empty one): when the disk has the path as
        // spelled, it has every component so, and one query answers without splitting it.
        const bool plain = [&fixed] {
            const std::u16string_view v(fixed);
            for (std::size_t start = v.starts_with(u'/') ? 1 : 0; start <= v.size();)
            {
                std::size_t slash = v.find(u'/', start);
                if (slash == std::u16string_view::npos) slash = v.size();
                const std::u16string_view part = v.substr(start, slash - start);
                if (part.empty() || part == u"." || part == u"..") return false;
                start = slash + 1;
            }
            return true;
        }();
        if (plain && Platform::StatPath(ToNativePath(RealPath(fixed)), false)) return fixed;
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
        // A whole path on the disk as spelled, without "." or "..", has every component so:
        // one query answers for all of them.
        if (!plain && std::none_of(parts.begin(), parts.end(), [](const WString& part) { return part == u"." || part == u".."; }))
        {
            WString joined = result;
            for (auto& part : parts)
            {
                if (!joined.empty() && joined.back() != u'/') joined += u"/";
                joined += part;
            }
            if (!joined.empty() && Platform::StatPath(ToNativePath(RealPath(joined)), false)) return joined;
        }
        for (auto& part : parts)
        {
            WString taken;
            if (part == u"." || part == u"..")
                taken = part;
            else if (WString joined = result.empty() || result.back() == u'/' ? result + part : result + u"/" + part;
                     Platform::StatPath(ToNativePath(RealPath(joined)), false))
                // On the disk as spelled: the folder need not be listed.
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
