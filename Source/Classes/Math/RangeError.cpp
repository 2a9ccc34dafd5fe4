#include "Math/RangeError.h"

#include <stdexcept>

namespace Korvelund
{
    void IndexOutOfRange()
    {
        throw std::runtime_error("Index out of range.");
    }
}
