// The result of a ray or swept-sphere pick: where it hit, the surface normal and what was hit.
#pragma once
#include <memory>

#include "Core/Object.h"
#include "Scripting/Binding/Value.h"
#include "Graphics/SceneTypes.h"
#include "Math/Mat4.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/iVec2.h"

namespace Korvelund
{
    class PickInfo : public Object
    {
    public:
        PickInfo() = default;
        PickInfo(const PickInfo&) = default;
        PickInfo& operator=(const PickInfo&) = default;

        // A script's pick filter and its extra value, carried into a native pick as the
        // filter's extra object (see SolPickFilter).
        class SolPickWrapper : public Object
        {
        public:
            Lua::Function function;
            // Called as the message handler of the filter's call when set.
            Lua::Function handler;
            Lua::Value extra;
            // One report per pick: the wrapper lives for one pick call.
            bool reported = false;
        };

        // Fills texcoords from the hit triangle of mesh (faceindex) at position, for set 0 then
        // set 1; stops, keeping what texcoords held, when there is no such triangle or its
        // coordinates are degenerate. Defined by the entity layer (it needs the entity's frame).
        void UpdateTexCoords();
        // Object's table plus the hit's fields.
        Lua::Table debug(Lua::ThisState ts) const override;
        // PickInfoClass and the global PickInfo; registered by the entity layer.
        static void BindClass(lua_State* L);

        bool success = false;
        // Hit point in world space; start + (end - start) × fraction.
        Vec3 position;
        float fraction = -1.0f;
        Mat4 hitmatrix;
        Vec3 normal;
        // Texture coordinates of the hit point in the mesh's two coordinate sets.
        Vec2 texcoords[2];
        std::shared_ptr<Entity> entity;
        std::shared_ptr<Mesh> mesh;
        std::weak_ptr<Face> face;
        // The hit triangle within mesh (a face within a brush); -1 none.
        int faceindex = -1;
        iVec2 meshLayerindex;
        int meshlayer = -1;
        iVec2 meshlayerinstance{-1, -1};
    };

    // The native pick filter for a script's filter: extra is a PickInfo::SolPickWrapper, whose
    // function is called with the entity and the wrapper's extra value. True only when it
    // returns true; an error or an answer that is not a boolean is reported (once per
    // wrapper) and counts as false. Defined by the entity layer.
    bool SolPickFilter(std::shared_ptr<Entity> entity, std::shared_ptr<Object> extra);
}
