/*
 * Opens plug-in libraries, binds their exports to function pointers and wraps the calls into them.
 * LoadPlugin creates a Plugin and runs Reload, which opens the library, binds the exports, reads
 * the JSON info and, for a plug-in with LoadModel, adds a Loader to the model list. PluginCall
 * brackets uses of the exports with the plug-in's lock and, on request, a context. PluginSystem
 * and the model loaders hold only weak pointers, so a plug-in lives as long as its outside owners,
 * among them the package formats made here.
 */
#include "Engine/Plugin.h"

#include <cstring>
#include <iostream>

#include <nlohmann/json.hpp>

#include "Core/Buffer.h"
#include "Core/ModuleState.h"
#include "Core/Mutex.h"
#include "Engine/Loader.h"
#include "Engine/PluginSystem.h"
#include "Files/Console.h"
#include "Files/PackageFormat.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Platform/DynamicLibrary.h"

namespace Korvelund::Core
{
    namespace
    {
        const nlohmann::json& NullJson()
        {
            // Static, because GetInfo returns a reference that has to outlive the call.
            static const nlohmann::json null;
            return null;
        }

        // A JSON string as UTF-8 text, or an array of numbers as character codes.
        WString JsonText(const nlohmann::json& value)
        {
            if (value.is_string()) return WString(value.get<std::string>());
            // An array such as [109, 100, 108] becomes "mdl"; elements that are not integers are
            // skipped, and a value that is neither string nor array gives empty text.
            WString text;
            if (value.is_array())
                for (const auto& c : value)
                    if (c.is_number_integer()) text.push_back(static_cast<char16_t>(c.get<std::int64_t>()));
            return text;
        }

        // A plug-in's archive entry points as a package format.
        class PluginPackageFormat : public PackageFormat
        {
        public:
            explicit PluginPackageFormat(std::shared_ptr<Plugin> p) : plugin(std::move(p)) {}

            bool CanOpen() override { return plugin->LoadPackage != nullptr; }
            int Valid(const WString& path) override
            {
                // Three answers: -1 when the plug-in has no test, 0 when its test returns 0, and 1
                // for any other result.
                if (!plugin->PackageValid) return -1;
                return plugin->PackageValid(path.c_str()) == 0 ? 0 : 1;
            }
            void* Open(const WString& path) override { return plugin->LoadPackage(path.c_str()); }
            void Free(void* handle) override
            {
                if (plugin->FreePackage) plugin->FreePackage(handle);
            }
            std::shared_ptr<Buffer> Read(void* handle, const WString& name) override
            {
                // Both exports are needed, because the buffer is sized before it is filled.
                if (!plugin->ReadStream || !plugin->FileSizeExport) return nullptr;
                PluginCall call(*plugin, false);
                // The export is called directly, since plugin->FileSize would open a second
                // PluginCall inside this one. Size and read share one call, so with a locked
                // plug-in no other thread's PluginCall comes between them.
                int size = plugin->FileSizeExport(handle, name.c_str());
                if (size < 0) return nullptr;
                auto buffer = CreateBuffer(static_cast<std::uint64_t>(size));
                if (plugin->ReadStream(handle, name.c_str(), buffer->Data(), buffer->GetSize()) == 0) return nullptr;
                return buffer;
            }
            std::int64_t Size(void* handle, const WString& name) override { return plugin->FileSize(handle, name); }
            int Type(void* handle, const WString& name) override { return plugin->FileType(handle, name); }
            std::vector<WString> List(void* handle, const WString& folder) override { return plugin->LoadDir(handle, folder); }
            std::vector<WString> ListFiles(void* handle) override
            {
                std::vector<WString> paths;
                if (!plugin->ListFiles || !plugin->GetLoadedFile) return paths;
                // One PluginCall covers the count and the names: LoadDir also fetches its names
                // through GetLoadedFile, and must not mix with this listing on a plug-in that
                // needs the lock.
                PluginCall call(*plugin, false);
                int n = plugin->ListFiles(handle);
                for (int i = 0; i < n; ++i) paths.push_back(WString(plugin->GetLoadedFile(handle, i)));
                return paths;
            }
            bool CanWrite() override { return plugin->WriteStreamExport != nullptr; }

        private:
            // Shared ownership keeps the library open for as long as the format exists.
            std::shared_ptr<Plugin> plugin;
        };

        // One byte per character: U+00E9 becomes the byte E9, while U+20AC, above 255, becomes
        // '?'.
        std::string Latin1(const WString& text)
        {
            std::string out;
            for (char16_t c : text) out += c > 255 ? '?' : static_cast<char>(c);
            return out;
        }
    }

    // In the constructor and the destructor this call reaches Plugin::Reset itself, even for an
    // object of a derived class.
    Plugin::Plugin() { Reset(); }

    Plugin::~Plugin()
    {
        if (!pathtext.empty() && loaded == 1)
        {
            // An exception leaving a destructor ends the program, so a failure to build or print
            // the line is dropped.
            try
            {
                Print(u"Unloading plugin \"" + RelativePath(pathtext) + u"\".");
            }
            catch (...)
            {
            }
        }
        Reset();
    }

    void Plugin::Reset()
    {
        mutex = CreateMutex();
        if (library) Platform::CloseLibrary(library);
        library = nullptr;
        // The cached addresses and the pointers below lead into the library just closed, so they
        // go with it. A new export pointer has to be cleared here and bound in Reload.
        functions.clear();
        GetPluginInfo = nullptr;
        CreateContextExport = nullptr;
        FreeContextExport = nullptr;
        LoadModel = nullptr;
        SaveModel = nullptr;
        LoadTextureExport = nullptr;
        SaveTextureExport = nullptr;
        LoadMaterial = nullptr;
        SaveMaterial = nullptr;
        SetFunctionPointer = nullptr;
        ConvertPixmapExport = nullptr;
        FilterMeshExport = nullptr;
        LoadPackage = nullptr;
        ReadStream = nullptr;
        WriteStreamExport = nullptr;
        FreePackage = nullptr;
        LoadDirExport = nullptr;
        FileTypeExport = nullptr;
        FileSizeExport = nullptr;
        GetLoadedFile = nullptr;
        ListFiles = nullptr;
        PackageValid = nullptr;
        modelextensions.clear();
        title.clear();
        description.clear();
    }

    void* Plugin::GetFunction(const std::string& name)
    {
        auto it = functions.find(name);
        if (it != functions.end()) return it->second;
        void* address = Platform::LibrarySymbol(library, name);
        functions.emplace(name, address);
        return address;
    }

    // Works in a fixed order: open the library, bind the exports, check them, read the info, then
    // register the model loader. Each failure returns false before anything is added to the loader
    // list.
    bool Plugin::Reload(int flags)
    {
        const bool quiet = (flags & LOAD_QUIET) != 0;
        // The test is on library, not on loaded: after an attempt that opened the library but
        // failed later, another Reload is refused as well until Reset.
        if (library)
        {
            Print("Error: Plugins cannot be reloaded.");
            return false;
        }
        Reset();
        if (!quiet) Print(u"Loading plugin \"" + RelativePath(pathtext) + u"\"");
        // The library is found by its full path: the current folder plays no part, and is
        // never changed (other threads resolve relative paths against it).
        if (Korvelund::FileType(ExtractDir(pathtext), false) != 2)
            Print("Folder does not exist.");
        else
        {
            WString path = CasedPath(RealPath(pathtext));
            // When CasedPath finds nothing the plain real path stands in, so that pathtext and the
            // messages still name a file.
            if (path.empty()) path = RealPath(pathtext);
            pathtext = path;
            // The extension is compared in lower case, so "Name.SO" is accepted too.
            if (Korvelund::FileType(path, false) == 1 && ExtractExt(path).Lower() == u"so")
            {
                std::string error;
                library = Platform::OpenLibrary(ToNativePath(path), error);
                if (!library) Print(u"Failed to load plugin \"" + RelativePath(path) + u"\" (error " + WString(error) + u")");
            }
        }
        if (!library)
        {
            if (!quiet) Print(u"Error: Failed to load library \"" + RelativePath(pathtext) + u"\".");
            return false;
        }
        // Casts each address to the slot's own type. A missing export leaves the slot null, which
        // is how the other methods know that the plug-in lacks the feature; the signature itself
        // is not checked and has to match the SDK type.
        auto bind = [this](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetFunction(name));
        };
        bind(GetPluginInfo, "GetPluginInfo");
        bind(CreateContextExport, "CreateContext");
        bind(FreeContextExport, "FreeContext");
        bind(LoadModel, "LoadModel");
        bind(SaveModel, "SaveModel");
        bind(FilterMeshExport, "FilterMesh");
        bind(LoadPackage, "LoadPackage");
        bind(ReadStream, "ReadStream");
        bind(WriteStreamExport, "WriteStream");
        bind(FreePackage, "FreePackage");
        bind(LoadDirExport, "LoadDir");
        bind(FileTypeExport, "FileType");
        bind(FileSizeExport, "FileSize");
        bind(GetLoadedFile, "GetLoadedFile");
        bind(ListFiles, "ListFiles");
        bind(PackageValid, "PackageValid");
        bind(SetFunctionPointer, "SetFunctionPointer");
        // Packages are optional, but a plug-in that opens them must also read and free them. With
        // LoadPackage present and both others absent, only ReadStream is named.
        if (LoadPackage)
        {
            const char* missing = !ReadStream ? "ReadStream" : !FreePackage ? "FreePackage" : nullptr;
            if (missing)
            {
                Print(std::string("Error: Required plugin function ") + missing + " is missing.");
                return false;
            }
        }
        bind(ConvertPixmapExport, "ConvertPixmap");
        bind(LoadTextureExport, "LoadTexture");
        bind(SaveTextureExport, "SaveTexture");
        bind(LoadMaterial, "LoadMaterial");
        SaveMaterial = GetFunction("SaveMaterial");
        if (!GetPluginInfo)
        {
            if (!quiet) Print("Error: Plugin info function not found.");
            return false;
        }
        // Has to run before the loader is made, because it fills modelextensions, which is copied
        // into the loader below.
        if (!ReadInfo(quiet)) return false;
        if (LoadModel)
        {
            auto loader = std::make_shared<Loader>();
            // shared_from_this needs the plug-in to be owned by a std::shared_ptr, as LoadPlugin
            // arranges. The loader keeps it weakly: once the plug-in is gone the loader stays in
            // the list and its Load answers false.
            loader->plugin = std::static_pointer_cast<Plugin>(shared_from_this());
            for (const auto& e : modelextensions) loader->extensions.push_back(WString(e));
            AddLoader(LoaderKind::Model, loader);
        }
        // Set last, so that a plug-in that failed to load prints no unloading line when destroyed.
        loaded = 1;
        return true;
    }

    bool Plugin::ReadInfo(bool quiet)
    {
        // The plug-in is offered 1023 of the 1024 bytes, which leaves room for the closing zero.
        std::vector<char> buffer(1024, 0);
        int n = GetPluginInfo(buffer.data(), 1023);
        if (n > 1023)
        {
            // The first call's answer is the size needed. For 3000 the buffer grows to 3001 bytes,
            // the second call is offered 3000, and a larger second answer is cut to 3000, so the
            // closing zero lands at index 3000 at most.
            buffer.assign(static_cast<std::size_t>(n) + 1, 0);
            n = GetPluginInfo(buffer.data(), n);
            if (n > static_cast<int>(buffer.size()) - 1) n = static_cast<int>(buffer.size()) - 1;
        }
        // A negative answer counts as empty text, which then fails to parse and is reported as
        // invalid information.
        if (n < 0) n = 0;
        buffer[static_cast<std::size_t>(n)] = 0;
        std::string text(buffer.data());

        nlohmann::json parsed;
        try
        {
            parsed = nlohmann::json::parse(text);
        }
        catch (const nlohmann::json::exception& e)
        {
            // The raw text and the parser's message are printed even under LOAD_QUIET, which
            // silences only the warning.
            Print(text);
            std::cout << e.what() << std::endl;
            if (!quiet) Print("Warning: Invalid plugin information.");
            return false;
        }
        const nlohmann::json* object = nullptr;
        if (parsed.is_object())
        {
            // "vexilPlugin" is preferred; "plugin" is tried when the first is absent or is not an
            // object.
            auto a = parsed.find("vexilPlugin");
            if (a != parsed.end() && a->is_object())
                object = &*a;
            else if (auto b = parsed.find("plugin"); b != parsed.end() && b->is_object())
                object = &*b;
        }
        if (!object)
        {
            Print("Warning: Invalid plugin information.");
            return false;
        }
        // A copy, because object points into parsed, which ends with this method.
        infovalue = std::make_unique<nlohmann::json>(*object);
        const auto& info = *infovalue;
        // A key that is absent or not a string leaves its member unchanged.
        auto text_of = [&](const char* key, auto apply) {
            auto it = info.find(key);
            if (it != info.end() && it->is_string()) apply(it->template get<std::string>());
        };
        text_of("title", [&](const std::string& s) { title = WString(s); });
        text_of("filter", [&](const std::string& s) { filter = s; });
        text_of("description", [&](const std::string& s) { description = s; });
        text_of("author", [&](const std::string& s) { author = WString(s); });
        // Only a JSON boolean counts: "threadSafe": 1 is ignored, and the plug-in keeps being
        // locked by default.
        if (auto it = info.find("threadSafe"); it != info.end() && it->is_boolean()) threadsafe = it->get<bool>();
        if (auto it = info.find("loadModelExtensions"); it != info.end() && it->is_array())
            for (const auto& element : *it)
            {
                if (!element.is_object()) continue;
                auto ext = element.find("extension");
                if (ext == element.end()) continue;
                WString value = JsonText(*ext);
                if (value.empty()) continue;
                // One element may declare several extensions: "mdl,md3" adds two entries.
                for (const auto& piece : value.Split(u",")) modelextensions.push_back(Latin1(piece));
            }
        return true;
    }

    const nlohmann::json& Plugin::GetInfo() const { return infovalue ? *infovalue : NullJson(); }

    bool Plugin::Load(std::shared_ptr<Stream>, int) { return false; }
    std::shared_ptr<Asset> Plugin::Copy() { return nullptr; }
    int Plugin::ReturnZero() { return 0; }
    std::shared_ptr<Object> Plugin::ReturnNull() { return nullptr; }

    // A null context is a valid result here and is passed on to the exports as it is.
    void* Plugin::CreateContext() { return CreateContextExport ? CreateContextExport() : nullptr; }

    void Plugin::FreeContext(void* context)
    {
        if (FreeContextExport) FreeContextExport(context);
    }

    std::vector<WString> Plugin::LoadDir(void* handle, const WString& folder)
    {
        std::vector<WString> names;
        if (!LoadDirExport || !GetLoadedFile) return names;
        PluginCall call(*this, false);
        int n = LoadDirExport(handle, folder.c_str(), 3);
        // Names are fetched by index from the listing just made, so this stays inside the same
        // PluginCall; a count of zero or less gives an empty list.
        for (int i = 0; i < n; ++i) names.push_back(WString(GetLoadedFile(handle, i)));
        return names;
    }

    bool Plugin::WriteStream(void* handle, const WString& name, std::shared_ptr<Buffer> data)
    {
        if (!WriteStreamExport) return false;
        PluginCall call(*this, false);
        // Missing data goes to the plug-in as a null pointer with size 0.
        const void* bytes = data ? data->Data() : nullptr;
        std::uint64_t size = data ? data->GetSize() : 0;
        return WriteStreamExport(handle, name.c_str(), bytes, size) != 0;
    }

    int Plugin::FileType(void* handle, const WString& name)
    {
        if (!FileTypeExport) return 0;
        PluginCall call(*this, false);
        return FileTypeExport(handle, name.c_str());
    }

    std::int64_t Plugin::FileSize(void* handle, const WString& name)
    {
        // Without the export the answer is 0, the same as for an empty file, which is why the
        // package format's Read checks FileSizeExport itself.
        if (!FileSizeExport) return 0;
        PluginCall call(*this, false);
        return FileSizeExport(handle, name.c_str());
    }

    // mesh is passed by value but holds references, so the changes made at the end reach the
    // caller's vectors.
    bool Plugin::FilterMesh(const std::string& name, PluginMeshArrays mesh)
    {
        if (!FilterMeshExport) return false;
        PluginCall call(*this, true);
        void* vertices = mesh.vertices.data();
        std::uint32_t* indices = mesh.indices.data();
        // Whole records only: 408 bytes are 3 vertices of 136 bytes.
        int vertexcount = static_cast<int>(mesh.vertices.size() / PluginMeshArrays::VertexSize);
        int indexcount = static_cast<int>(mesh.indices.size());
        // The plug-in may edit the arrays in place or point vertices and indices at its own.
        // Comparing with these saved pointers tells which it did, separately for each array.
        void* ownvertices = vertices;
        std::uint32_t* ownindices = indices;
        int r = FilterMeshExport(call.Context(), name.c_str(), nullptr, &vertices, &vertexcount, &indices, &indexcount,
                                 mesh.verticesperprimitive);
        if (r != 1) return false;
        if (vertexcount < 0 || indexcount < 0) return false;
        // The plug-in's arrays are read before its context goes; its own memory may go with it.
        std::vector<std::uint8_t> newvertices;
        if (vertices != ownvertices)
        {
            if (vertexcount > 0 && !vertices) return false;
            // Copied out first and swapped in later: the index check below can still fail, and the
            // caller's vectors must not be half replaced then. Five returned vertices make 680
            // bytes.
            newvertices.assign(static_cast<std::uint8_t*>(vertices),
                               static_cast<std::uint8_t*>(vertices) + std::size_t(vertexcount) * PluginMeshArrays::VertexSize);
        }
        std::vector<std::uint32_t> newindices;
        if (indices != ownindices)
        {
            if (indexcount > 0 && !indices) return false;
            newindices.assign(indices, indices + indexcount);
        }
        if (vertices != ownvertices)
            mesh.vertices.swap(newvertices);
        else
            mesh.vertices.resize(std::size_t(vertexcount) * PluginMeshArrays::VertexSize);
        // An array edited in place only takes the returned count: 6 indices with a count of 3 keep
        // the first 3.
        if (indices != ownindices)
            mesh.indices.swap(newindices);
        else
            mesh.indices.resize(static_cast<std::size_t>(indexcount));
        return true;
    }

    // Takes the lock before the context, since CreateContext expects its caller to hold it. Only a
    // reference is kept, so the plug-in has to outlive the call object.
    PluginCall::PluginCall(Plugin& p, bool withcontext) : plugin(p)
    {
        if (!plugin.threadsafe)
        {
            // Holding the mutex itself makes sure the destructor unlocks the one locked here, even
            // if Reset gives the plug-in a new one meanwhile.
            lock = plugin.mutex;
            lock->Lock();
        }
        if (withcontext)
        {
            hascontext = true;
            try
            {
                context = plugin.CreateContext();
            }
            catch (...)
            {
                // The destructor does not run for an object whose constructor threw, so the lock
                // is released by hand.
                if (lock) lock->Unlock();
                throw;
            }
        }
    }

    PluginCall::~PluginCall()
    {
        // The context is freed while the lock is still held. hascontext, not the pointer, decides,
        // so FreeContext also gets a null context.
        if (hascontext) plugin.FreeContext(context);
        if (lock) lock->Unlock();
    }

    PluginSystem::PluginSystem() : mutex(CreateMutex()) {}

    const std::shared_ptr<PluginSystem>& PluginSystem::Shared() { return ModuleState<PluginSystem>(); }

    std::vector<std::shared_ptr<Plugin>> PluginSystem::GetPlugins()
    {
        std::vector<std::shared_ptr<Plugin>> alive;
        mutex->Lock();
        // Entries of destroyed plug-ins are skipped but stay in the list; the shared pointers
        // returned keep the others loaded while the caller uses them.
        for (const auto& weak : plugins)
            if (auto p = weak.lock()) alive.push_back(p);
        mutex->Unlock();
        return alive;
    }

    void PluginSystem::Add(const std::shared_ptr<Plugin>& plugin)
    {
        mutex->Lock();
        plugins.push_back(plugin);
        mutex->Unlock();
    }

    void PluginSystem::InstallPackageFormats()
    {
        // The list is built whenever the source is called, so it follows plug-ins loaded or
        // released since. Those without LoadPackage are left out, which lets the format's Open
        // call it unchecked.
        SetPackageFormatSource([] {
            std::vector<std::shared_ptr<PackageFormat>> list;
            for (auto& p : Core::GetPlugins())
                if (p->LoadPackage) list.push_back(std::make_shared<PluginPackageFormat>(p));
            return list;
        });
    }

    std::vector<std::shared_ptr<Plugin>> GetPlugins() { return PluginSystem::Shared()->GetPlugins(); }

    std::shared_ptr<Plugin> LoadPlugin(const WString& path, int flags)
    {
        auto plugin = std::make_shared<Plugin>();
        WString real = RealPath(path);
        // "tools/mesh" becomes a path ending in "mesh.so"; a path with any extension is left
        // alone, and Reload turns down those other than .so.
        if (ExtractExt(real).empty()) real += u".so";
        plugin->SetPath(real);
        if (plugin->Reload(flags))
        {
            // The system stores the plug-in weakly, so the caller has to keep the returned
            // pointer, or the library is closed again.
            PluginSystem::Shared()->Add(plugin);
            return plugin;
        }
        if ((flags & LOAD_QUIET) == 0) Print(u"Error: Failed to load plugin \"" + RelativePath(plugin->path) + u"\"");
        // The last owner ends here, so the destructor closes a library that was opened before the
        // failure.
        return nullptr;
    }
}
