// The pick result's parts that need entities: texture coordinates in the hit entity's frame,
// the debug table and the script filter.
#include <lua.hpp>

#include "Entities/Entity.h"
#include "Entities/EntityTransforms.h"
#include "Graphics/Mesh.h"
#include "Graphics/PickInfo.h"
#include "Math/MathFunctions.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"

namespace Korvelund
{
    // Whenever a check below returns, the sets not yet reached keep the values they had.
    void PickInfo::UpdateTexCoords()
    {
        for (int set = 0; set < 2; ++set)
        {
            // Covers a pick without a mesh and a face index outside the mesh, either of which
            // would make the vertex reads below invalid.
            if (!mesh || faceindex < 0 || faceindex >= mesh->CountPrimitives()) return;
            std::uint32_t v[3];
            Vec3 p[3];
            Vec2 t[3];
            for (int k = 0; k < 3; ++k)
            {
                v[k] = mesh->GetPrimitiveVertex(faceindex, k);
                p[k] = mesh->GetVertexPosition(v[k]);
                t[k] = mesh->GetVertexTexCoords(v[k], set);
            }
            const Vec3 e1 = p[1] - p[0], e2 = p[2] - p[0];
            const float du1 = t[1].x - t[0].x, dv1 = t[1].y - t[0].y, du2 = t[2].x - t[0].x, dv2 = t[2].y - t[0].y;
            const float det = dv2 * du1 - dv1 * du2;
            // Zero when the triangle has no area in texture space, for instance when all three
            // corners share one coordinate. There is then no direction to measure along, and 1 /
            // det would divide by zero.
            if (det == 0.0f) return;
            const float k = Sign(1.0f / det);
            const Vec3 s = (e1 * dv2 - e2 * dv1) * k, tt = (e2 * du1 - e1 * du2) * k;
            const float g = s.Length(), h = tt.Length();
            if (g == 0.0f || h == 0.0f) return;
            // The vertices are in the mesh's own frame, so the hit position is brought into the
            // entity's frame before the first corner is subtracted.
            const Vec3 d = TransformPoint(position, nullptr, entity) - p[0];
            texcoords[set] = Vec2((s / g).Dot(d) / g + t[0].x, (tt / h).Dot(d) / h + t[0].y);
        }
    }

    Lua::Table PickInfo::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Object::debug(ts);
        table.Set("entity", std::shared_ptr<Object>(entity));
        table.Set("success", success);
        table.Set("mesh", std::shared_ptr<Object>(mesh));
        table.Set("meshlayerinstance", meshlayerinstance);
        table.Set("meshlayer", meshlayer);
        table.Set("meshLayerindex", meshLayerindex);
        table.Set("normal", normal);
        table.Set("position", position);
        Lua::Table coords(ts.L);
        // Lua arrays start at 1, so key 1 holds set 0 and key 2 holds set 1.
        coords.Set(1, texcoords[0]);
        coords.Set(2, texcoords[1]);
        table.Set("texcoords", coords);
        return table;
    }

    // Runs the script's filter function for one entity, with the entity and the user's extra value
    // as arguments. Any failure answers false.
    bool SolPickFilter(std::shared_ptr<Entity> entity, std::shared_ptr<Object> extra)
    {
        auto wrapper = std::dynamic_pointer_cast<PickInfo::SolPickWrapper>(extra);
        if (!wrapper) return false;
        auto report = [&](const std::string& message) {
            // The flag lives in the wrapper, so a filter that fails for a hundred entities reports
            // one error, not a hundred. The later failures still answer false.
            if (wrapper->reported) return;
            wrapper->reported = true;
            ReportLuaError(message);
        };
        lua_State* L = wrapper->function.State();
        if (!L || wrapper->function.Type() != LUA_TFUNCTION)
        {
            report("Error: attempt to call a nil value");
            return false;
        }
        try
        {
            if (!lua_checkstack(L, 6))
            {
                report("Error: Pick filter: stack overflow");
                return false;
            }
            // The handler goes to base + 1, with the function and its two arguments above it.
            // After the call the first result stands at base + 2, where the function was, and
            // lua_settop(L, base) clears everything.
            const int base = lua_gettop(L);
            if (wrapper->handler.Type() == LUA_TFUNCTION) wrapper->handler.Push(L);
            else lua_pushcfunction(L, &Lua::MessageHandler);
            wrapper->function.Push(L);
            Lua::Push(L, std::shared_ptr<Object>(entity));
            wrapper->extra.Push(L);
            Lua::CallResult r = Lua::Detail::ProtectedCall(L, 2, base);
            if (!r.ok)
            {
                lua_settop(L, base);
                report("sol: runtime error: " + r.error);
                return false;
            }
            // Only a real boolean counts: nil, 1 or no result at all is reported as an error and
            // not converted by Lua's truth rules.
            const bool isboolean = lua_gettop(L) >= base + 2 && lua_type(L, base + 2) == LUA_TBOOLEAN;
            const bool answer = isboolean && lua_toboolean(L, base + 2);
            // Read before the stack is cut back, because the result's slot is gone after that.
            const char* type = lua_gettop(L) >= base + 2 ? luaL_typename(L, base + 2) : "no value";
            lua_settop(L, base);
            if (!isboolean)
            {
                report(std::string("Error: Pick filter returned ") + type + " where a boolean was expected");
                return false;
            }
            return answer;
        }
        catch (const std::exception& e)
        {
            report(std::string("Error: Pick filter: ") + e.what());
            return false;
        }
    }
}
