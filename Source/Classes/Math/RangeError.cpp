/*
 * Turns a bad index into a failure with one fixed message.
 */
#include "Math/RangeError.h"

#include "Core/Failure.h"

namespace Korvelund
{
    void IndexOutOfRange() { Detail::Fail("Index out of range."); }
}
