#include "Files/Paths.h"

#include <cmath>
#include <vector>

#include "Core/Failure.h"
#include "Platform/FileSystem.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // Process-wide; written by ChangeDir only.
        WString currentdiroverride;

        template <class S> S Slashed(S text)
        {
            for (auto& c : text)
                if (c == '\\') c = '/';
            return text;
        }

        template <class C> bool HasPrefix(std::basic_string_view<C> text, const char* prefix)
        {
            std::size_t n = std::char_traits<char>::length(prefix);
            if (text.size() < n) return false;
            for (std::size_t i = 0; i < n; ++i)
                if (text[i] != static_cast<unsigned char>(prefix[i])) return false;
            return true;
        }

        std::u16string_view View(const WString& s) { return std::u16string_view(s.data(), s.size()); }

        WString LowerAscii(std::u16string_view s)
        {
            WString out(s);
            for (auto& c : out)
                if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
            return out;
        }

        WString FromNative(const std::string& text) { return WString(text); }

        // XDG_x_DIR from the user-dirs file: "$HOME/..." or an absolute path.
        std::string UserDir(const char* key, const char* fallback)
        {
            std::string home = Platform::HomeDirectory();
            if (home.empty()) return {};
            std::string config = Platform::GetEnvironment("XDG_CONFIG_HOME").value_or("");
            if (!IsAbsolutePath(config)) config = home + "/.config";
            if (auto text = Platform::ReadWholeFile(config + "/user-dirs.dirs"))
            {
                std::string prefix = std::string(key) + "=";
                std::size_t start = 0;
                while (start < text->size())
                {
                    std::size_t end = text->find('\n', start);
                    if (end == std::string::npos) end = text->size();
                    std::string line = text->substr(start, end - start);
                    start = end + 1;
                    std::size_t i = line.find_first_not_of(" \t");
                    if (i == std::string::npos || line.compare(i, prefix.size(), prefix) != 0) continue;
                    std::string value = line.substr(i + prefix.size());
                    while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.pop_back();
                    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
                    value = value.substr(1, value.size() - 2);
                    // Backslash escapes a following character.
                    std::string unescaped;
                    for (std::size_t k = 0; k < value.size(); ++k)
                    {
                        if (value[k] == '\\' && k + 1 < value.size()) ++k;
                        unescaped += value[k];
                    }
                    if (unescaped.rfind("$HOME", 0) == 0 && (unescaped.size() == 5 || unescaped[5] == '/'))
                        return home + unescaped.substr(5);
                    if (!unescaped.empty() && unescaped[0] == '/') return unescaped;
                }
            }
            return home + "/" + fallback;
        }

        std::string DataDir(const char* variable, const char* fallback)
        {
            std::string dir = Platform::GetEnvironment(variable).value_or("");
            // Relative values are invalid and ignored.
            if (!IsAbsolutePath(dir))
            {
                std::string home = Platform::HomeDirectory();
                if (home.empty()) return {};
                dir = home + "/" + fallback;
            }
            if (!Platform::MakeDirectories(dir, 0700)) return {};
            while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
            return dir;
        }
    }

    bool IsUrl(const WString& path)
    {
        auto v = View(path);
        return HasPrefix(v, "http://") || HasPrefix(v, "https://") || HasPrefix(v, "ftp://");
    }

    bool IsAbsolutePath(const WString& path) { return !path.empty() && (path[0] == u'/' || path[0] == u'\\'); }

    bool IsAbsolutePath(const std::string& path) { return !path.empty() && (path[0] == '/' || path[0] == '\\'); }

    WString RealPath(const WString& path)
    {
        if (IsUrl(path)) return path;
        std::u16string p = Slashed(std::u16string(path));
        if (p.size() >= 2 && p[0] == u'.' && p[1] == u'/') p.erase(0, 2);
        if (p.empty() || p[0] != u'/')
        {
            WString dir = CurrentDir();
            if (dir.empty()) return WString();
            WString joined = dir + u"/" + p;
            // Relative to a URL override: joined onto it and left as written.
            if (IsUrl(dir)) return joined;
            p = Slashed(std::u16string(joined));
            if (p.empty() || p[0] != u'/') return WString();
        }
        // Components after the root, read from the last to the first with a skip count.
        std::vector<std::u16string_view> kept;
        int skip = 0;
        std::u16string_view all(p);
        std::size_t end = all.size();
        while (end > 0)
        {
            std::size_t slash = all.rfind(u'/', end - 1);
            std::u16string_view part = all.substr(slash + 1, end - slash - 1);
            end = slash;
            if (part.empty() || part == u".") continue;
            if (part == u"..")
            {
                ++skip;
                continue;
            }
            if (skip > 0)
            {
                --skip;
                continue;
            }
            kept.push_back(part);
        }
        // The root itself was climbed over.
        if (skip > 0) return WString();
        if (kept.empty()) return WString(u"/");
        std::u16string out;
        out.reserve(p.size());
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        {
            out += u'/';
            out += *it;
        }
        return WString(std::move(out));
    }

    WString FixPath(const WString& path)
    {
        if (path.empty()) return path;
        WString out = Slashed(path);
        if (out.size() > 1 && out.back() == u'/') out.pop_back();
        return out;
    }

    std::string FixPath(const String& path)
    {
        if (path.empty()) return path;
        std::string out = Slashed(std::string(path));
        if (out.size() > 1 && out.back() == '/') out.pop_back();
        return out;
    }

    WString RelativePath(const WString& path, const WString& base)
    {
        WString b = base.empty() ? CurrentDir() : RealPath(base);
        WString r = RealPath(path);
        // The exact spelling first; the letter case is ignored only when that misses.
        bool stripped = false;
        if (!b.empty() && (View(r).starts_with(View(b)) || View(LowerAscii(View(r))).starts_with(View(LowerAscii(View(b))))))
        {
            r.erase(0, b.size());
            stripped = true;
        }
        if (stripped && !r.empty() && r[0] == u'/') r.erase(0, 1);
        return r;
    }

    WString CurrentDir()
    {
        if (!currentdiroverride.empty()) return currentdiroverride;
        auto dir = Platform::GetWorkingDirectory();
        if (!dir)
        {
            Detail::Report("Warning: Failed to get current directory. Check directory permissions.");
            return WString();
        }
        return FromNative(*dir);
    }

    bool ChangeDir(const WString& path)
    {
        if (IsUrl(path))
        {
            currentdiroverride = path;
            return true;
        }
        // Cleared first, so that a relative folder resolves against the working directory.
        currentdiroverride.clear();
        WString r = RealPath(path);
        if (r.empty()) return false;
        return Platform::SetWorkingDirectory(ToNativePath(r));
    }

    WString AppDir()
    {
        std::string exe = Platform::ExecutablePath();
        if (exe.empty()) return WString();
        return ExtractDir(RealPath(FromNative(exe)));
    }

    WString AppPath()
    {
        std::string exe = Platform::ExecutablePath();
        if (exe.empty()) return WString();
        return RealPath(FromNative(exe));
    }

    WString GetPath(int kind)
    {
        std::string dir;
        switch (kind)
        {
        case PATH_DESKTOP: dir = UserDir("XDG_DESKTOP_DIR", "Desktop"); break;
        case PATH_DOCUMENTS: dir = UserDir("XDG_DOCUMENTS_DIR", "Documents"); break;
        case PATH_PROGRAMDATA: dir = DataDir("XDG_DATA_HOME", ".local/share"); break;
        case PATH_LOCALAPPDATA: dir = DataDir("XDG_STATE_HOME", ".local/state"); break;
        default: return WString();
        }
        return Slashed(FromNative(dir));
    }

    WString ExtractDir(const WString& path)
    {
        WString p = Slashed(path);
        auto i = p.rfind(u'/');
        if (i == std::u16string::npos) return WString();
        return WString(p.substr(0, i));
    }

    String ExtractDir(const std::string& path)
    {
        std::string p = Slashed(path);
        auto i = p.rfind('/');
        if (i == std::string::npos) return String();
        return String(p.substr(0, i));
    }

    WString ExtractExt(const WString& path)
    {
        auto i = path.rfind(u'.');
        if (i == std::u16string::npos) return WString();
        std::u16string ext = path.substr(i + 1);
        if (ext.find_first_of(u"/\\") != std::u16string::npos) return WString();
        return WString(std::move(ext));
    }

    String ExtractExt(const std::string& path)
    {
        auto i = path.rfind('.');
        if (i == std::string::npos) return String();
        return String(path.substr(i + 1));
    }

    WString StripDir(const WString& path)
    {
        WString p = Slashed(path);
        auto i = p.rfind(u'/');
        if (i == std::u16string::npos) return p;
        return WString(p.substr(i + 1));
    }

    String StripDir(const std::string& path)
    {
        std::string p = Slashed(path);
        auto i = p.rfind('/');
        if (i == std::string::npos) return String(std::move(p));
        return String(p.substr(i + 1));
    }

    WString StripExt(const WString& path)
    {
        auto i = path.rfind(u'.');
        if (i == std::u16string::npos) return path;
        if (path.find_first_of(u"/\\", i) != std::u16string::npos) return path;
        return WString(path.substr(0, i));
    }

    std::string StripExt(const std::string& path)
    {
        auto i = path.rfind('.');
        if (i == std::string::npos) return path;
        if (path.find_first_of("/\\", i) != std::string::npos) return path;
        return path.substr(0, i);
    }

    WString StripAll(const WString& path) { return StripExt(StripDir(path)); }

    String StripAll(const std::string& path) { return String(StripExt(std::string(StripDir(path)))); }

    std::string ToNativePath(const WString& path) { return NarrowText(View(path)); }

}
