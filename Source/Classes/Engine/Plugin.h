// Plug-in libraries: shared libraries written against the plug-in SDK that teach the engine
// new formats (models, textures, materials, packages, pixmap conversions, mesh filters).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Assets/Asset.h"
#include "Core/String.h"
#include "Core/WString.h"
#include "PluginSDK/Exports.h"

struct lua_State;

namespace Korvelund
{
    class Buffer;
    class Mutex;
    class Pixmap;
    class Stream;
}

namespace Korvelund::Core
{
    // A mesh's arrays as a plug-in filter sees them: 136-byte vertex records and indices.
    struct PluginMeshArrays
    {
        static constexpr std::size_t VertexSize = 136;
        std::vector<std::uint8_t>& vertices; // VertexSize bytes per vertex
        std::vector<std::uint32_t>& indices;
        int verticesperprimitive;
    };

    class Plugin : public Asset
    {
    public:
        // Unloaded.
        Plugin();
        Plugin(const Plugin&) = delete;
        Plugin& operator=(const Plugin&) = delete;
        // "Unloading plugin" when it was loaded, then Reset.
        ~Plugin() override;

        // Unloads the library and forgets everything it declared.
        void Reset() override;
        // Loads the library at the asset path; "Error: Plugins cannot be reloaded." when one is.
        bool Reload(int flags) override;
        // False: a plug-in is never read from a stream.
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // Null: plug-ins are not copied.
        std::shared_ptr<Asset> Copy() override;

        virtual int ReturnZero();
        // The names LoadDir and GetLoadedFile list in the package's folder; empty without them.
        virtual std::vector<WString> LoadDir(void* handle, const WString& folder);
        // The export's context, null without one. The caller holds the lock.
        virtual void* CreateContext();
        virtual bool WriteStream(void* handle, const WString& name, std::shared_ptr<Buffer> data);
        // No export is bound to the pixmap saver: false.
        virtual bool SavePixmap(std::shared_ptr<Pixmap> pixmap, const WString& path);
        virtual void FreeContext(void* context);
        // Runs the named filter on the arrays; true when the plug-in filtered them, and the
        // arrays then hold what it returned (vertices and indices).
        virtual bool FilterMesh(const std::string& filter, PluginMeshArrays mesh);
        // Offers the levels to the plug-in's texture saver under its "saveTextureExtensions"
        // rules; true when it wrote the stream.
        virtual bool SaveTexture(std::shared_ptr<Stream> stream, int type, int width, int height, int format,
                                 std::vector<std::shared_ptr<Pixmap>> levels, int layers, int flags);
        virtual std::shared_ptr<Pixmap> ConvertPixmap(std::shared_ptr<Pixmap> source, int format,
                                                      std::shared_ptr<Pixmap> destination);
        virtual bool ConvertPixmap(std::shared_ptr<Pixmap> source, std::shared_ptr<Pixmap> destination);
        // The plug-in's texture loader on the bytes, then one image of its record.
        virtual std::shared_ptr<Pixmap> LoadTexture(std::shared_ptr<Buffer> data, const WString& path, int level, int layer,
                                                    int flags, int minimumsize);
        // The export's address (cached, null cached too).
        virtual void* GetFunction(const std::string& name);
        // One image of a GTF2 record that a plug-in of this process made.
        virtual std::shared_ptr<Pixmap> ReadTexture(std::shared_ptr<Stream> stream, int level, int layer, int flags,
                                                    int minimumsize);
        virtual int FileType(void* handle, const WString& name);
        virtual std::int64_t FileSize(void* handle, const WString& name);
        virtual std::shared_ptr<Object> ReturnNull();

        // The info object ("vexilPlugin" or "plugin" of the info text); null when unloaded.
        const nlohmann::json& GetInfo() const;
        bool IsLoaded() const { return library != nullptr; }

        // "PluginClass" and LoadPlugin.
        static void BindClass(lua_State* L);

        int loaded = 0;
        bool threadsafe = false;
        std::vector<std::string> modelextensions;
        std::string filter;
        WString title;
        WString author;
        std::string description;
        std::shared_ptr<Mutex> mutex;

        PluginSDK::GetPluginInfoFunction GetPluginInfo = nullptr;
        PluginSDK::CreateContextFunction CreateContextExport = nullptr;
        PluginSDK::FreeContextFunction FreeContextExport = nullptr;
        PluginSDK::LoadModelFunction LoadModel = nullptr;
        PluginSDK::SaveModelFunction SaveModel = nullptr;
        PluginSDK::LoadTextureFunction LoadTextureExport = nullptr;
        PluginSDK::SaveTextureFunction SaveTextureExport = nullptr;
        PluginSDK::LoadMaterialFunction LoadMaterial = nullptr;
        void* SaveMaterial = nullptr;
        PluginSDK::SetFunctionPointerFunction SetFunctionPointer = nullptr;
        PluginSDK::ConvertPixmapFunction ConvertPixmapExport = nullptr;
        PluginSDK::FilterMeshFunction FilterMeshExport = nullptr;
        PluginSDK::LoadPackageFunction LoadPackage = nullptr;
        PluginSDK::ReadStreamFunction ReadStream = nullptr;
        PluginSDK::WriteStreamFunction WriteStreamExport = nullptr;
        PluginSDK::FreePackageFunction FreePackage = nullptr;
        PluginSDK::LoadDirFunction LoadDirExport = nullptr;
        PluginSDK::FileTypeFunction FileTypeExport = nullptr;
        PluginSDK::FileSizeFunction FileSizeExport = nullptr;
        PluginSDK::GetLoadedFileFunction GetLoadedFile = nullptr;
        PluginSDK::ListFilesFunction ListFiles = nullptr;
        PluginSDK::PackageValidFunction PackageValid = nullptr;

    private:
        bool ReadInfo(bool quiet);

        void* library = nullptr;
        std::map<std::string, void*> functions;
        std::unique_ptr<nlohmann::json> infovalue;
    };

    // One use of a plug-in: its lock (unless it is thread-safe) and, when asked for, a context,
    // both released on every path when the call goes out of scope.
    class PluginCall
    {
    public:
        PluginCall(Plugin& plugin, bool withcontext);
        PluginCall(const PluginCall&) = delete;
        PluginCall& operator=(const PluginCall&) = delete;
        ~PluginCall();
        void* Context() const { return context; }

    private:
        Plugin& plugin;
        std::shared_ptr<Mutex> lock;
        void* context = nullptr;
        bool hascontext = false;
    };

    // The plug-ins loaded so far that are still alive, in load order.
    std::vector<std::shared_ptr<Plugin>> GetPlugins();
    // LOAD_QUIET silences the loading line and most failure lines. A path without an
    // extension gets ".so". Null when the library cannot be loaded as a plug-in.
    std::shared_ptr<Plugin> LoadPlugin(const WString& path, int flags = LOAD_DEFAULT);
}
