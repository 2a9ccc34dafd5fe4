// Reading drawn frames back in tests: 8-bit RGBA pixels, colour probes with a tolerance, and the
// frame loop that lets the culling and rendering threads catch up with a scene.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Events/Event.h"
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

    // A 0-1 channel value as its byte.
    inline int Byte(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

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

    // The lines the engine printed (from any thread) since the last ClearPrinted.
    struct PrintLog
    {
        std::mutex lock;
        std::vector<std::string> lines;
    };
    inline PrintLog& Prints()
    {
        static PrintLog log;
        return log;
    }

    // Once per process: the engine started with the source tree's Data as the current folder,
    // and its printed lines collected.
    inline void StartInData()
    {
        static const bool started = [] {
            std::filesystem::current_path(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Data");
            Core::GameEngine::Get();
            ListenEvent(EVENT_PRINT, nullptr, [](const Event& e, std::shared_ptr<Object>) {
                auto& log = Prints();
                std::lock_guard guard(log.lock);
                log.lines.push_back(e.text.ToUtf8String());
                return true;
            });
            return true;
        }();
        (void)started;
    }

    inline void ClearPrinted()
    {
        auto& log = Prints();
        std::lock_guard guard(log.lock);
        log.lines.clear();
    }

    // The printed lines that contain `part`.
    inline std::vector<std::string> Printed(const std::string& part)
    {
        auto& log = Prints();
        std::lock_guard guard(log.lock);
        std::vector<std::string> out;
        for (auto& line : log.lines)
            if (line.find(part) != std::string::npos) out.push_back(line);
        return out;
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
