// A fixture for camera tests: a world, the commands the cameras' render mirrors ran (through
// the command recorder) and framebuffers of a given size.
#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Entities/Camera.h"
#include "Events/Event.h"
#include "Graphics/Framebuffer.h"
#include "Render/CommandRecorder.h"
#include "Render/RenderCamera.h"
#include "SceneTestSupport.h"

namespace Korvelund::Testing
{
    // A framebuffer that only has a size.
    class SizedFramebuffer : public Framebuffer
    {
    public:
        explicit SizedFramebuffer(iVec2 s) : size(s) {}
        iVec2 GetSize() override { return size; }
        iVec2 size;
    };

    inline std::shared_ptr<Framebuffer> FramebufferOf(int w, int h) { return std::make_shared<SizedFramebuffer>(iVec2(w, h)); }

    class CameraFixture : public ::testing::Test
    {
    protected:
        CameraFixture()
        {
            SyncRender();
            recorder = std::make_shared<Render::CommandRecorder>();
            Render::InstallCommandRecorder(recorder);
        }
        ~CameraFixture() override
        {
            SyncRender();
            Render::InstallCommandRecorder(nullptr);
            // The lines printed here stay out of later tests' print listeners.
            FlushEvents();
        }

        // The commands the camera's mirror ran since the last look, as "Name(arguments)".
        std::vector<std::string> Sent(const std::shared_ptr<Camera>& c)
        {
            SyncRender();
            for (auto& r : recorder->Take()) taken.push_back(r);
            std::vector<std::string> out;
            std::vector<Render::RecordedCommand> rest;
            for (auto& r : taken)
            {
                if (r.counterpart != c->rendernode.get())
                {
                    rest.push_back(r);
                    continue;
                }
                std::string name = r.name;
                if (name.rfind("RenderCamera::", 0) == 0) name = name.substr(14);
                out.push_back(name + "(" + r.arguments + ")");
            }
            taken = std::move(rest);
            return out;
        }
        static std::size_t Count(const std::vector<std::string>& calls, const std::string& prefix)
        {
            return std::size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
        }
        static Render::RenderCamera& Mirror(const std::shared_ptr<Camera>& c) { return static_cast<Render::RenderCamera&>(*c->rendernode); }
        static std::string Printed(const std::function<void()>& f)
        {
            ::testing::internal::CaptureStdout();
            f();
            return ::testing::internal::GetCapturedStdout();
        }

        std::shared_ptr<Render::CommandRecorder> recorder;
        std::vector<Render::RecordedCommand> taken;
        std::shared_ptr<World> world = CreateWorld();
    };
}
