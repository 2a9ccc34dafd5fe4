// The error that component and row access raise for an index past the end.
#pragma once

namespace Korvelund
{
    // Raises "Index out of range.".
    [[noreturn]] void IndexOutOfRange();
}
