/*
 * Maps a URL to a file below the cache folder and downloads the file when it is missing or a fresh
 * one is wanted. The URL is split into scheme and rest, each component is encoded as a file name,
 * and the resolved path must still lie under the folder. Both public entry points start from that
 * path and give up when it is empty. No table of cached URLs is kept: the files on disk are the
 * only state.
 */
#include "Files/WebCache.h"

#include "Files/Console.h"
#include "Files/FileOperations.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/Web.h"

namespace Korvelund
{
    namespace
    {
        // The scheme of a URL ("http", "https", "ftp") and the rest after "://"; false when
        // the text begins with none of the prefixes (exact letter case).
        bool SplitUrl(const WString& url, WString& scheme, WString& rest)
        {
            for (const char16_t* p : {u"http://", u"https://", u"ftp://"})
            {
                WString prefix(p);
                if (url.size() >= prefix.size() && url.compare(0, prefix.size(), prefix) == 0)
                {
                    scheme = WString(prefix.substr(0, prefix.size() - 3));
                    rest = WString(url.substr(prefix.size()));
                    return true;
                }
            }
            return false;
        }

        bool Plain(unsigned char c)
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                   c == '.' || c == '~';
        }

        // One component as a file name: bytes outside letters, digits and "-_.~" become
        // "%XX"; "." and ".." are encoded whole; an empty component becomes "%".
        std::string EncodeComponent(const std::string& part)
        {
            static const char* hex = "0123456789ABCDEF";
            // A lone "%" cannot clash with an encoded byte, which has two hex digits after its
            // "%".
            if (part.empty()) return "%";
            if (part == "." || part == "..")
            {
                std::string out;
                for (std::size_t i = 0; i < part.size(); ++i) out += "%2E";
                return out;
            }
            std::string out;
            // The byte has to be unsigned: a negative char would give a negative index into hex. A
            // space (0x20) gives digits 2 and 0, so "%20".
            for (unsigned char c : part)
            {
                if (Plain(c))
                    out += static_cast<char>(c);
                else
                {
                    out += '%';
                    out += hex[c >> 4];
                    out += hex[c & 15];
                }
            }
            return out;
        }

        bool EnsureFolder(const WString& file)
        {
            WString dir = ExtractDir(file);
            if (FileType(dir, true) == 2) return true;
            if (CreateDir(dir, true)) return true;
            Print(WString(u"Error: Failed to create directory \"") + dir + u"\".");
            return false;
        }

        std::shared_ptr<Stream> ReadCopy(const WString& copy, const WString& url)
        {
            auto s = ReadFile(copy, true);
            if (s) s->SetPath(url);
            return s;
        }
    }

    WString WebCacheFolder()
    {
        return GetPath(PATH_PROGRAMDATA) + u"/Korvelund/WebCache";
    }

    WString WebCachePath(const WString& url)
    {
        WString scheme, rest;
        if (!SplitUrl(url, scheme, rest)) return WString();
        WString folder = WebCacheFolder();
        std::string bytes = rest.ToUtf8String();
        std::string path = scheme.ToUtf8String();
        std::size_t start = 0;
        // Both slashes end a component and neither reaches EncodeComponent. The rest "host/a//b?x"
        // under http becomes "http/host/a/%/b%3Fx"; a trailing slash adds a last component "%".
        while (true)
        {
            std::size_t end = bytes.find_first_of("/\\", start);
            path += '/';
            path += EncodeComponent(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        WString result = folder + u"/" + WString(path);
        // Whatever the URL held, the copy stays inside the cache folder.
        WString real = RealPath(result);
        WString base = RealPath(folder);
        // The length test comes first so that real[base.size()] is in range. The slash test
        // refuses a sibling whose name merely begins with the folder's, such as "WebCache2".
        if (real.empty() || base.empty() || real.size() <= base.size() + 1 || real.compare(0, base.size(), base) != 0 ||
            real[base.size()] != u'/')
            return WString();
        return real;
    }

    int WebCacheFileType(const WString& url)
    {
        WString copy = WebCachePath(url);
        if (copy.empty()) return 0;
        if (FileType(copy, true) == 1) return 1;
        if (!EnsureFolder(copy)) return 0;
        return DownloadFile(url, copy) ? 1 : 0;
    }

    std::shared_ptr<Stream> WebCacheReadFile(const WString& url, bool usepackages)
    {
        WString copy = WebCachePath(url);
        if (copy.empty()) return nullptr;
        if (usepackages && FileType(copy, true) == 1)
        {
            // A copy that exists but cannot be opened is not the end: control falls through to a
            // new download.
            if (auto s = ReadCopy(copy, url)) return s;
        }
        if (!EnsureFolder(copy)) return nullptr;
        if (!DownloadFile(url, copy)) return nullptr;
        return ReadCopy(copy, url);
    }
}
