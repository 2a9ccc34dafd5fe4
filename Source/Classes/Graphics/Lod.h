// One level of detail of a model: the meshes drawn at that distance.
#pragma once
#include <memory>
#include <vector>

#include "Core/Object.h"

struct lua_State;

namespace Korvelund
{
    class Mesh;

    class Lod : public Object
    {
    public:
        Lod();
        ~Lod() override;

        // Object's table plus "meshes".
        Lua::Table debug(Lua::ThisState ts) const override;

        const std::vector<std::shared_ptr<Mesh>>& GetMeshes() const { return meshes; }

        // LodClass: "meshes" and "debug".
        static void BindClass(lua_State* L);

        std::vector<std::shared_ptr<Mesh>> meshes;
        // Set by the model that makes the level: 512 × 2^-i for level i.
        float distance = 512.0f;
    };
}
