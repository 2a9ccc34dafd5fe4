// The renderer's built-in materials: the default PBR material (its family is what a render
// material without one falls back to) and the default 2D material. Made once, on the main
// thread, by the first frame step (World::Render calls the same function); kept for the life of
// the process, their render materials handed to the rendering thread manager.
#pragma once
#include <memory>

namespace Korvelund
{
    class Material;
}

namespace Korvelund::Render
{
    // Makes both when the default PBR material does not exist yet; nothing otherwise. Main thread.
    void CreateDefaultMaterials();
    // Null until CreateDefaultMaterials has run.
    std::shared_ptr<Material> GetDefaultMaterial();
    std::shared_ptr<Material> GetDefault2DMaterial();
}
