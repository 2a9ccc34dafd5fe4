// A render light that records the calls the rendering thread runs on it, and a fixture that
// makes every new light with one.
#pragma once
#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Entities/Light.h"
#include "Render/RenderLight.h"
#include "SceneTestSupport.h"

namespace Korvelund::Testing
{
    class RecordingRenderLight : public Render::RenderLight
    {
    public:
        struct Call
        {
            std::string name;
            Core::LightDescriptor descriptor;
        };
        std::vector<Call> Take()
        {
            SyncRender();
            std::lock_guard lock(mutex);
            std::vector<Call> out;
            out.swap(calls);
            return out;
        }
        std::vector<std::string> Names()
        {
            std::vector<std::string> out;
            for (auto& c : Take()) out.push_back(c.name);
            return out;
        }
        void Initialize(std::shared_ptr<Render::RenderWorld> w, int type) override
        {
            Note("Initialize(" + std::string(w ? "world" : "null") + "," + std::to_string(type) + ")");
            RenderLight::Initialize(w, type);
        }
        void SetDescriptor(const Core::LightDescriptor& d) override
        {
            Note("SetDescriptor", &d);
            RenderLight::SetDescriptor(d);
        }
        void SetRange(float n, float f) override
        {
            std::ostringstream s;
            s << "SetRange(" << n << "," << f << ")";
            Note(s.str());
            RenderLight::SetRange(n, f);
        }
        void SetShadowmapSize(int size) override
        {
            Note("SetShadowmapSize(" + std::to_string(size) + ")");
            RenderLight::SetShadowmapSize(size);
        }
        void SetProjectionMode(CameraProjectionMode m) override
        {
            Note("SetProjectionMode(" + std::to_string(int(m)) + ")");
            RenderLight::SetProjectionMode(m);
        }
        void InvalidateShadows() override
        {
            Note("InvalidateShadows");
            RenderLight::InvalidateShadows();
        }
        void RefreshCulling() override
        {
            Note("RefreshCulling");
            ++refreshes;
            RenderLight::RefreshCulling();
        }
        // Culling refreshes asked for since the light was made.
        std::atomic<int> refreshes{0};
        void SetTessellation(float t) override
        {
            std::ostringstream s;
            s << "SetTessellation(" << t << ")";
            Note(s.str());
            RenderLight::SetTessellation(t);
        }
        // Cascades and probes.
        void AddCascade(std::shared_ptr<Render::RenderLight> cascade) override
        {
            Note("AddCascade");
            RenderLight::AddCascade(std::move(cascade));
        }
        void SetProbeTextures(std::shared_ptr<Render::RenderTexture> s, std::shared_ptr<Render::RenderTexture> d) override
        {
            Note(std::string("SetProbeTextures(") + (s ? "texture" : "null") + "," + (d ? "texture" : "null") + ")");
            RenderLight::SetProbeTextures(std::move(s), std::move(d));
        }

    private:
        void Note(std::string name, const Core::LightDescriptor* d = nullptr)
        {
            std::lock_guard lock(mutex);
            calls.push_back({std::move(name), d ? *d : Core::LightDescriptor()});
        }
        std::mutex mutex;
        std::vector<Call> calls;
    };

    class LightFixture : public ::testing::Test
    {
    protected:
        LightFixture()
        {
            SetRenderLightMaker([] { return std::make_shared<RecordingRenderLight>(); });
        }
        ~LightFixture() override { SetRenderLightMaker(nullptr); }

        static RecordingRenderLight& Mirror(const std::shared_ptr<Light>& l)
        {
            return static_cast<RecordingRenderLight&>(*l->rendernode);
        }
        // The mirror's calls since the last look.
        static std::vector<std::string> Sent(const std::shared_ptr<Light>& l) { return Mirror(l).Names(); }

        std::shared_ptr<World> world = CreateWorld();
    };
}
