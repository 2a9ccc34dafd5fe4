#include "Core/Buffer.h"
#include "Files/Console.h"
#include "Files/Package.h"
#include "Files/Stream.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        const Lua::ApiDoc docs[] = {
            {"CreatePackage", "path",
             "A new, empty zip archive open for writing (the path must end in \".zip\"), written by `Close`; an archive already at the path stays as it is until `Close` succeeds. Nil when it cannot be made."},
            {"LoadPackage", "path [, flags]",
             "Opens a zip archive (or a plug-in's archive) once per path; its files are then found by the file functions as if they lay beside it. Nil when it cannot be opened; `LOAD_QUIET` silences the \"Loading\" line.", "LOAD_"},
            {"Package", "object",
             "The object as a package, or nil when it is not one."},
            {"PackageClass.AddFile", "path, buffer",
             "Adds (or replaces) an entry of the buffer's bytes under a relative path, compressed; its index, or -1 with an \"Error: \" line for an absolute name or one with \"\", \".\" or \"..\" parts."},
            {"PackageClass.ReadFile", "path",
             "A stream of the whole entry; nil when there is none (or the package is restricted with a password)."},
            {"PackageClass.ExtractFile", "path, destination",
             "Writes the entry to a disk file; false when there is no such entry, it cannot be written, or the package is restricted."},
            {"PackageClass.FileType", "path",
             "0 for nothing, 1 for a file entry, 2 for a folder; the path as spelled is found first, then ignoring letter case."},
            {"PackageClass.FileSize", "path",
             "The entry's uncompressed size in bytes; 0 when there is none."},
            {"PackageClass.LoadDir", "path",
             "The names inside a folder of the archive, in the archive's letter case."},
            {"PackageClass.DeleteFile", "path",
             "Removes an entry when the archive is written; false when there is none."},
            {"PackageClass.SetPassword", "password",
             "Sets the password that entries added from now on are encrypted with (AES-256) and that reading uses; false for a restricted package."},
            {"PackageClass.Restrict", "",
             "Hides the contents from scripts for as long as a password is set (the engine still reads them)."},
            {"PackageClass.SetComment", "text",
             "Sets the archive's comment (written by `Close`)."},
            {"PackageClass.GetComment", "",
             "The archive's comment."},
            {"PackageClass.GetFileComment", "index",
             "The comment of the entry at that index (from 0); \"\" when none."},
            {"PackageClass.GetFileName", "index",
             "The name of the entry at that index (from 0); \"\" for an entry whose name is absolute or has a \"..\" part."},
            {"PackageClass.CountFiles", "",
             "The number of entries."},
            {"PackageClass.Close", "[callback]",
             "Writes the archive and closes it; the callback, when given, is called with the progress (0 to 1) and may return false to cancel, which discards the changes. True when written."},
        };
        const Lua::ApiDocs registered{docs};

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
