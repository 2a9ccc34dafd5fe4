// Script types of the matrices.
#include "Math/Bindings/BindHelpers.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Math/dMat4.h"

namespace Korvelund
{
    namespace
    {
        // Keys with a dot use the script class name, so the double matrix has its members under
        // dMat4Class while dMat4 documents the constructor function. Operators are listed under
        // their metamethod names, and [] and []= stand for reading and writing by number.
        const Lua::ApiDoc docs[] = {
            {"Mat3", "i, j, k | ",
             "A 3 x 3 matrix of float rows i, j, k; without arguments the identity."},
            {"Mat4", "i, j, k, t | | v",
             "A 4 x 4 transform matrix of float rows: axes i, j, k (with scale, w 0) and position t (w 1); points are row vectors and A * B applies B first. Without arguments the identity; a number puts it on the diagonal of the 3 x 3 part with every other element 0."},
            {"dMat4", "i, j, k, t | ",
             "A 4 x 4 transform matrix of doubles; without arguments the identity."},
            {"Mat3.new", "",
             "The identity matrix."},
            {"Mat4.new", "",
             "The identity matrix."},
            {"dMat4Class.new", "",
             "The identity matrix."},
            {"Mat3.i", "",
             "The first row (the x axis of a transform), read and write."},
            {"Mat4.i", "",
             "The first row (the x axis of a transform), read and write."},
            {"dMat4Class.i", "",
             "The first row (the x axis of a transform), read and write."},
            {"Mat3.j", "",
             "The second row (the y axis), read and write."},
            {"Mat4.j", "",
             "The second row (the y axis), read and write."},
            {"dMat4Class.j", "",
             "The second row (the y axis), read and write."},
            {"Mat3.k", "",
             "The third row (the z axis), read and write."},
            {"Mat4.k", "",
             "The third row (the z axis), read and write."},
            {"dMat4Class.k", "",
             "The third row (the z axis), read and write."},
            {"Mat3.t", "",
             "The fourth row (the position of a transform), read and write."},
            {"Mat4.t", "",
             "The fourth row (the position of a transform), read and write."},
            {"dMat4Class.t", "",
             "The fourth row (the position of a transform), read and write."},
            {"Mat3.[]", "",
             "m[n]: a copy of row n (0 is i); a row past the end reads as zeros."},
            {"Mat3.[]=", "",
             "m[n] = row: writes row n (0 to 2); another index raises \"Index out of range\"."},
            {"Mat4.[]", "",
             "m[n]: a copy of row n (0 is i, 3 is t); a row past the end reads as zeros."},
            {"Mat4.[]=", "",
             "m[n] = row: writes row n (0 to 3); another index raises \"Index out of range\"."},
            {"dMat4Class.[]", "",
             "m[n]: a copy of row n (0 is i, 3 is t); a row past the end reads as zeros."},
            {"dMat4Class.[]=", "",
             "m[n] = row: writes row n (0 to 3); another index raises \"Index out of range\"."},
            {"Mat3.__lt", "",
             "a < b: true when any element is less than the same element of b (not an ordering)."},
            {"Mat4.__lt", "",
             "a < b: true when any element is less than the same element of b (not an ordering)."},
            {"dMat4Class.__lt", "",
             "a < b: true when any element is less than the same element of b (not an ordering)."},
            {"Mat4.__mul", "",
             "a * b: b applied first, then a."},
            {"dMat4Class.__mul", "",
             "a * b: b applied first, then a."},
            {"Mat4.Determinant", "",
             "The determinant."},
            {"Mat4.GetRotation", "",
             "The rotation as Euler angles (pitch, yaw, roll) in degrees."},
            {"Mat4.GetQuaternion", "",
             "The rotation as a quaternion."},
            {"Mat4.GetScale", "",
             "The scale: the lengths of rows i, j and k."},
            {"Mat4.Inverse", "",
             "The affine inverse (the w components are not read)."},
            {"Mat3.__tostring", "",
             "The rows as text."},
            {"dMat4Class.__tostring", "",
             "The rows as text."},
        };
        // Takes the table during static initialisation; it must stay below docs, because objects
        // in one translation unit are initialised in the order of their definitions.
        const Lua::ApiDocs registered{docs};
    }
    using namespace MathBinding;

    // The last argument is the number of rows to put in the table and has to match the matrix: 3
    // here, 4 for the two types below.
    Lua::Table Mat3::debug(Lua::ThisState ts) const { return RowTable(ts, *this, 3); }
    Lua::Table Mat4::debug(Lua::ThisState ts) const { return RowTable(ts, *this, 4); }
    Lua::Table dMat4::debug(Lua::ThisState ts) const { return RowTable(ts, *this, 4); }

    namespace
    {
        // What every matrix binds: rows i, j, k (and t) as fields and by number, equality, order.
        template <class M, class R> void MatrixMembers(Lua::Class<M>& c)
        {
            TextForm(c);
            // The word template is required because the type of c depends on M; without it the <
            // would be parsed as less-than.
            c.template Constructor<>();
            c.Property("i", &M::i).Property("j", &M::j).Property("k", &M::k);
            // Asks at compile time whether M has a member t. The branch is discarded for a matrix
            // without one, so &M::t is not instantiated there and the same template serves both
            // shapes.
            if constexpr (requires { &M::t; }) c.Property("t", &M::t);
            // The same test picks the row count, so the range of numeric indices stays in step
            // with the fields: 4 rows with t, 3 without. R is the vector type of one row.
            RowIndex<M, R>(c, requires { &M::t; } ? 4 : 3);
            c.Meta("__eq", ValueEq<M>());
            // Lua evaluates a > b as b < a, so this also answers >. By the docs above it is true
            // if some element is smaller, so a < b and b < a can both hold; do not sort with it.
            c.Meta("__lt", ValueLt<M>());
        }
    }

    void Mat3::BindClass(lua_State* L)
    {
        Lua::Class<Mat3> c(L, "Mat3");
        // The row type is spelled out because it cannot be deduced from the argument c.
        MatrixMembers<Mat3, Vec3>(c);
        c.Meta("__tostring", [](const Mat3& m) { return m.ToString(); });
        // A Mat3 is built from three rows or from nothing; there is no form taking nine numbers.
        Lua::SetGlobal(L, "Mat3",
                       Lua::Overload([](const Vec3& i, const Vec3& j, const Vec3& k) { return Mat3(i, j, k); },
                                     []() { return Mat3(); }));
    }

    void Mat4::BindClass(lua_State* L)
    {
        Lua::Class<Mat4> c(L, "Mat4");
        // Must name the four-component vector, as the rows of a Mat4 are built from Vec4 values.
        MatrixMembers<Mat4, Vec4>(c);
        c.Method("Determinant", &Mat4::Determinant).Method("GetRotation", &Mat4::GetRotation);
        // The lambda pins the script method to the call without arguments.
        c.Method("GetQuaternion", [](const Mat4& m) { return m.GetQuaternion(); });
        c.Method("GetScale", &Mat4::GetScale).Method("Inverse", &Mat4::Inverse).Method("debug", &Mat4::debug);
        // tostring of a Mat4 gives a prefix and an address, whereas Mat3 and dMat4 print their
        // rows.
        AddressForm(c, "Mat4: ");
        // Order matters: if b scales by 2 and a moves by 5 along x, a * b takes x = 1 to 2 and
        // then to 7, while b * a takes it to 6 and then to 12.
        c.Meta("__mul", [](const Mat4& a, const Mat4& b) { return a * b; });
        // The three forms differ in argument count: four, none and one. By the docs, Mat4(1) is
        // not the identity Mat4(): its last diagonal element is 0 instead of 1.
        Lua::SetGlobal(L, "Mat4",
                       Lua::Overload([](const Vec4& i, const Vec4& j, const Vec4& k, const Vec4& t) { return Mat4(i, j, k, t); },
                                     []() { return Mat4(); }, [](float v) { return Mat4(v); }));
    }

    void dMat4::BindClass(lua_State* L)
    {
        Lua::Class<dMat4> c(L, "dMat4Class");
        MatrixMembers<dMat4, dVec4>(c);
        c.Method("debug", &dMat4::debug);
        c.Meta("__tostring", [](const dMat4& m) { return m.ToString(); });
        // The operands keep the same order as for Mat4, so scripts can swap precision without
        // reversing products.
        c.Meta("__mul", [](const dMat4& a, const dMat4& b) { return a * b; });
        // Unlike Mat4 there is no one-number form.
        Lua::SetGlobal(L, "dMat4",
                       Lua::Overload([](const dVec4& i, const dVec4& j, const dVec4& k, const dVec4& t) { return dMat4(i, j, k, t); },
                                     []() { return dMat4(); }));
    }
}
