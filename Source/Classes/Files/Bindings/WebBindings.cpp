// "AsyncDownloadFileInfoClass" and the web globals for scripts.
#include "Files/Web.h"
#include "Core/String.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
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
