#include "Files/Web.h"

#include <random>
#include <stdexcept>

#include "Core/Mutex.h"
#include "Core/Thread.h"
#include "Files/FileOperations.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/WebCache.h"
#include "Platform/FileSystem.h"
#include "Platform/Http.h"
#include "Scripting/Binding/Binding.h"
#include "Events/Event.h"

namespace Korvelund
{
    namespace
    {
        constexpr std::size_t DownloadChunk = 100000;
        constexpr std::size_t FetchChunk = 32768;

        // A hidden name beside the target, unique enough that two downloads never share it.
        WString PartPath(const WString& target)
        {
            static thread_local std::mt19937_64 random(std::random_device{}());
            static const char16_t* digits = u"0123456789abcdef";
            std::uint64_t v = random();
            WString tag;
            for (int i = 0; i < 16; ++i, v >>= 4) tag += digits[v & 15];
            // A long name is left out, so that the hidden name fits the length limit of names.
            WString name = StripDir(target);
            if (name.ToUtf8String().size() > 200) return ExtractDir(target) + u"/." + tag + u".part";
            return ExtractDir(target) + u"/." + name + u"." + tag + u".part";
        }

        // Removes the temporary file unless the download was kept.
        struct PartFile
        {
            WString path;
            std::shared_ptr<Stream> stream;
            bool kept = false;

            ~PartFile()
            {
                if (kept) return;
                try
                {
                    if (stream) stream->Close();
                }
                catch (const std::exception&)
                {
                }
                Platform::RemoveFile(ToNativePath(path));
            }

            // Flushes, closes and moves the file over the target, whose permissions it takes.
            bool Keep(const WString& target)
            {
                // A write, flush or close that failed (a full disk) keeps nothing.
                const bool written = stream->TryClose();
                stream.reset();
                if (!written) return false;
                int mode = GetFileMode(target);
                if (mode >= 0) SetFileMode(path, mode & 07777);
                kept = Platform::RenameReplace(ToNativePath(path), ToNativePath(target));
                return kept;
            }
        };

        void WakeEventThread()
        {
            Detail::PostToEventThread([] {});
        }
    }

    String FixDownloadUrl(const WString& url)
    {
        return url.Replace(u"\\", u"//").Replace(u" ", u"%20").Replace(u"+", u"%2B").ToUtf8String();
    }

    bool InternetConnected()
    {
        return Platform::NetworkConnected();
    }

    String FetchUrl(const String& url)
    {
        String body;
        Platform::HttpOptions options;
        options.nocache = true;
        options.failonerror = false;
        options.chunk = FetchChunk;
        Platform::HttpGet(url, options, [&](const char* data, std::size_t n) {
            body.append(data, n);
            return true;
        });
        return body;
    }

    bool DownloadFile(const WString& url, std::shared_ptr<Stream> stream, DownloadProgressCallback progress,
                      std::shared_ptr<Object> extra)
    {
        if (!stream) return false;
        std::uint64_t start = stream->GetPosition();
        Platform::HttpOptions options;
        options.chunk = DownloadChunk;
        bool written = true;
        auto r = Platform::HttpGet(FixDownloadUrl(url), options, [&](const char* data, std::size_t n) {
            // A failed write ends the transfer.
            if (!(written = stream->TryWrite(data, n))) return false;
            if (progress) return progress(stream->GetSize() - start, extra);
            return true;
        });
        return r.ok && written;
    }

    bool DownloadFile(const WString& url, const WString& localpath, DownloadProgressCallback progress,
                      std::shared_ptr<Object> extra)
    {
        WString target = RealPath(localpath);
        if (target.empty() || IsUrl(target) || FileType(target, false) == 2) return false;
        PartFile part;
        part.path = PartPath(target);
        part.stream = WriteFile(part.path);
        if (!part.stream) return false;
        std::uint64_t received = 0;
        Platform::HttpOptions options;
        options.chunk = DownloadChunk;
        auto r = Platform::HttpGet(FixDownloadUrl(url), options, [&](const char* data, std::size_t n) {
            if (!part.stream->TryWrite(data, n)) return false;
            received += n;
            if (progress) return progress(received, extra);
            return true;
        });
        if (!r.ok) return false;
        return part.Keep(target);
    }

    // ---- AsyncDownloadFileInfo ----

    AsyncDownloadFileInfo::AsyncDownloadFileInfo() = default;
    AsyncDownloadFileInfo::~AsyncDownloadFileInfo() = default;

    bool AsyncDownloadFileInfo::Progress(std::uint64_t bytes, std::shared_ptr<Object> extra)
    {
        auto* info = static_cast<AsyncDownloadFileInfo*>(extra.get());
        bool go;
        {
            std::lock_guard guard(*info->mutex);
            info->progress = bytes;
            go = !info->stop;
        }
        WakeEventThread();
        return go;
    }

    AsyncDownloadFileStatus AsyncDownloadFileInfo::GetStatus()
    {
        if (thread)
        {
            // The worker marks the end itself (before it wakes the event thread), so a caller
            // woken by it never sees the transfer still in progress.
            std::lock_guard guard(*mutex);
            if (done) return status;
            return thread->GetState() == THREAD_FINISHED ? DOWNLOAD_FAILED : DOWNLOAD_INPROGRESS;
        }
        if (!stream) return DOWNLOAD_FAILED;
        stream->Close();
        stream.reset();
        DeleteFile(partpath);
        return DOWNLOAD_FAILED;
    }

    std::uint64_t AsyncDownloadFileInfo::GetProgress()
    {
        if (!mutex) return progress;
        std::lock_guard guard(*mutex);
        return progress;
    }

    void AsyncDownloadFileInfo::Cancel()
    {
        if (!mutex) return;
        std::lock_guard guard(*mutex);
        stop = true;
    }

    std::shared_ptr<AsyncDownloadFileInfo> AsyncDownloadFile(const WString& url, const WString& localpath)
    {
        // An existing file stays until the new one is complete; the worker then renames the
        // temporary file over it.
        WString target = RealPath(localpath);
        if (target.empty() || IsUrl(target) || FileType(target, false) == 2) return nullptr;
        auto info = std::make_shared<AsyncDownloadFileInfo>();
        info->partpath = PartPath(target);
        info->stream = WriteFile(info->partpath);
        if (!info->stream) return nullptr;
        info->remotepath = url;
        info->localpath = localpath;
        info->mutex = CreateMutex();

        // The worker holds the info until the transfer ends, then lets it go.
        auto work = [info, url, target]() mutable {
            bool ok = false;
            {
                PartFile part;
                part.path = info->partpath;
                part.stream = info->stream;
                try
                {
                    ok = DownloadFile(url, info->stream, &AsyncDownloadFileInfo::Progress, info);
                    if (ok) ok = part.Keep(target);
                }
                catch (const std::exception&)
                {
                    // A failing write of the local file ends the transfer as failed.
                    ok = false;
                }
                info->stream.reset();
            }
            {
                std::lock_guard guard(*info->mutex);
                info->status = ok ? DOWNLOAD_FINISHED : DOWNLOAD_FAILED;
                info->done = true;
            }
            WakeEventThread();
            info.reset();
        };
        info->thread = CreateThread(std::function<void()>(std::move(work)), true);
        return info;
    }

    bool ClearWebCache()
    {
        WString folder = WebCacheFolder();
        if (FileType(folder) == 2) return DeleteDir(folder, true);
        return true;
    }

}
