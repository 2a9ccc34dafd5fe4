// Script types of the single-precision and integer vectors.
#include "Math/Bindings/BindHelpers.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Math/iVec3.h"
#include "Math/iVec4.h"
#include "Math/Vec4.h"

namespace Korvelund
{
    namespace
    {
        // Holds the texts of the vector types and also those of members shared with quaternions,
        // matrices, planes and boxes, whose types are bound elsewhere in this module. A key is a
        // script class name, a dot and a member name; a key without a dot is a global constructor
        // function. That is why iVec3 has an entry for its arguments while its components are
        // under iVec3Class. The second string lists the argument forms separated by | and is empty
        // for fields and operators. A member bound to several types needs an entry for each of
        // them.
        const Lua::ApiDoc docs[] = {
            {"Vec2.x", "",
             "The x component (read and write)."},
            {"Vec3.x", "",
             "The x component (read and write)."},
            {"Vec4.x", "",
             "The x component (read and write)."},
            {"iVec2.x", "",
             "The x component (read and write)."},
            {"iVec3Class.x", "",
             "The x component (read and write)."},
            {"iVec4.x", "",
             "The x component (read and write)."},
            {"dVec2.x", "",
             "The x component (read and write)."},
            {"dVec3Class.x", "",
             "The x component (read and write)."},
            {"dVec4.x", "",
             "The x component (read and write)."},
            {"QuatClass.x", "",
             "The x component (read and write)."},
            {"dQuat.x", "",
             "The x component (read and write)."},
            {"PlaneClass.x", "",
             "The x component (read and write)."},
            {"Vec2.y", "",
             "The y component (read and write)."},
            {"Vec3.y", "",
             "The y component (read and write)."},
            {"Vec4.y", "",
             "The y component (read and write)."},
            {"iVec2.y", "",
             "The y component (read and write)."},
            {"iVec3Class.y", "",
             "The y component (read and write)."},
            {"iVec4.y", "",
             "The y component (read and write)."},
            {"dVec2.y", "",
             "The y component (read and write)."},
            {"dVec3Class.y", "",
             "The y component (read and write)."},
            {"dVec4.y", "",
             "The y component (read and write)."},
            {"QuatClass.y", "",
             "The y component (read and write)."},
            {"dQuat.y", "",
             "The y component (read and write)."},
            {"PlaneClass.y", "",
             "The y component (read and write)."},
            {"Vec3.z", "",
             "The z component (read and write)."},
            {"Vec4.z", "",
             "The z component (read and write)."},
            {"iVec3Class.z", "",
             "The z component (read and write)."},
            {"iVec4.z", "",
             "The z component (read and write)."},
            {"dVec3Class.z", "",
             "The z component (read and write)."},
            {"dVec4.z", "",
             "The z component (read and write)."},
            {"QuatClass.z", "",
             "The z component (read and write)."},
            {"dQuat.z", "",
             "The z component (read and write)."},
            {"PlaneClass.z", "",
             "The z component (read and write)."},
            {"Vec4.w", "",
             "The w component (read and write)."},
            {"iVec4.w", "",
             "The w component (read and write)."},
            {"dVec4.w", "",
             "The w component (read and write)."},
            {"QuatClass.w", "",
             "The w component (read and write)."},
            {"dQuat.w", "",
             "The w component (read and write)."},
            {"Vec2.r", "",
             "The x component under its colour name (read and write)."},
            {"Vec3.r", "",
             "The x component under its colour name (read and write)."},
            {"Vec4.r", "",
             "The x component under its colour name (read and write)."},
            {"iVec2.r", "",
             "The x component under its colour name (read and write)."},
            {"dVec2.r", "",
             "The x component under its colour name (read and write)."},
            {"dVec3Class.r", "",
             "The x component under its colour name (read and write)."},
            {"Vec2.g", "",
             "The y component under its colour name (read and write)."},
            {"Vec3.g", "",
             "The y component under its colour name (read and write)."},
            {"Vec4.g", "",
             "The y component under its colour name (read and write)."},
            {"iVec2.g", "",
             "The y component under its colour name (read and write)."},
            {"dVec2.g", "",
             "The y component under its colour name (read and write)."},
            {"dVec3Class.g", "",
             "The y component under its colour name (read and write)."},
            {"Vec3.b", "",
             "The z component under its colour name (read and write)."},
            {"Vec4.b", "",
             "The z component under its colour name (read and write)."},
            {"dVec3Class.b", "",
             "The z component under its colour name (read and write)."},
            {"Vec4.a", "",
             "The w component under its colour name (read and write)."},
            {"Vec2.xy", "",
             "The components x, y as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.xy", "",
             "The components x, y as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec4.xy", "",
             "The components x, y as a 2-component vector of the same kind; assigning one writes them."},
            {"iVec3Class.xy", "",
             "The components x, y as a 2-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.xy", "",
             "The components x, y as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.xz", "",
             "The components x, z as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec4.xz", "",
             "The components x, z as a 2-component vector of the same kind; assigning one writes them."},
            {"iVec3Class.xz", "",
             "The components x, z as a 2-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.xz", "",
             "The components x, z as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec2.yx", "",
             "The components y, x as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.yx", "",
             "The components y, x as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec4.yx", "",
             "The components y, x as a 2-component vector of the same kind; assigning one writes them."},
            {"iVec3Class.yx", "",
             "The components y, x as a 2-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.yx", "",
             "The components y, x as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.yz", "",
             "The components y, z as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec4.yz", "",
             "The components y, z as a 2-component vector of the same kind; assigning one writes them."},
            {"iVec3Class.yz", "",
             "The components y, z as a 2-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.yz", "",
             "The components y, z as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.zx", "",
             "The components z, x as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec4.zx", "",
             "The components z, x as a 2-component vector of the same kind; assigning one writes them."},
            {"iVec3Class.zx", "",
             "The components z, x as a 2-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.zx", "",
             "The components z, x as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.zy", "",
             "The components z, y as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec4.zy", "",
             "The components z, y as a 2-component vector of the same kind; assigning one writes them."},
            {"iVec3Class.zy", "",
             "The components z, y as a 2-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.zy", "",
             "The components z, y as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.xyz", "",
             "The components x, y, z as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec4.xyz", "",
             "The components x, y, z as a 3-component vector of the same kind; assigning one writes them."},
            {"iVec3Class.xyz", "",
             "The components x, y, z as a 3-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.xyz", "",
             "The components x, y, z as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec3.xzy", "",
             "The components x, z, y as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec4.xzy", "",
             "The components x, z, y as a 3-component vector of the same kind; assigning one writes them."},
            {"iVec3Class.xzy", "",
             "The components x, z, y as a 3-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.xzy", "",
             "The components x, z, y as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec3.yxz", "",
             "The components y, x, z as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec4.yxz", "",
             "The components y, x, z as a 3-component vector of the same kind; assigning one writes them."},
            {"iVec3Class.yxz", "",
             "The components y, x, z as a 3-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.yxz", "",
             "The components y, x, z as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec3.yzx", "",
             "The components y, z, x as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec4.yzx", "",
             "The components y, z, x as a 3-component vector of the same kind; assigning one writes them."},
            {"iVec3Class.yzx", "",
             "The components y, z, x as a 3-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.yzx", "",
             "The components y, z, x as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec3.zxy", "",
             "The components z, x, y as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec4.zxy", "",
             "The components z, x, y as a 3-component vector of the same kind; assigning one writes them."},
            {"iVec3Class.zxy", "",
             "The components z, x, y as a 3-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.zxy", "",
             "The components z, x, y as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec3.zyx", "",
             "The components z, y, x as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec4.zyx", "",
             "The components z, y, x as a 3-component vector of the same kind; assigning one writes them."},
            {"iVec3Class.zyx", "",
             "The components z, y, x as a 3-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.zyx", "",
             "The components z, y, x as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec2.rg", "",
             "The components x, y as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.rg", "",
             "The components x, y as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec4.rg", "",
             "The components x, y as a 2-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.rg", "",
             "The components x, y as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.rb", "",
             "The components x, z as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec4.rb", "",
             "The components x, z as a 2-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.rb", "",
             "The components x, z as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec2.gr", "",
             "The components y, x as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.gr", "",
             "The components y, x as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec4.gr", "",
             "The components y, x as a 2-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.gr", "",
             "The components y, x as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.gb", "",
             "The components y, z as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec4.gb", "",
             "The components y, z as a 2-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.gb", "",
             "The components y, z as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.br", "",
             "The components z, x as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec4.br", "",
             "The components z, x as a 2-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.br", "",
             "The components z, x as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.bg", "",
             "The components z, y as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec4.bg", "",
             "The components z, y as a 2-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.bg", "",
             "The components z, y as a 2-component vector of the same kind; assigning one writes them."},
            {"Vec3.rgb", "",
             "The components x, y, z as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec4.rgb", "",
             "The components x, y, z as a 3-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.rgb", "",
             "The components x, y, z as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec3.rbg", "",
             "The components x, z, y as a 3-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.rbg", "",
             "The components x, z, y as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec3.grb", "",
             "The components y, x, z as a 3-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.grb", "",
             "The components y, x, z as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec3.gbr", "",
             "The components y, z, x as a 3-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.gbr", "",
             "The components y, z, x as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec3.brg", "",
             "The components z, x, y as a 3-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.brg", "",
             "The components z, x, y as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec3.bgr", "",
             "The components z, y, x as a 3-component vector of the same kind; assigning one writes them."},
            {"dVec3Class.bgr", "",
             "The components z, y, x as a 3-component vector of the same kind; assigning one writes them."},
            {"Vec2.__add", "",
             "a + b: the sum per component; a number on the right is added to every component."},
            {"Vec3.__add", "",
             "a + b: the sum per component; a number on the right is added to every component."},
            {"Vec4.__add", "",
             "a + b: the sum per component; a number on the right is added to every component."},
            {"dVec2.__add", "",
             "a + b: the sum per component; a number on the right is added to every component."},
            {"dVec3Class.__add", "",
             "a + b: the sum per component; a number on the right is added to every component."},
            {"dVec4.__add", "",
             "a + b: the sum per component; a number on the right is added to every component."},
            {"Vec2.__sub", "",
             "a - b: the difference per component; a number on the right is taken from every component."},
            {"Vec3.__sub", "",
             "a - b: the difference per component; a number on the right is taken from every component."},
            {"Vec4.__sub", "",
             "a - b: the difference per component; a number on the right is taken from every component."},
            {"dVec2.__sub", "",
             "a - b: the difference per component; a number on the right is taken from every component."},
            {"dVec3Class.__sub", "",
             "a - b: the difference per component; a number on the right is taken from every component."},
            {"dVec4.__sub", "",
             "a - b: the difference per component; a number on the right is taken from every component."},
            {"Vec2.__mul", "",
             "a * b: the product per component, or every component times a number on the right."},
            {"Vec3.__mul", "",
             "a * b: the product per component, or every component times a number on the right."},
            {"Vec4.__mul", "",
             "a * b: the product per component, or every component times a number on the right."},
            {"dVec2.__mul", "",
             "a * b: the product per component, or every component times a number on the right."},
            {"dVec3Class.__mul", "",
             "a * b: the product per component, or every component times a number on the right."},
            {"dVec4.__mul", "",
             "a * b: the product per component, or every component times a number on the right."},
            {"QuatClass.__mul", "",
             "a * b: the product per component, or every component times a number on the right."},
            {"Mat4.__mul", "",
             "a * b: the product per component, or every component times a number on the right."},
            {"dMat4Class.__mul", "",
             "a * b: the product per component, or every component times a number on the right."},
            {"Vec2.__div", "",
             "a / b: the quotient per component, or every component divided by a number on the right."},
            {"Vec3.__div", "",
             "a / b: the quotient per component, or every component divided by a number on the right."},
            {"Vec4.__div", "",
             "a / b: the quotient per component, or every component divided by a number on the right."},
            {"dVec2.__div", "",
             "a / b: the quotient per component, or every component divided by a number on the right."},
            {"dVec3Class.__div", "",
             "a / b: the quotient per component, or every component divided by a number on the right."},
            {"dVec4.__div", "",
             "a / b: the quotient per component, or every component divided by a number on the right."},
            {"Vec2.__unm", "",
             "-a: every component negated."},
            {"Vec3.__unm", "",
             "-a: every component negated."},
            {"Vec4.__unm", "",
             "-a: every component negated."},
            {"iVec2.__unm", "",
             "-a: every component negated."},
            {"iVec3Class.__unm", "",
             "-a: every component negated."},
            {"iVec4.__unm", "",
             "-a: every component negated."},
            {"dVec2.__unm", "",
             "-a: every component negated."},
            {"dVec3Class.__unm", "",
             "-a: every component negated."},
            {"dVec4.__unm", "",
             "-a: every component negated."},
            {"Vec2.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"Vec3.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"Vec4.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"iVec2.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"iVec3Class.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"iVec4.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"dVec2.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"dVec3Class.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"dVec4.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"QuatClass.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"dQuat.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"Mat3.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"Mat4.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"dMat4Class.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"PlaneClass.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"AABBClass.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"dAabbClass.__eq", "",
             "a == b: true when every component is equal; a value of another type is never equal."},
            {"Vec2.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"Vec3.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"Vec4.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"iVec2.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"iVec3Class.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"iVec4.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"dVec2.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"dVec3Class.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"dVec4.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"QuatClass.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"dQuat.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"Mat3.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"Mat4.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"dMat4Class.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"PlaneClass.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"AABBClass.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"dAabbClass.__lt", "",
             "a < b: compares component by component (x first), for sorting."},
            {"Vec3.__mod", "",
             "a % b: the dot product."},
            {"dVec2.__mod", "",
             "a % b: the dot product."},
            {"dVec3Class.__mod", "",
             "a % b: the dot product."},
            {"dVec4.__mod", "",
             "a % b: the dot product."},
            {"Vec2.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"Vec3.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"Vec4.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"iVec2.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"iVec3Class.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"iVec4.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"dVec2.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"dVec3Class.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"dVec4.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"QuatClass.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"dQuat.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"Mat3.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"Mat4.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"dMat4Class.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"PlaneClass.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"AABBClass.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"dAabbClass.__text", "",
             "The components as text, joined by \", \" (what `Print` shows)."},
            {"Vec2.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"Vec3.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"Vec4.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"iVec2.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"iVec3Class.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"iVec4.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"dVec2.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"dVec3Class.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"dVec4.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"QuatClass.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"dQuat.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"Mat3.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"Mat4.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"dMat4Class.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"PlaneClass.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"AABBClass.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"dAabbClass.__tostring", "",
             "The type's name and the address of the value (what `tostring` gives)."},
            {"Vec2.[]", "",
             "v[i]: component i, counted from 0 (0 is x)."},
            {"Vec3.[]", "",
             "v[i]: component i, counted from 0 (0 is x)."},
            {"iVec3Class.[]", "",
             "v[i]: component i, counted from 0 (0 is x)."},
            {"Mat3.[]", "",
             "v[i]: component i, counted from 0 (0 is x)."},
            {"Mat4.[]", "",
             "v[i]: component i, counted from 0 (0 is x)."},
            {"dMat4Class.[]", "",
             "v[i]: component i, counted from 0 (0 is x)."},
            {"Vec2.[]=", "",
             "v[i] = n: writes component i, counted from 0."},
            {"Vec3.[]=", "",
             "v[i] = n: writes component i, counted from 0."},
            {"Mat3.[]=", "",
             "v[i] = n: writes component i, counted from 0."},
            {"Mat4.[]=", "",
             "v[i] = n: writes component i, counted from 0."},
            {"dMat4Class.[]=", "",
             "v[i] = n: writes component i, counted from 0."},
            {"Vec2.Length", "",
             "The length (Euclidean norm)."},
            {"Vec3.Length", "",
             "The length (Euclidean norm)."},
            {"Vec4.Length", "",
             "The length (Euclidean norm)."},
            {"dVec2.Length", "",
             "The length (Euclidean norm)."},
            {"dVec3Class.Length", "",
             "The length (Euclidean norm)."},
            {"Vec2.Normalize", "",
             "The vector scaled to length 1 (a zero vector stays zero)."},
            {"QuatClass.Normalize", "",
             "The vector scaled to length 1 (a zero vector stays zero)."},
            {"dQuat.Normalize", "",
             "The vector scaled to length 1 (a zero vector stays zero)."},
            {"PlaneClass.Normalize", "",
             "The vector scaled to length 1 (a zero vector stays zero)."},
            {"Vec2.Distance", "other",
             "The distance to another point."},
            {"Vec4.Distance", "other",
             "The distance to another point."},
            {"dVec3Class.Distance", "other",
             "The distance to another point."},
            {"Vec2", "x, y | v",
             "A two-component vector of floats; one number sets both components."},
            {"Vec3", "x, y, z | x, y | v | xy",
             "A three-component vector of floats (points, directions, Euler angles in degrees, RGB colours); the last number given repeats into the missing components; a Vec2 gives z 0."},
            {"Vec4", "x, y, z, w | x, y, z | x, y | v | xy | xyz",
             "A four-component vector of floats (RGBA colours, rectangles); the last number given repeats into the missing components; a Vec2 or Vec3 gives 0 for the rest."},
            {"iVec2", "x, y | v",
             "A two-component vector of integers (pixel positions and sizes); one number sets both."},
            {"iVec3", "x, y, z | xy",
             "A three-component vector of integers; numbers are truncated toward zero (saturating at the integer range), a vector iVec2 gives z 0."},
            {"iVec4", "x, y, z, w",
             "A four-component vector of integers; z and w are also named width and height (rectangles)."},
            {"Vec2.new", "",
             "(0, 0)."},
            {"Vec3.new", "",
             "(0, 0, 0)."},
            {"Vec4.new", "",
             "(0, 0, 0, 0)."},
            {"iVec2.new", "",
             "(0, 0)."},
            {"iVec3Class.new", "",
             "(0, 0, 0)."},
            {"iVec4.new", "",
             "(0, 0, 0, 0)."},
            {"Vec3.Cross", "other",
             "The cross product: a vector at right angles to both."},
            {"Vec3.Dot", "other",
             "The dot product."},
            {"Vec3.Normalize", "",
             "The vector scaled to length 1; a vector whose squared length is exactly 1 is returned unchanged, a zero vector stays zero."},
            {"Vec3.Inverse", "",
             "The vector negated."},
            {"Vec3.Reflect", "normal",
             "The vector reflected off a surface with that (unit) normal."},
            {"Vec3.DistanceToPoint", "point",
             "The distance from this point to another."},
            {"Vec3.Hsl", "",
             "An RGB colour (components 0 to 1) as (hue in degrees, saturation, lightness)."},
            {"Vec3.Rgb", "",
             "A colour given as (hue in degrees, saturation, lightness) as RGB (0 to 1)."},
            {"Vec4.[]", "",
             "v[i]: component i, 0 to 3; another index raises \"Index out of range\"."},
            {"Vec4.[]=", "",
             "v[i] = n: writes component i, 0 to 3; another index raises \"Index out of range\"."},
            {"iVec4.width", "",
             "The z component under its rectangle name (read and write)."},
            {"iVec4.height", "",
             "The w component under its rectangle name (read and write)."},
            {"iVec3Class.[]=", "",
             "v[i] = n: writes component i, counted from 0, truncating the number toward zero."},
            {"iVec2.__add", "",
             "a + b: the sum per component."},
            {"iVec2.__sub", "",
             "a - b: the difference per component."},
            {"iVec3Class.__add", "",
             "a + b: the sum per component."},
            {"iVec3Class.__sub", "",
             "a - b: the difference per component."},
            {"iVec4.__add", "",
             "a + b: the sum per component."},
            {"iVec4.__sub", "",
             "a - b: the difference per component."},
            {"*.debug", "",
             "A table of what the value or object holds, for inspection (as the debugger shows it)."},
        };
        // Hands the table over during static initialisation. Definitions in one translation unit
        // are initialised from top to bottom, so this line has to stay below docs.
        const Lua::ApiDocs registered{docs};
    }
    using namespace MathBinding;

    namespace
    {
        // Vector op vector and vector op number (the vector on the left).
        template <class V> void FloatArithmetic(Lua::Class<V>& t)
        {
            // The second template argument is the type of a number operand, so the number takes
            // part as a float. By the docs, Vec2(1, 2) + 3 gives (4, 5) and Vec2(1, 2) * Vec2(3,
            // 4) gives (3, 8): multiplication of two vectors works per component and is not a dot
            // product.
            NumberArithmetic<V, float>(t);
            // Lua uses this for both == and ~=, the second being the negated result. It makes two
            // separate vectors with the same components equal, where Lua would otherwise compare
            // identity.
            t.Meta("__eq", ValueEq<V>());
            // Lua turns a > b into b < a, so one metamethod covers both signs.
            t.Meta("__lt", ValueLt<V>());
        }
        // Integer vectors get a smaller set than the float ones: sum, difference, negation,
        // equality and order. No multiplication, division or number operand is bound here, so a
        // script scales an iVec2 by working on its components.
        template <class V> void IntegerArithmetic(Lua::Class<V>& t)
        {
            // Both parameters are of type V, so each operand has to be a vector of this type:
            // iVec2(1, 2) + iVec2(3, 4) gives (4, 6), and iVec2(1, 2) + 3 matches nothing in this
            // lambda.
            t.Meta("__add", [](const V& a, const V& b) { return a + b; });
            // Order counts: iVec2(1, 2) - iVec2(3, 5) gives (-2, -3).
            t.Meta("__sub", [](const V& a, const V& b) { return a - b; });
            // Lua passes the operand of a unary operator twice to its metamethod; the lambda
            // declares just the first.
            t.Meta("__unm", [](const V& a) { return -a; });
            // Integer components compare exactly, without the rounding differences that can make
            // two computed float vectors unequal.
            t.Meta("__eq", ValueEq<V>());
            t.Meta("__lt", ValueLt<V>());
        }
        // Truncation toward zero of a single-precision value, saturating at the int range.
        int Truncate(float f)
        {
            // Not-a-number is the one value that differs from itself. It has to be caught first:
            // it would fail both range tests below and reach the cast, whose result is undefined
            // for it.
            if (!(f == f)) return 0;
            // The bound is 2 to the power 31, which a float holds exactly, whereas 2147483647 has
            // no float of its own and would round up to the same number. The test is therefore >=
            // on the power of two. The largest float below it, 2147483520, passes on to the cast.
            // Positive infinity is caught here as well.
            if (f >= 2147483648.0f) return 2147483647;
            // The lowest int is written as a subtraction because 2147483648 does not fit in an
            // int, so the literal with a minus sign would have a wider type. The limit itself is a
            // valid int and gives the same result whether caught here or cast. Negative infinity
            // ends here too.
            if (f <= -2147483648.0f) return -2147483647 - 1;
            // The tests above leave values that fit, which the cast requires. It drops the
            // fraction, so 2.9 becomes 2 and -2.9 becomes -2, unlike a floor, which would give -3.
            return int(f);
        }
        // Narrows to float and reuses the checks of the other overload. The explicit float(d) is
        // what selects that overload; without it the function would call itself endlessly.
        // Narrowing rounds before the truncation, so 16777217.0 becomes 16777216, the nearest
        // float.
        int Truncate(double d) { return Truncate(float(d)); }
    }

    // The six functions down to iVec4 share one helper, which works from the vector itself, so a
    // new vector type needs just such a line plus a debug method in its BindClass. The function is
    // const and leaves the vector as it is.
    Lua::Table Vec2::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table Vec3::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table Vec4::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table iVec2::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table iVec3::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }
    Lua::Table iVec4::debug(Lua::ThisState ts) const { return ComponentTable(ts, *this); }

    // The vector types below follow the same steps: create the script class in L, add text form,
    // constructor, fields, methods and operators, then set the global function that builds values
    // from arguments. A type leaves out the steps it does not support, so compare the lists before
    // assuming that a member exists on another type.
    void Vec2::BindClass(lua_State* L)
    {
        Lua::Class<Vec2> t(L, "Vec2");
        // Gives the text that Print shows, the components joined by commas. It is separate from
        // the __tostring form that AddressForm sets further down, which is what tostring returns.
        TextForm(t);
        // The constructor without arguments behind Vec2.new, which gives (0, 0). Building from
        // numbers is the task of the global function set at the end.
        t.Constructor<>();
        XyzwFields(t);
        // r and g are further names for x and y, not extra storage: after v.r = 1, v.x reads 1 as
        // well.
        RgbaFields(t);
        // Vec2 has its own short list because the shared lists contain names with z or b, for
        // which it has no component. Static storage lets the array outlive this call.
        static constexpr const char* swizzles[] = {"xy", "yx", "rg", "gr"};
        // The template arguments are the owning type and the vector types for two-letter and
        // three-letter names. The list has two-letter names throughout, so Vec3 fills the last
        // place without being produced. With v = (1, 2), v.yx reads (2, 1), and assigning Vec2(5,
        // 6) to v.yx sets y to 5 and x to 6.
        Swizzles<Vec2, Vec2, Vec3>(t, swizzles);
        // For (3, 4), Length is 5 and Normalize gives (0.6, 0.8); a zero vector stays zero
        // according to the docs. Distance takes another Vec2, so from (1, 1) to (4, 5) it is again
        // 5.
        t.Method("Length", &Vec2::Length).Method("Normalize", &Vec2::Normalize).Method("Distance", &Vec2::Distance);
        t.Method("debug", &Vec2::debug);
        FloatArithmetic(t);
        // The text before the address is given here by hand and has to be changed along with the
        // type's name.
        AddressForm(t, "Vec2: ");
        // Numeric keys count from 0, so v[0] is x and v[1] is y. This differs from Lua's own
        // tables, which start at 1. The key arrives as a double and KeyIndex turns it into the int
        // that the vector's own index operator takes.
        t.Index([](Vec2& v, double key) { return v[KeyIndex(key)]; });
        // The vector is taken by reference, because a write to a copy would be lost. The value is
        // a float, matching the component type.
        t.NewIndex([](Vec2& v, double key, float value) { v[KeyIndex(key)] = value; });
        // One number fills both components: Vec2(5) is (5, 5). The count of arguments tells the
        // two forms apart.
        Lua::SetGlobal(L, "Vec2", Lua::Overload([](float x, float y) { return Vec2(x, y); }, [](float v) { return Vec2(v); }));
    }

    void Vec3::BindClass(lua_State* L)
    {
        Lua::Class<Vec3> t(L, "Vec3");
        TextForm(t);
        t.Constructor<>();
        // For this type the docs list x, y and z.
        XyzwFields(t);
        RgbaFields(t);
        // The result follows the letters, not the storage order: for v = (1, 2, 3), v.xz is (1, 3)
        // and v.zxy is (3, 1, 2). Assigning works the same way in reverse: v.zx = Vec2(7, 8) sets
        // z to 7 and x to 8 and leaves y alone.
        Swizzles<Vec3, Vec2, Vec3>(t, XyzSwizzles);
        // The colour names reach the same components as the xyz names, so v.bgr and v.zyx give the
        // same vector. Both lists are registered in full for this type, while Vec4 takes just the
        // start of the colour list.
        Swizzles<Vec3, Vec2, Vec3>(t, RgbSwizzles);
        // Rgb and Hsl are opposite conversions and neither knows which form a vector is in, so a
        // script has to keep track. Pure red (1, 0, 0) becomes hue 0, saturation 1, lightness 0.5
        // through Hsl, and Rgb takes that back to red.
        t.Method("Rgb", &Vec3::Rgb).Method("Hsl", &Vec3::Hsl).Method("Length", &Vec3::Length);
        // The object the method is called on is the left operand, and the order decides the sign:
        // (1, 0, 0) cross (0, 1, 0) is (0, 0, 1), and with the operands exchanged it is (0, 0,
        // -1). Parallel vectors give zero.
        t.Method("Cross", [](const Vec3& a, const Vec3& b) { return a.Cross(b); });
        // Inverse negates and does not take reciprocals: (1, -2, 3) becomes (-1, 2, -3). Dot
        // returns a number, the same value that the % operator below gives.
        t.Method("Dot", &Vec3::Dot).Method("Normalize", &Vec3::Normalize).Method("Inverse", &Vec3::Inverse);
        // Reflect expects a normal of length 1. With (0, 1, 0) a direction of (1, -1, 0) becomes
        // (1, 1, 0): the part along the normal is turned round and the rest kept. DistanceToPoint
        // is what the other float vectors offer under the name Distance.
        t.Method("Reflect", &Vec3::Reflect).Method("DistanceToPoint", &Vec3::DistanceToPoint).Method("debug", &Vec3::debug);
        // Adds the operators shared with Vec2 and Vec4; the % operator is bound separately below,
        // because it is not part of that helper.
        FloatArithmetic(t);
        // Gives the dot product as an operator. In Lua % has the same precedence as * and / and
        // groups from the left, so a * b % c first multiplies a and b per component and then
        // returns a number: with (1, 2, 3), (2, 2, 2) and (1, 1, 1) that is 2 + 4 + 6 = 12.
        t.Meta("__mod", [](const Vec3& a, const Vec3& b) { return a % b; });
        // Components are numbered from 0 as in Vec2, so z is v[2].
        t.Index([](Vec3& v, double key) { return v[KeyIndex(key)]; });
        // Stores through the reference, so the change is made in the vector passed in: v[2] = 9
        // sets z to 9 and keeps x and y.
        t.NewIndex([](Vec3& v, double key, float value) { v[KeyIndex(key)] = value; });
        // The last number repeats: Vec3(1, 2) is (1, 2, 2) and Vec3(5) is (5, 5, 5). A Vec2 is
        // filled with zero instead, so Vec3(Vec2(1, 2)) is (1, 2, 0). The 0.0f must stay in that
        // lambda, since passing just v.x and v.y would select the two-number constructor and
        // repeat y into z.
        Lua::SetGlobal(L, "Vec3",
                       Lua::Overload([](float x, float y, float z) { return Vec3(x, y, z); },
                                     [](float x, float y) { return Vec3(x, y); }, [](float v) { return Vec3(v); },
                                     [](const Vec2& v) { return Vec3(v.x, v.y, 0.0f); }));
    }

    void Vec4::BindClass(lua_State* L)
    {
        Lua::Class<Vec4> t(L, "Vec4");
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        // Four colour names apply here, with a standing for w, so a Vec4 can be read as a colour
        // with alpha or as x, y, z, w.
        RgbaFields(t);
        // Of the colour swizzles only the two-letter ones and rgb.
        Swizzles<Vec4, Vec2, Vec3>(t, XyzSwizzles);
        // first(7) takes the six two-letter names and rgb, which relies on their order at the
        // start of RgbSwizzles. Inserting or moving a name there changes what Vec4 offers, and the
        // list must hold at least seven names. The result types are Vec2 and Vec3, so v.rgb of (1,
        // 2, 3, 4) is (1, 2, 3) and drops the alpha.
        Swizzles<Vec4, Vec2, Vec3>(t, std::span(RgbSwizzles).first(7));
        // Length takes in the fourth component too: (1, 1, 1, 1) has length 2. For a colour or a
        // position stored with w = 1, use v.xyz if w should not count.
        t.Method("debug", &Vec4::debug).Method("Length", &Vec4::Length).Method("Distance", &Vec4::Distance);
        // Operators with a number act on the w component as well, so halving a colour with c * 0.5
        // also halves its alpha. Take c.rgb first where alpha has to stay.
        FloatArithmetic(t);
        // tostring therefore identifies the value rather than showing its components; Print shows
        // them.
        AddressForm(t, "Vec4: ");
        // Scripts index 0 to 3 only.
        t.Index([](Vec4& v, double key) {
            // The key is converted once and kept, so the range test and the access below work on
            // the same integer.
            int i = KeyIndex(key);
            // i is a signed int, so the test catches negative keys as well as large ones: -1 and 4
            // are both rejected. IndexOutOfRange has to leave the lambda by raising the error that
            // the docs describe, since the read that follows relies on i being 0 to 3.
            if (i < 0 || i > 3) IndexOutOfRange();
            // Reached with i from 0 to 3, so v[3] is w, or the alpha of a colour.
            return v[i];
        });
        t.NewIndex([](Vec4& v, double key, float value) {
            // Same conversion as for reading, so a key names the same component in both
            // directions.
            int i = KeyIndex(key);
            // Tested before the assignment, so a rejected key leaves the vector unchanged. Keep
            // these limits equal to those of the read above; otherwise a component could be
            // written but not read back, or the reverse.
            if (i < 0 || i > 3) IndexOutOfRange();
            // The parameter v is a reference, which lets the assignment reach the caller's vector.
            v[i] = value;
        });
        // Numbers repeat the last one: Vec4(1, 2) is (1, 2, 2, 2) and Vec4(5) has 5 throughout.
        // Vectors are filled with zeros: Vec4(Vec3(1, 2, 3)) is (1, 2, 3, 0). For colours this
        // means that Vec4(1, 0, 0) has alpha 0, as the last 0 repeats, and that a colour made from
        // a Vec3 has alpha 0 too. Opaque red has to be written as Vec4(1, 0, 0, 1).
        Lua::SetGlobal(L, "Vec4",
                       Lua::Overload([](float x, float y, float z, float w) { return Vec4(x, y, z, w); },
                                     [](float x, float y, float z) { return Vec4(x, y, z); },
                                     [](float x, float y) { return Vec4(x, y); }, [](float v) { return Vec4(v); },
                                     [](const Vec2& v) { return Vec4(v.x, v.y, 0.0f, 0.0f); },
                                     [](const Vec3& v) { return Vec4(v, 0.0f); }));
    }

    void iVec2::BindClass(lua_State* L)
    {
        Lua::Class<iVec2> t(L, "iVec2");
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        // The two components can also be read as r and g, although this type has no swizzles: iv.r
        // works and iv.xy is not bound here.
        RgbaFields(t);
        t.Method("debug", &iVec2::debug);
        // Brings in the reduced integer set, so there is no operator between an iVec2 and a
        // number.
        IntegerArithmetic(t);
        AddressForm(t, "iVec2: ");
        // The parameters are int, so a script number has already been converted when the lambda
        // runs; the truncating helper that iVec3 uses plays no part here. One number sets both
        // components: iVec2(4) is (4, 4).
        Lua::SetGlobal(L, "iVec2", Lua::Overload([](int x, int y) { return iVec2(x, y); }, [](int v) { return iVec2(v); }));
    }

    void iVec3::BindClass(lua_State* L)
    {
        // The class is registered as iVec3Class because the plain name iVec3 is given to the
        // constructor function at the end. The docs keys follow this split.
        Lua::Class<iVec3> t(L, "iVec3Class");
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        // Two-letter names produce an iVec2 and three-letter names an iVec3, so the integer kind
        // is kept. Of the shared lists just the xyz one is used, so this type has no colour names.
        Swizzles<iVec3, iVec2, iVec3>(t, XyzSwizzles);
        // Wraps the const member function in a lambda that passes the Lua state on; scripts call
        // it like the debug method of the other types.
        t.Method("debug", [](const iVec3& v, Lua::ThisState ts) { return v.debug(ts); });
        IntegerArithmetic(t);
        // The prefix is the short name, not the registered iVec3Class, so text from tostring does
        // not show the class name.
        AddressForm(t, "iVec3: ");
        // Reads return an integer component, counted from 0: v[0] is x and v[2] is z.
        t.Index([](iVec3& v, double key) { return v[KeyIndex(key)]; });
        // The value is accepted as a double and made an int by Truncate: v[0] = -2.7 stores -2,
        // v[0] = 1e10 stores 2147483647 and not-a-number stores 0. Assigning the double directly
        // would be undefined for values outside the int range.
        t.NewIndex([](iVec3& v, double key, double value) { v[KeyIndex(key)] = Truncate(value); });
        // Takes floats and truncates them itself, so iVec3(1.9, -1.9, 3) is (1, -1, 3) and numbers
        // that are too large stop at the int limits. There are no one-number or two-number forms,
        // unlike Vec3. An iVec2 is accepted whole and gives z = 0.
        Lua::SetGlobal(L, "iVec3",
                       Lua::Overload([](float x, float y, float z) { return iVec3(Truncate(x), Truncate(y), Truncate(z)); },
                                     [](const iVec2& v) { return iVec3(v.x, v.y, 0); }));
    }

    void iVec4::BindClass(lua_State* L)
    {
        Lua::Class<iVec4> t(L, "iVec4");
        TextForm(t);
        t.Constructor<>();
        XyzwFields(t);
        // Both properties point at existing members, so width and z are one value under two names,
        // as are height and w. For the rectangle iVec4(10, 20, 300, 40) width is 300 and height is
        // 40. They are sizes, not the right and bottom edges, which here would be 310 and 60.
        t.Property("width", &iVec4::z).Property("height", &iVec4::w);
        t.Method("debug", &iVec4::debug);
        // Adding two rectangles also adds their sizes, because z and w take part like x and y. To
        // move one without resizing it, add a vector whose last two components are 0: (10, 20,
        // 300, 40) + (5, 5, 0, 0) is (15, 25, 300, 40).
        IntegerArithmetic(t);
        AddressForm(t, "iVec4: ");
        // Needs the four numbers; there is no shorter form or one built from an iVec2. A script
        // that wants zeros can use the constructor without arguments instead.
        Lua::SetGlobal(L, "iVec4", Lua::Overload([](int x, int y, int z, int w) { return iVec4(x, y, z, w); }));
    }
}
