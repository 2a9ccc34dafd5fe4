// Network transfers: the connection test, fetching a URL into a string, downloads into a
// file or a stream (optionally with a progress callback that can cancel), downloads on a
// worker thread, and removal of the web cache folder.
#pragma once
#include <cstdint>
#include <memory>

#include "Core/Object.h"
#include "Core/String.h"
#include "Core/WString.h"

struct lua_State;

namespace Korvelund
{
    class Mutex;
    class Stream;
    class Thread;

    enum AsyncDownloadFileStatus : std::int32_t
    {
        DOWNLOAD_FAILED = -1,
        DOWNLOAD_INPROGRESS = 0,
        DOWNLOAD_FINISHED = 1,
    };

    // Bytes received so far and the caller's extra object; false cancels the transfer.
    using DownloadProgressCallback = bool (*)(std::uint64_t bytes, std::shared_ptr<Object> extra);

    // The state of a download running on a worker thread. Each progress step and the end of
    // the transfer wake the event thread, which reads them through GetProgress and GetStatus.
    class AsyncDownloadFileInfo : public Object
    {
    public:
        AsyncDownloadFileInfo();
        ~AsyncDownloadFileInfo() override;

        AsyncDownloadFileStatus GetStatus();
        // Bytes written so far.
        std::uint64_t GetProgress();
        // The worker stops after the next piece that arrives.
        void Cancel();

        const WString& GetRemotePath() const { return remotepath; }
        const WString& GetLocalPath() const { return localpath; }

        static void BindClass(lua_State* L);

    private:
        friend std::shared_ptr<AsyncDownloadFileInfo> AsyncDownloadFile(const WString& url, const WString& localpath);
        static bool Progress(std::uint64_t bytes, std::shared_ptr<Object> extra);

        std::shared_ptr<Stream> stream;
        bool stop = false;
        bool done = false;
        AsyncDownloadFileStatus status = DOWNLOAD_FAILED;
        std::shared_ptr<Mutex> mutex;
        std::shared_ptr<Thread> thread;
        WString remotepath;
        WString localpath;
        // The file the worker writes; it replaces localpath when the transfer succeeds.
        WString partpath;
        std::uint64_t progress = 0;
    };

    // True when the machine has a route to a network (KORVELUND_ONLINE=1/0 decides instead).
    bool InternetConnected();

    // The body of the reply as received (also of an error reply); empty when nothing came.
    String FetchUrl(const String& url);

    // Downloads into a file. False when the request fails, the server answers with a status
    // of 400 or more, the transfer ends early or the callback cancels: the file at localpath
    // is then left as it was. The body goes to a temporary file beside it first.
    bool DownloadFile(const WString& url, const WString& localpath, DownloadProgressCallback progress = nullptr,
                      std::shared_ptr<Object> extra = nullptr);
    // Downloads into a stream, piece by piece from its current position; what arrived before
    // a failure or a cancellation stays in the stream.
    bool DownloadFile(const WString& url, std::shared_ptr<Stream> stream, DownloadProgressCallback progress,
                      std::shared_ptr<Object> extra);

    // Starts a download on a worker thread; null when localpath is a folder or the temporary
    // file beside it cannot be created. As with DownloadFile, the body goes to that temporary
    // file, which replaces the file at localpath only when the transfer is complete: a failed
    // or cancelled download leaves the old file as it was.
    std::shared_ptr<AsyncDownloadFileInfo> AsyncDownloadFile(const WString& url, const WString& localpath);

    // Removes the web cache folder and everything in it; true when it is gone.
    bool ClearWebCache();

    // The URL as the download functions send it: "\\" as "//", spaces as "%20", "+" as "%2B".
    String FixDownloadUrl(const WString& url);

    // FetchUrl, DownloadFile, AsyncDownloadFile (also as "ASyncDownloadFile"), the
    // AsyncDownloadFileInfoClass and the DOWNLOAD_ constants for scripts.
    void BindWebFunctions(lua_State* L);
}
