// Samples/Model.lua runs through the runner on the tests' display and without one (into a
// texture buffer, saving its picture), ends by itself and prints no error; the model shows
// where Camera::Project puts its centre.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Core/Buffer.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureFormat.h"

using namespace Korvelund;

namespace
{
    // The sample's output and exit, run with the environment prefix.
    std::string RunSample(const std::string& prefix, const std::string& name, const std::string& seconds = "2")
    {
        const auto out = std::filesystem::path(::testing::TempDir()) / (name + ".txt");
        const std::string command = "cd " + ::testing::TempDir() + " && " + prefix + " KORVELUND_NO_DIALOGS=1 KORVELUND_SAMPLE_SECONDS=" +
                                    seconds + " LP_NUM_THREADS=4 timeout 180 " +
                                    std::string(KORVELUND_RUNNER) + " " + std::string(KORVELUND_SOURCE_DIR) +
                                    "/Samples/Model.lua > " + out.string() + " 2>&1; echo \"exit $?\" >> " + out.string();
        std::system(command.c_str());
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool Centre(const std::string& log, int& x, int& y)
    {
        const auto at = log.find("Model centre at ");
        return at != std::string::npos && std::sscanf(log.c_str() + at, "Model centre at %d, %d", &x, &y) == 2;
    }
}

TEST(ModelSample, WithoutADisplayItSavesItsPictureWithTheModelAtItsProjectedCentre)
{
    const auto picture = std::filesystem::path(::testing::TempDir()) / "model-sample.png";
    std::filesystem::remove(picture);
    // No time to run: the picture must still be of a frame that drew the model, however long the
    // first frames take.
    const std::string log = RunSample("env -u DISPLAY KORVELUND_SAMPLE_OUTPUT=" + picture.string(), "model-headless", "0");
    EXPECT_NE(log.find("exit 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    int x = 0, y = 0;
    ASSERT_TRUE(Centre(log, x, y)) << log;
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    auto image = LoadPixmap(WString(picture.string()), LOAD_QUIET);
    ASSERT_TRUE(image) << log;
    ASSERT_EQ(image->size, iVec2(640, 480));
    auto rgba = image->format == TEXTURE_RGBA ? image : image->Convert(TEXTURE_RGBA);
    auto at = [&](int px, int py) {
        const std::uint8_t* p = rgba->pixels->Data() + (std::size_t(py) * 640 + std::size_t(px)) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The model covers its centre: the pixel there is not the sky's (same row, far left and
    // right, where only the sky and ground are).
    const auto centre = at(x, y), left = at(20, y), right = at(619, y);
    auto differs = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30;
    };
    EXPECT_TRUE(differs(centre, left) && differs(centre, right))
        << ::testing::PrintToString(centre) << " " << ::testing::PrintToString(left) << " " << ::testing::PrintToString(right);
    // The sky is brighter above than the ground below.
    const auto top = at(20, 20), bottom = at(20, 459);
    EXPECT_GT(top[0] + top[1] + top[2], bottom[0] + bottom[1] + bottom[2]);
}

TEST(ModelSample, OnTheDisplayItShowsItsWindowAndEndsByItself)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    const std::string log = RunSample("", "model-window");
    EXPECT_NE(log.find("exit 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    int x = 0, y = 0;
    ASSERT_TRUE(Centre(log, x, y)) << log;
    // The window's client area at the display's scale; the model in its middle.
    EXPECT_GT(x, 0);
    EXPECT_GT(y, 0);
}
