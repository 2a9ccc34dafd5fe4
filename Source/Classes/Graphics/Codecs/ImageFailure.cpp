/*
 * Holds one failure text per thread, which stays as first reported until TakeImageFailure swaps it
 * out and leaves it empty.
 */
#include "Graphics/Codecs/ImageFailure.h"

namespace Korvelund::Codecs
{
    namespace
    {
        thread_local std::string reason;
    }

    bool FailImage(std::string_view text)
    {
        if (reason.empty()) reason = text;
        return false;
    }

    std::string TakeImageFailure()
    {
        std::string taken;
        taken.swap(reason);
        return taken;
    }
}
