// The environment every test executable runs in, however it is started.
#include <cstdlib>

// Impossible allocations fail (as they do without the sanitizer) instead of aborting.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:allocator_may_return_null=1"; }

namespace
{
    // No dialog ever blocks a test; audio needs no sound card.
    const bool environmentSet = [] {
        setenv("KORVELUND_NO_DIALOGS", "1", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
        return true;
    }();
}
