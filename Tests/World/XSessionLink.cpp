// The window tests' display session. Each world test program draws on a display of its own
// (when the tests have a display at all), started before any test connects: no other
// program's window or pointer comes between it and the windows it reads back or clicks.
#include "Window/XSession.cpp"

namespace
{
    class OwnDisplay : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            const char* d = std::getenv("DISPLAY");
            if (d && *d && !KorvelundTest::XSession::Get().Start(false))
                FAIL() << "no display of its own: " << KorvelundTest::XSession::Get().error;
        }
    };
    [[maybe_unused]] auto* const owndisplay = ::testing::AddGlobalTestEnvironment(new OwnDisplay);
}
