// Text forms of the math values.
#include "Math/MathText.h"

#include "Math/Aabb.h"
#include "Math/Mat4.h"
#include "Math/dAabb.h"
#include "Math/dMat4.h"
#include "Math/iVec3.h"
#include "Math/iVec4.h"

namespace Korvelund
{
    using Detail::JoinNumbers;
    using Detail::JoinTexts;

    // JoinNumbers deduces one type from the braced list, so the components listed together must
    // share a type.
    WString Vec2::ToString() const { return JoinNumbers({x, y}); }
    WString Vec3::ToString() const { return JoinNumbers({x, y, z}); }
    WString Vec4::ToString() const { return JoinNumbers({x, y, z, w}); }
    WString iVec2::ToString() const { return JoinNumbers({x, y}); }
    WString iVec3::ToString() const { return JoinNumbers({x, y, z}); }
    WString iVec4::ToString() const { return JoinNumbers({x, y, z, w}); }
    WString dVec2::ToString() const { return JoinNumbers({x, y}); }
    WString dVec3::ToString() const { return JoinNumbers({x, y, z}); }
    WString dVec4::ToString() const { return JoinNumbers({x, y, z, w}); }
    WString Quat::ToString() const { return JoinNumbers({x, y, z, w}); }
    WString dQuat::ToString() const { return JoinNumbers({x, y, z, w}); }
    // The normal comes first and d last, the order the four-number constructor takes.
    WString Plane::ToString() const { return JoinNumbers({x, y, z, d}); }
    WString dPlane::ToString() const { return JoinNumbers({x, y, z, d}); }
    // The semicolon sets the two corners apart from the commas inside each one. Just min and max
    // are written, so center and size do not appear in the text.
    WString Aabb::ToString() const { return JoinTexts({min.ToString(), max.ToString()}, "; "); }
    WString dAabb::ToString() const { return JoinTexts({min.ToString(), max.ToString()}, "; "); }
    // The rows use the same separator as their components, so the text is one flat run of numbers,
    // row i first, with no mark between rows.
    WString Mat3::ToString() const { return JoinTexts({i.ToString(), j.ToString(), k.ToString()}, ", "); }
    // The translation row t comes last, after the three axis rows.
    WString Mat4::ToString() const { return JoinTexts({i.ToString(), j.ToString(), k.ToString(), t.ToString()}, ", "); }
    WString dMat4::ToString() const { return JoinTexts({i.ToString(), j.ToString(), k.ToString(), t.ToString()}, ", "); }
}
