// The engine's shared modules: each loads in a program that links only a part of the engine
// (every engine function a module calls must be in such a program), a missing one is reported.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Platform/EngineModule.h"
#include "Platform/Linux/Modules/Tables.h"

using namespace Korvelund::Platform;

TEST(EngineModule, ThePlatformModulesLoadAndGiveTheirTables)
{
    std::string error;
    const auto* http = EngineModuleTable<Modules::Http>("http", error);
    ASSERT_NE(http, nullptr) << error;
    EXPECT_NE(http->get, nullptr);
    const auto* sdl = EngineModuleTable<Modules::Sdl>("sdl", error);
    ASSERT_NE(sdl, nullptr) << error;
    EXPECT_TRUE(sdl->messagebox());
    // A second use gives the same table without loading again.
    EXPECT_EQ(EngineModuleTable<Modules::Sdl>("sdl", error), sdl);
}

TEST(EngineModule, AModuleThatIsNowhereIsReportedByItsFileName)
{
    std::string error;
    EXPECT_EQ(EngineModule("nosuchmodule", error), nullptr);
    EXPECT_NE(error.find("libkorvelund-nosuchmodule.so"), std::string::npos) << error;
}
