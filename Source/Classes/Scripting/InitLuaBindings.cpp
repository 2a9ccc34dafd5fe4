/*
 * Fills one Lua state with the engine's script API by passing the same lua_State to one bind
 * function after another. It holds no state and returns no status. LuaApiReference runs it between
 * two RecordApi calls, so a binding added here is also recorded for the generated reference.
 */
#include "Assets/Asset.h"
#include "Core/Buffer.h"
#include "Core/Object.h"
#include "Core/Table.h"
#include "Files/FileSystem.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/Shell.h"
#include "Files/Stream.h"
#include "Files/Web.h"
#include "Math/Aabb.h"
#include "Math/MathFunctions.h"
#include "Math/TransformFunctions.h"
#include "Math/dAabb.h"
#include "Math/dMat4.h"
#include "Math/iVec3.h"
#include "Math/iVec4.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/TextFunctions.h"
#include "Scripting/VirtualMachine.h"
#include "Files/Console.h"
#include "Files/MessageBox.h"
#include "Files/TableFiles.h"
#include "Window/Event.h"

namespace Korvelund::Core
{
    void InitLuaBindings(lua_State* L)
    {
        // The calls run in the order written, so a binder can count only on what earlier lines
        // have put into L. Check what a binder looks up before moving its line.
        Object::BindClass(L);
        Stream::BindClass(L);
        Buffer::BindClass(L);
        lumetra::bind_lumetra(L);
        BindTextFunctions(L);
        BindConsole(L);
        BindMessageBoxes(L);
        Event::BindClass(L);

        // The vector and quaternion classes are bound ahead of the boxes, matrices and Plane.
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
        BindTransformFunctions(L);
        Aabb::BindClass(L);
        dAabb::BindClass(L);
        dMat4::BindClass(L);
        Mat4::BindClass(L);
        Plane::BindClass(L);
        Mat3::BindClass(L);
        BindMathFunctions(L);
        BindPathFunctions(L);
        Asset::BindClass(L);
        Package::BindClass(L);
        BindFileFunctions(L);
        BindTableFiles(L);
        BindShellFunctions(L);
        BindWebFunctions(L);
    }
}
