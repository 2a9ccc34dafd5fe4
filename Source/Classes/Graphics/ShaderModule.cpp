/*
 * Prepares the code of one shader stage and hands it to the rendering-thread counterpart. The path
 * decides both the stage and the way: GLSL text goes through PreprocessShader, while SPIR-V bytes
 * are read unchanged. Load queues its commands at the very end, so a load that fails leaves the
 * counterpart and the stage number as they were.
 */
#include "Graphics/ShaderModule.h"

#include "Assets/AssetKind.h"
#include "Core/Buffer.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/RenderCommands.h"
#include "Render/RenderShaderModule.h"

namespace Korvelund
{
    namespace
    {
        // In the order of ShaderStage: the position found is returned as the stage.
        constexpr const char16_t* Extensions[] = {u"vert", u"tesc", u"tese", u"geom", u"frag", u"comp"};

        const AssetKind& ShaderModuleKind()
        {
            static const AssetKind kind = [] {
                AssetKind k = AssetKind::Of<ShaderModule>(u"shader module");
                k.shownbase = [] { return CurrentDir(); };
                return k;
            }();
            return kind;
        }
    }

    int ShaderStageOfPath(const WString& path)
    {
        const WString ext = ExtractExt(path).Lower();
        if (ext == u"spv")
        {
            // Endings such as "vert.spv" are 8 characters long, and a shorter path would make the
            // subtraction below wrap around. "sky.FRAG.spv" ends in "frag.spv" once lowered and
            // gives 4.
            if (path.size() < 8) return -1;
            const WString ending = WString(path.substr(path.size() - 8)).Lower();
            for (int s = 0; s < 6; ++s)
                if (ending == WString(Extensions[s]) + u".spv") return s;
            return -1;
        }
        for (int s = 0; s < 6; ++s)
            if (ext == Extensions[s]) return s;
        return -1;
    }

    ShaderModule::ShaderModule() : rendermodule(std::make_shared<Render::RenderShaderModule>()) {}

    ShaderModule::~ShaderModule() = default;

    void ShaderModule::Reset()
    {
        source.reset();
        sources.Clear();
        // The counterpart lets its data go when this command runs, not at once.
        QueueRenderCommand([counterpart = rendermodule] { counterpart->SetData(nullptr, 0); });
    }

    bool ShaderModule::Reload(int flags)
    {
        const bool quiet = (flags & LOAD_QUIET) != 0;
        if (pathtext.empty() && loadingstream) pathtext = loadingstream->path;
        if (!quiet) Print(u"Loading shader module \"" + RelativePath(pathtext) + u"\"");
        auto stream = loadingstream ? loadingstream : ReadFile(pathtext);
        filetime = pathtext.empty() ? 0 : FileTime(pathtext);
        if (stream) return Load(stream, flags);
        if (!quiet) Print(u"Error: Failed to load file \"" + pathtext + u"\".");
        return false;
    }

    bool ShaderModule::Load(std::shared_ptr<Stream> stream, int)
    {
        if (!stream) return false;
        source.reset();
        // The module's own path comes before the stream's, so the stage follows the name the
        // module is known by.
        const WString modulepath = pathtext.empty() ? stream->path : pathtext;
        const int s = ShaderStageOfPath(modulepath);
        if (s < 0) return false;
        std::shared_ptr<Buffer> bytes;
        std::vector<WString> files;
        if (ExtractExt(modulepath).Lower() != u"spv")
        {
            // One copy of the text: the counterpart's bytes are a view of it and its 0 byte.
            auto text = std::make_shared<String>();
            // Text is read from its beginning wherever the stream stood; the SPIR-V branch starts
            // at the current position.
            stream->Seek(0);
            const WString streampath = stream->path.empty() ? modulepath : stream->path;
            if (!PreprocessShader(*stream, streampath, EngineShaderFileOpener(), sources, *text)) return false;
            // Has to come before data() is taken, as shrinking may move the characters.
            text->shrink_to_fit();
            // The extra byte is the terminating 0: a text of 10 characters gives a buffer of 11
            // bytes.
            bytes = CreateStaticBuffer(text->data(), text->size() + 1, text);
            source = std::move(text);
            files = sources.sourcefiles;
        }
        else
        {
            const std::uint64_t size = stream->GetSize(), position = stream->GetPosition();
            const std::uint64_t count = size > position ? size - position : 0;
            bytes = CreateBuffer(count);
            // A short read fails the load, so truncated SPIR-V is not passed on.
            if (count && stream->Read(bytes, 0, count) != count) return false;
            stream->Seek(0);
            sources.Clear();
        }
        stage = s;
        // The list of files is queued ahead of the bytes, so the counterpart already has it when
        // SetData runs.
        QueueRenderCommand([counterpart = rendermodule, files = std::move(files)] { counterpart->SetSourceFiles(files); });
        QueueRenderCommand([counterpart = rendermodule, bytes, s] { counterpart->SetData(bytes, s); });
        QueueRenderCommand([counterpart = rendermodule, p = modulepath] { counterpart->SetPath(p); });
        return true;
    }

    std::shared_ptr<Asset> ShaderModule::Copy() { RuntimeError("Shader module cannot be copied"); }

    String ShaderModule::LoadInclude(const WString& path)
    {
        // Continues with the state of the last load: file numbers go on from there, and the new
        // file joins the source files.
        return PreprocessShaderInclude(path, EngineShaderFileOpener(), sources);
    }

    std::shared_ptr<ShaderModule> LoadShaderModule(const WString& path, int flags)
    {
        return LoadAssetAs<ShaderModule>(path, flags, ShaderModuleKind());
    }
}
