// What a mesh record sees of the scene document it is saved into or loaded from: the scene's
// material list and its AddMaterial. The scene document derives from it.
#pragma once
#include <memory>
#include <vector>

namespace Korvelund
{
    class Material;
    class Stream;

    class SceneMaterials
    {
    public:
        virtual ~SceneMaterials() = default;

        // The scene's materials; mesh records number them from 1.
        std::vector<std::shared_ptr<Material>> materials;

        // The 1-based index of the material in the list, adding it (and its record, to the
        // binary stream) when new; 0 on failure.
        virtual int AddMaterial(std::shared_ptr<Material> material, std::shared_ptr<Stream> stream, int flags) = 0;
    };
}
