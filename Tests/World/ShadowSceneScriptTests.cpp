// Tests/World/ShadowScene.lua end to end: a model and its native copy on a plane under a
// shadowed directional and spot light, drawn into a window (with a display) and into a texture
// buffer. The plane is at the ambient-only value in both lights' shadow, keeps the light of the
// scene without casters outside it, and the copy looks as the model does.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "LuaTestSupport.h"
#include "PixelTestSupport.h"
#include "Engine/GameEngine.h"
#include "Events/Event.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;

namespace
{
    using KorvelundTest::Pixels::HasDisplay;
    using KorvelundTest::Pixels::RGB;

    // probes[state][point] as the script left it; -1s when it is missing.
    RGB Probe(lua_State* L, const std::string& state, const std::string& point)
    {
        RGB out{-1, -1, -1};
        const std::string text = Testing::LuaEval(L, "return table.concat(probes." + state + "." + point + ", ',')");
        std::sscanf(text.c_str(), "%d,%d,%d", &out[0], &out[1], &out[2]);
        return out;
    }

    int Brightness(const RGB& c) { return c[0] + c[1] + c[2]; }

    ::testing::AssertionResult Near(const RGB& got, const RGB& want, int tolerance)
    {
        for (int i = 0; i < 3; ++i)
            if (got[std::size_t(i)] < 0 || std::abs(got[std::size_t(i)] - want[std::size_t(i)]) > tolerance)
                return ::testing::AssertionFailure() << ::testing::PrintToString(got) << " against " << ::testing::PrintToString(want);
        return ::testing::AssertionSuccess();
    }
}

TEST(ShadowSceneScript, TheShadowsOfAModelAndItsNativeCopyInAWindowAndInATextureBuffer)
{
    KorvelundTest::Pixels::StartInData();
    lua_State* L = GetLuaState();
    std::ifstream in(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Tests/World/ShadowScene.lua");
    const std::string script(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(script.empty());
    const auto folder = std::filesystem::path(::testing::TempDir()) / "shadow-scene";
    std::filesystem::create_directories(folder);

    struct Case
    {
        const char* name;
        bool headless;
    };
    const Case cases[] = {{"window", false}, {"texture buffer", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (!c.headless && !HasDisplay()) continue;
        KorvelundTest::Pixels::ClearPrinted();
        ASSERT_EQ(Testing::LuaRun(L, std::string("headless = ") + (c.headless ? "true" : "false") + " folder = '" +
                                         folder.string() + "' probes = nil"),
                  "");
        ASSERT_EQ(Testing::LuaRun(L, script), "");

        const RGB ambient = Probe(L, "ambient", "shadow");
        const RGB bare = Probe(L, "bare", "shadow"), barelit = Probe(L, "bare", "lit");
        // Ambient alone lights the plane evenly, and less than the lights do.
        EXPECT_TRUE(Near(Probe(L, "ambient", "lit"), ambient, 2));
        EXPECT_GT(Brightness(ambient), 0);
        EXPECT_GT(Brightness(bare), Brightness(ambient) + 30);
        EXPECT_GT(Brightness(barelit), Brightness(ambient) + 30);
        for (const char* state : {"original", "copy"})
        {
            SCOPED_TRACE(state);
            EXPECT_TRUE(Near(Probe(L, state, "shadow"), ambient, 2)) << "in the shadow";
            EXPECT_TRUE(Near(Probe(L, state, "lit"), barelit, 2)) << "outside it";
        }
        EXPECT_TRUE(Near(Probe(L, "between", "shadow"), bare, 2));
        // The copy's top face as the model's.
        EXPECT_TRUE(Near(Probe(L, "copy", "top"), Probe(L, "original", "top"), 2));
        EXPECT_FALSE(Near(Probe(L, "original", "top"), Probe(L, "bare", "top"), 2)) << "the model's top is drawn";

        EXPECT_EQ(KorvelundTest::Pixels::Printed("Error: "), std::vector<std::string>{});
        Testing::LuaRun(L, "collectgarbage()");
    }
}
