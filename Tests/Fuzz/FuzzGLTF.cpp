// glTF documents of arbitrary bytes, as JSON text or GLB, read through LoadModel (seeds in
// Corpus/FuzzGLTF, keys in FuzzGLTF.dict). A load either fails or gives a model whose meshes'
// indices all name vertices of their mesh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/Paths.h"
#include "Graphics/Lod.h"
#include "Graphics/Mesh.h"
#include "Graphics/ShaderFamily.h"

using namespace Korvelund;

namespace
{
    void CheckMeshes(const std::shared_ptr<Entity>& e, int depth)
    {
        FUZZ_CHECK(depth < 1000);
        if (auto m = std::dynamic_pointer_cast<Model>(e))
            for (const auto& lod : m->GetLods())
                for (const auto& mesh : lod->meshes)
                {
                    if (!mesh) continue;
                    for (std::uint32_t i : mesh->indices) FUZZ_CHECK(i < mesh->vertices.size());
                    FUZZ_CHECK(mesh->indices.size() % std::size_t(mesh->type) == 0);
                }
        for (const auto& kid : e->kids) CheckMeshes(kid, depth + 1);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = [] {
        KorvelundFuzz::Start();
        // KORVELUND_FUZZ_GLTF_DIR: the folder relative buffer and image files are read from
        // (to run documents with separate files as inputs); else an empty folder.
        const char* dir = std::getenv("KORVELUND_FUZZ_GLTF_DIR");
        ChangeDir(WString(dir ? std::string(dir) : KorvelundFuzz::ScratchFolder()));
        // The default shader family stays loaded, as in a running engine, rather than being
        // read and released again with every input's materials.
        static const auto family = LoadDefaultShaderFamily();
        return true;
    }();
    (void)ready;
    KorvelundFuzz::Guard([&] {
        auto model = LoadModel(nullptr, KorvelundFuzz::StreamOf(data, size), LOAD_QUIET | LOAD_UNMANAGED);
        if (!model || !model->GetBase() || !model->GetBase()->model) return;
        CheckMeshes(model->GetBase()->model, 0);
    });
    return 0;
}
