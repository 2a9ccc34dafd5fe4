#include "Math/RangeError.h"

#include "Files/Console.h"

namespace Korvelund
{
    void IndexOutOfRange() { RuntimeError("Index out of range."); }
}
