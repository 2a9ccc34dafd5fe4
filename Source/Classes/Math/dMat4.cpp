/*
 * Builds rotation and projection matrices in double precision and reads a quaternion back out of
 * the rows. The methods supply constants, tolerances and types, and the Detail templates do the
 * maths. The single-axis rotations assign a whole new matrix, while the Euler and projection
 * methods pass this matrix to a helper that writes into it.
 */
#include "Math/dMat4.h"

namespace Korvelund
{
    namespace
    {
        // Degrees to radians with the literal the double-precision rotations use.
        constexpr double DegreesToRadians = 0.0174532925;
    }

    bool dMat4::operator<(const dMat4& b) const
    {
        return Detail::AnyElementLess(*this, b);
    }

    dQuat dMat4::GetQuaternion() const
    {
        return Detail::RowsQuaternion<dQuat>(*this);
    }

    void dMat4::AlignToVector(const dVec3& dir, int axis)
    {
        // The helper axis turns past |cos| 0.7, read in single precision; no normalisation.
        Detail::AlignRows(*this, dir, axis, [](double c) { return double(float(c)) > 0.7; }, [](const dVec3& v) { return v; });
    }

    // Replaces everything, translation included. The angle is in degrees: 90 becomes about
    // 1.5707963 radians. To turn a matrix that is already placed, multiply it by a separately
    // built rotation.
    void dMat4::MakeRotationX(double angle)
    {
        *this = Detail::RotationX<dMat4>(angle, DegreesToRadians);
    }

    void dMat4::MakeRotationY(double angle)
    {
        *this = Detail::RotationY<dMat4>(angle, DegreesToRadians);
    }

    void dMat4::MakeRotationZ(double angle)
    {
        *this = Detail::RotationZ<dMat4>(angle, DegreesToRadians);
    }

    // The angles are floats although the matrix is double, so double arguments are rounded to
    // single precision on the way in.
    void dMat4::MakeRotation(float pitch, float yaw, float roll)
    {
        Detail::SetEulerRows(*this, pitch, yaw, roll);
    }

    // Takes top before bottom, while MakeFrustum takes bottom before top. All are doubles, so a
    // mix-up compiles without complaint.
    void dMat4::MakeOrthographic(double left, double right, double top, double bottom, double nearz, double farz)
    {
        Detail::SetOrthographic(*this, left, right, top, bottom, nearz, farz);
    }

    void dMat4::MakeFrustum(double left, double right, double bottom, double top, double nearz, double farz)
    {
        Detail::SetFrustum(*this, left, right, bottom, top, nearz, farz);
    }
}
