// "AsyncDownloadFileInfoClass" and the web globals for scripts.
#include "Files/Web.h"
#include "Core/String.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"FetchUrl", "url",
             "The body of the reply to a GET request (also of an error reply); \"\" when nothing came. Redirects are followed and certificates checked."},
            {"DownloadFile", "url, path",
             "Downloads into a file; false when the request fails, the server answers with a status of 400 or more or the transfer ends early, and the file at the path is then left as it was."},
            {"AsyncDownloadFile", "url, path",
             "Starts a download on a worker thread and returns its state object (poll `GetStatus` and `GetProgress`); the file at the path is replaced only when the transfer completes. Nil when the path is a folder or the temporary file beside it cannot be made."},
            {"ASyncDownloadFile", "url, path",
             "The same function as `AsyncDownloadFile`."},
            {"AsyncDownloadFileInfoClass.GetStatus", "",
             "Whether the download still runs, finished or failed.", "DOWNLOAD_"},
            {"AsyncDownloadFileInfoClass.GetProgress", "",
             "The bytes written so far."},
            {"AsyncDownloadFileInfoClass.remotepath", "",
             "The URL being downloaded."},
            {"AsyncDownloadFileInfoClass.localpath", "",
             "The file the download writes."},
        };
        const Lua::ApiDocs registered{docs};
    }
    void AsyncDownloadFileInfo::BindClass(lua_State* L)
    {
        auto t = Lua::Class<AsyncDownloadFileInfo>(L, "AsyncDownloadFileInfoClass", Lua::Bases<Object>());
        t.Method("GetStatus", [](AsyncDownloadFileInfo& i) { return static_cast<int>(i.GetStatus()); });
        t.Method("GetProgress", [](AsyncDownloadFileInfo& i) { return i.GetProgress(); });
        t.ReadOnly("remotepath", [](const AsyncDownloadFileInfo& i) { return i.GetRemotePath(); });
        t.ReadOnly("localpath", [](const AsyncDownloadFileInfo& i) { return i.GetLocalPath(); });
    }

    void BindWebFunctions(lua_State* L)
    {
        AsyncDownloadFileInfo::BindClass(L);
        Lua::SetGlobal(L, "FetchUrl", [](const std::string& url) { return std::string(FetchUrl(String(url))); });
        Lua::SetGlobal(L, "DownloadFile", [](const WString& url, const WString& path) { return DownloadFile(url, path); });
        auto async = [](const WString& url, const WString& path) { return AsyncDownloadFile(url, path); };
        Lua::SetGlobal(L, "AsyncDownloadFile", async);
        Lua::SetGlobal(L, "ASyncDownloadFile", async);
        Lua::SetGlobal(L, "DOWNLOAD_FAILED", static_cast<int>(DOWNLOAD_FAILED));
        Lua::SetGlobal(L, "DOWNLOAD_INPROGRESS", static_cast<int>(DOWNLOAD_INPROGRESS));
        Lua::SetGlobal(L, "DOWNLOAD_FINISHED", static_cast<int>(DOWNLOAD_FINISHED));
    }
}
