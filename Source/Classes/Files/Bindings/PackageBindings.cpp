#include "Core/Buffer.h"
#include "Files/Console.h"
#include "Files/Package.h"
#include "Files/Stream.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // A call on a closed package does nothing; it says so.
        bool Closed(const Package& p, const char* operation)
        {
            if (!p.IsClosed()) return false;
            Print(u"Error: " + WString(operation) + u" on a closed package \"" + p.path + u"\"");
            return true;
        }
    }

    void Package::BindClass(lua_State* L)
    {
        auto t = Lua::Class<Package>(L, "PackageClass", Lua::Bases<Asset, Object>());
        t.Method("AddFile", [](Package& p, const WString& path, std::shared_ptr<Buffer> buffer) {
            if (Closed(p, "AddFile")) return 0;
            return p.AddFile(path, std::move(buffer), -1);
        });
        // A restricted package with a password shows scripts nothing.
        t.Method("ReadFile", [](Package& p, const WString& path) -> std::shared_ptr<Stream> {
            if (p.IsHiddenFromScripts() || Closed(p, "ReadFile")) return nullptr;
            return p.ReadFile(path);
        });
        t.Method("ExtractFile", [](Package& p, const WString& path, const WString& destination) {
            if (p.IsHiddenFromScripts() || Closed(p, "ExtractFile")) return false;
            return p.ExtractFile(path, destination);
        });
        t.Method("FileType", [](Package& p, const WString& path) { return Closed(p, "FileType") ? 0 : p.FileType(path); });
        t.Method("FileSize", [](Package& p, const WString& path) {
            return Closed(p, "FileSize") ? lua_Integer(0) : static_cast<lua_Integer>(p.FileSize(path));
        });
        t.Method("LoadDir", [](Package& p, const WString& path) {
            return Closed(p, "LoadDir") ? std::vector<WString>() : p.LoadDir(path);
        });
        t.Method("DeleteFile", [](Package& p, const WString& path) { return !Closed(p, "DeleteFile") && p.DeleteFile(path); });
        // A script cannot lift the restriction of a package by changing its password.
        t.Method("SetPassword", [](Package& p, const String& password) {
            if (p.IsRestricted()) return false;
            p.SetPassword(password);
            return true;
        });
        t.Method("Restrict", [](Package& p) { p.Restrict(); });
        t.Method("SetComment", [](Package& p, const WString& text) {
            if (!Closed(p, "SetComment")) p.SetComment(text);
        });
        t.Method("GetComment", [](Package& p) { return Closed(p, "GetComment") ? WString() : p.GetComment(); });
        t.Method("GetFileComment", [](Package& p, int index) { return Closed(p, "GetFileComment") ? WString() : p.GetFileComment(index); });
        t.Method("GetFileName", [](Package& p, int index) { return Closed(p, "GetFileName") ? WString() : p.GetFileName(index); });
        t.Method("CountFiles", [](Package& p) { return Closed(p, "CountFiles") ? 0 : p.CountFiles(); });
        t.Method("Close", [](Package& p, std::function<bool(float, std::shared_ptr<Object>)> callback) {
            return p.Close(std::move(callback));
        });
        t.Method("debug", [](const Package& p, Lua::ThisState ts) { return p.debug(ts); });

        Lua::SetGlobal(L, "CreatePackage", [](const WString& path) { return CreatePackage(path); });
        Lua::SetGlobal(L, "LoadPackage", Lua::Overload([](const WString& path) { return LoadPackage(path, LOAD_DEFAULT); },
                                                       [](const WString& path, int flags) { return LoadPackage(path, flags); }));
        Lua::SetGlobal(L, "Package", [](std::shared_ptr<Object> o) -> std::shared_ptr<Package> {
            return std::dynamic_pointer_cast<Package>(o);
        });
    }
}
