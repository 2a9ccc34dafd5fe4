// Reading drawn frames back in tests: 8-bit RGBA pixels, colour probes with a tolerance, and the
// frame loop that lets the culling and rendering threads catch up with a scene.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Core/Buffer.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureFormat.h"
#include "Render/RenderingThreadManager.h"
#include "World/World.h"

namespace KorvelundTest::Pixels
{
    using namespace Korvelund;
    using RGB = std::array<int, 3>;

    inline bool HasDisplay()
    {
        const char* d = std::getenv("DISPLAY");
        return d && *d;
    }

    // 8-bit RGBA, top row first.
    inline std::shared_ptr<Pixmap> Bytes(const std::shared_ptr<Pixmap>& p)
    {
        return p && p->format != TEXTURE_RGBA ? p->Convert(TEXTURE_RGBA) : p;
    }

    // The colour of an 8-bit RGBA pixmap's pixel.
    inline RGB At(const std::shared_ptr<Pixmap>& p, int x, int y)
    {
        const std::uint8_t* d = p->pixels->Data() + (std::size_t(y) * std::size_t(p->size.x) + std::size_t(x)) * 4;
        return {d[0], d[1], d[2]};
    }

    inline std::string Text(const RGB& c)
    {
        return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
    }

    // Every channel within the tolerance; a failure names both colours.
    inline ::testing::AssertionResult Near(const RGB& got, const RGB& expected, int tolerance = 2)
    {
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - expected[i]) > tolerance)
                return ::testing::AssertionFailure() << Text(got) << " instead of " << Text(expected);
        return ::testing::AssertionSuccess();
    }

    inline bool Threaded() { return !Render::RenderingThreadManager::Get()->singlethreaded; }

    // n frames into the target; multithreaded, at least long enough for the culling thread to
    // have caught up with the scene (its passes last 30 ms or more), and every frame drawn
    // before it returns.
    inline void Frames(World& world, const std::shared_ptr<Framebuffer>& target, int n)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n || (Threaded() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(250));
             ++i)
        {
            world.Update();
            world.Render(target, false);
            if (Threaded()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Render::RenderingThreadManager::Get()->Sync();
    }
}
