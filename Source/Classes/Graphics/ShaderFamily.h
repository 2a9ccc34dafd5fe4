// For every kind of draw of a surface (program key), the GPU program to draw it with, read
// from a ".fam" JSON file that may extend a root family leaf by leaf. The programs go to the
// rendering-thread counterpart under their keys.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Assets/Asset.h"

struct lua_State;

namespace Korvelund
{
    class Shader;
    class ShaderModule;
    namespace Render
    {
        class RenderShaderFamily;
    }

    class ShaderFamily : public Asset
    {
    public:
        ShaderFamily();
        // "Deleting shader family" when it has a path.
        ~ShaderFamily() override;

        // Drops the shaders and the document; the root and the modules stay.
        void Reset() override;
        // Prints the Loading line whatever the flags.
        bool Reload(int flags) override;
        bool Load(std::shared_ptr<Stream> stream, int flags) override;
        // Raises "Shader families cannot be copied".
        std::shared_ptr<Asset> Copy() override;

        // A shader of the six module paths (empty for none); null when a module fails to load.
        virtual std::shared_ptr<Shader> LoadShader(const std::string (&paths)[6]);

        const std::shared_ptr<Render::RenderShaderFamily>& GetRenderFamily() const { return renderfamily; }
        const std::shared_ptr<ShaderFamily>& GetRoot() const { return root; }
        const std::vector<std::shared_ptr<Shader>>& GetShaders() const { return shaders; }
        // The document read by the last load (merged with the root's), as JSON text.
        std::string GetDocumentText() const;

        // "ShaderFamilyClass" and LoadShaderFamily.
        static void BindClass(lua_State* L);

    private:
        bool Build(const nlohmann::json& document);

        std::unique_ptr<nlohmann::json> document;
        std::shared_ptr<Render::RenderShaderFamily> renderfamily;
        std::shared_ptr<ShaderFamily> root;
        std::set<std::shared_ptr<ShaderModule>> modules;
        std::vector<std::shared_ptr<Shader>> shaders;
    };

    // Cached by path; null, with an "Error: " line unless LOAD_QUIET, when it cannot be loaded.
    std::shared_ptr<ShaderFamily> LoadShaderFamily(const WString& path, int flags = LOAD_DEFAULT);
    // LoadShaderFamily("Shaders/PBR.fam", LOAD_QUIET), the family a material starts with. The
    // family found is held (weakly) and given again without a look at the disk while the cache
    // still holds it under its key, no family has reloaded and the current directory is the same.
    std::shared_ptr<ShaderFamily> LoadDefaultShaderFamily();
}
