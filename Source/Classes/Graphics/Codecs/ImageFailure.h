// Why the image read on this thread failed, in the reader's words ("truncated PNG data",
// "unsupported BMP compression 3"), for the pixmap loader's error line. A reader reports only
// for data it knows as its own; the first report of a load stands, so the innermost and most
// precise reason wins over a caller's general one.
#pragma once
#include <string>
#include <string_view>

namespace Korvelund::Codecs
{
    // Records the reason unless one is recorded already. Returns false, for `return FailImage(...)`.
    bool FailImage(std::string_view reason);

    // The reason recorded since the last call, emptied; "" when none was recorded.
    std::string TakeImageFailure();
}
