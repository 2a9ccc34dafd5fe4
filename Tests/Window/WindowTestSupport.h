// Fixtures of the window tests: the session's display with or without a window manager,
// the engine started, the real monitor source and an empty event queue.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/GameEngine.h"
#include "Events/Event.h"
#include "Platform/Display.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "XSession.h"

namespace KorvelundTest
{
    class WindowTest : public ::testing::Test
    {
    protected:
        virtual bool WithWindowManager() const { return true; }

        void SetUp() override
        {
            ASSERT_TRUE(XSession::Get().Start(WithWindowManager())) << XSession::Get().error;
            ASSERT_TRUE(Korvelund::Core::GameEngine::Get());
            Korvelund::Platform::SetMonitorSource(nullptr);
            ASSERT_TRUE(Korvelund::Platform::DisplayConnected());
            // The engine sees the window manager come and go.
            ASSERT_TRUE(WaitUntil([&] { return Korvelund::Platform::WindowManagerRunning() == WithWindowManager(); }, 5000));
            Korvelund::FlushEvents();
        }
        void TearDown() override { Korvelund::FlushEvents(); }

        static std::shared_ptr<Korvelund::Display> Primary()
        {
            auto displays = Korvelund::GetDisplays();
            return displays.empty() ? nullptr : displays.front();
        }

        // The events of one source among those given.
        static std::vector<Korvelund::Event> Of(const std::vector<Korvelund::Event>& events,
                                                const std::shared_ptr<Korvelund::Object>& source)
        {
            std::vector<Korvelund::Event> out;
            for (const auto& e : events)
                if (e.source == source) out.push_back(e);
            return out;
        }

        static int Count(const std::vector<Korvelund::Event>& events, Korvelund::EventId id)
        {
            int n = 0;
            for (const auto& e : events) n += e.id == id;
            return n;
        }

        static std::string Id(const std::shared_ptr<Korvelund::Window>& w) { return std::to_string(w->GetHandle()); }
    };

    // The same without a window manager.
    class BareWindowTest : public WindowTest
    {
    protected:
        bool WithWindowManager() const override { return false; }
    };
}
