/*
 * Makes the math types and then the math functions known to one Lua state by calling the BindClass
 * of the types in turn and BindMathFunctions last.
 */
#include "Math/Bindings/MathBindings.h"

#include "Math/Aabb.h"
#include "Math/Mat3.h"
#include "Math/Mat4.h"
#include "Math/MathFunctions.h"
#include "Math/Plane.h"
#include "Math/Quat.h"
#include "Math/dAabb.h"
#include "Math/dMat4.h"
#include "Math/dQuat.h"
#include "Math/dVec2.h"
#include "Math/dVec3.h"
#include "Math/dVec4.h"
#include "Math/iVec2.h"
#include "Math/iVec3.h"
#include "Math/iVec4.h"

namespace Korvelund
{
    // Everything is registered in the state passed in, so a second Lua state needs its own call. A
    // new math type has to be added to this list.
    void RegisterMathBindings(lua_State* L)
    {
        Vec2::BindClass(L);
        Vec3::BindClass(L);
        Vec4::BindClass(L);
        iVec2::BindClass(L);
        iVec3::BindClass(L);
        iVec4::BindClass(L);
        dVec2::BindClass(L);
        dVec3::BindClass(L);
        dVec4::BindClass(L);
        Quat::BindClass(L);
        dQuat::BindClass(L);
        Aabb::BindClass(L);
        dAabb::BindClass(L);
        dMat4::BindClass(L);
        Mat4::BindClass(L);
        Plane::BindClass(L);
        Mat3::BindClass(L);
        BindMathFunctions(L);
    }
}
