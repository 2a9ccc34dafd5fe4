#include "Rendering/OpenGL/FrameDraw.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "Culling/VisibilityList.h"
#include "Platform/GL.h"
#include "Render/CullingLightLink.h"
#include "Render/Device.h"
#include "Render/LightFrame.h"
#include "Render/OpenGLRenderer.h"
#include "Render/Record.h"
#include "Render/RectDrawing.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderCamera.h"
#include "Render/RenderContext.h"
#include "Render/RenderLight.h"
#include "Render/RenderTexture.h"
#include "Render/RenderThreadResult.h"
#include "Render/RenderWorld.h"
#include "Render/RenderingThreadManager.h"
#include "Rendering/OpenGL/CameraPass.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/SharedBuffers.h"

namespace Korvelund::Render
{
    namespace
    {
        struct FrameCamera
        {
            std::shared_ptr<RenderCamera> camera;
            Culling::CameraVisibilityList* list = nullptr;
        };

        // Order, then serial, both ascending.
        void SortCameras(std::vector<FrameCamera>& cameras)
        {
            std::stable_sort(cameras.begin(), cameras.end(), [](const FrameCamera& a, const FrameCamera& b) {
                if (a.camera->order != b.camera->order) return a.camera->order < b.camera->order;
                return a.camera->serial < b.camera->serial;
            });
        }

        GLuint NameOf(const std::shared_ptr<RenderTexture>& texture)
        {
            return texture && texture->IsValid() && !texture->samples ? texture->texture : 0;
        }

        void FillFrameRecord(OpenGLRenderer& record, const FrameTarget& frame, RenderingThreadManager& manager)
        {
            record.glcontext = Platform::CurrentGLContext();
            record.framebuffer = frame.framebuffer;
            record.cameraid = 0;
            record.passkind = OpenGLRenderer::PassNone;
            record.viewport = iVec4(0, 0, 0, 0);
            record.storagebuffers.fill(0);
            auto* device = manager.GetDevice();
            if (auto* shared = device ? device->GetSharedBuffers() : nullptr)
                for (std::size_t k = 0; k < record.storagebuffers.size(); ++k)
                    if (shared->storage[k]) record.storagebuffers[k] = shared->storage[k]->GetHandle();
        }

        // A light's shadow faces into its pool layers: six for a point light, one for any other
        // kind. A light without layers (or waiting for its turn of the shadow cycle) draws none.
        void DrawShadowFaces(FrameTarget& frame, Culling::VisibilityList& list, Culling::CameraVisibilityList& cameralist,
                             const std::shared_ptr<RenderCamera>& camera, RenderLight& light, RenderingThreadManager& manager)
        {
            if (ShadowsWaitThisFrame(manager, light, manager.shadowcycle)) return;
            if (!light.renderTarget) return;
            const int faces = light.lighttype == 5 ? 6 : 1;
            for (int k = 0; k < faces; ++k)
            {
                auto& buffer = light.shadowBuffers[std::size_t(k)];
                if (!buffer || !buffer->IsComplete()) continue;
                light.renderTarget = buffer;
                DrawCamera(frame, list, cameralist, camera, manager, k);
            }
            light.renderTarget = light.shadowBuffers[0];
            // Drawn from a list that had the light static: the static maps are done.
            if (light.staticShadowsPending && cameralist.staticview)
            {
                if (light.cullingLight)
                    manager.AddCullingCommand([twin = light.cullingLight] { twin->SetStaticShadowsRendered(); });
                light.staticShadowsPending = false;
                light.clearMode = 0;
            }
        }

        // A light whose faces the frame draws, with its list.
        struct FrameLight
        {
            std::shared_ptr<RenderCamera> camera;
            Culling::CameraVisibilityList* list = nullptr;
            RenderLight* light = nullptr;
        };

        // The texels a light's faces draw into: the sum of its face layers' areas.
        std::int64_t ShadowArea(const RenderLight& light)
        {
            std::int64_t area = 0;
            for (const auto& buffer : light.shadowBuffers)
                if (buffer) area += std::int64_t(buffer->size.x) * std::int64_t(buffer->size.y);
            return area;
        }

        // The camera's view, then its rectangles over it, into its own target or the frame's.
        void DrawOne(FrameTarget& frame, Culling::VisibilityList& list, const FrameCamera& entry,
                     const std::shared_ptr<RenderBuffer>& target, const GLuint* units, RenderingThreadManager& manager)
        {
            const auto& camera = entry.camera;
            Detail::Record(camera.get(), "DrawFrame::DrawCamera", camera->order, static_cast<std::int64_t>(camera->serial));
            camera->PrepareBuffers(target, entry.list->hasrefraction);
            glBindTextures(0, 16, units);
            // The shadow pools for the lights of the camera's clusters (a pool may have grown).
            if (auto* device = manager.GetDevice()) device->BindShadowPools();
            DrawCamera(frame, list, *entry.list, camera, manager, 0);
            if (!camera->rects.empty())
            {
                // The rectangles cover the whole target, whatever the camera's viewport.
                glDisable(GL_SCISSOR_TEST);
                if (camera->renderTarget)
                    DrawRects(camera->rects, camera->renderTarget);
                else if (frame.context)
                {
                    glBindFramebuffer(GL_FRAMEBUFFER, 0);
                    DrawRects(camera->rects, nullptr, frame.size.x, frame.size.y);
                }
                else
                    DrawRects(camera->rects, target);
            }
            glUseProgram(0);
            glTextureBarrier();
        }
    }

    bool DrawFrame(FrameTarget& frame, Culling::VisibilityList& list, RenderingThreadManager& manager)
    {
        auto world = std::dynamic_pointer_cast<RenderWorld>(list.worldreference.lock());
        if (!world || !frame.buffer) return false;
        auto framebuffer = std::static_pointer_cast<RenderBuffer>(frame.buffer->SharedFromThis());

        // The window starts from its clear colour, below what the hooks and cameras draw.
        glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
        glViewport(0, 0, frame.size.x, frame.size.y);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        if (frame.context)
            glClearColor(frame.context->clearcolor[0], frame.context->clearcolor[1], frame.context->clearcolor[2],
                         frame.context->clearcolor[3]);
        else
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        // The frame's hooks see the context, the window's framebuffer and the storage buffers.
        auto& record = *manager.glrenderer;
        FillFrameRecord(record, frame, manager);
        world->CallRenderHooks(4, manager.glrenderer);

        // Units 0-15 of every camera pass: the environment maps on 13-15.
        GLuint units[16] = {};
        units[13] = NameOf(world->environmentmaps[3]);
        units[14] = NameOf(world->environmentmaps[1]);
        units[15] = NameOf(world->environmentmaps[2]);

        // The cameras' directional blocks, filled before the first pass that reads storage 1.
        if (auto* device = manager.GetDevice(); device && device->GetSharedBuffers())
        {
            device->GetSharedBuffers()->ResetDirectionalBlocks();
            for (const auto& [camera, cameralist] : list.cameralists)
                if (camera && cameralist && camera->projectionMode != PROJECTION_NONE && !camera->IsHidden() &&
                    !dynamic_cast<RenderLight*>(camera.get()))
                    UseCameraLights(list, *cameralist, CameraLit(*camera, *cameralist), manager, false);
        }

        // The cameras to draw, by target (the frame's own: null).
        std::map<std::shared_ptr<RenderBuffer>, std::vector<FrameCamera>> groups;
        std::vector<FrameCamera> windowcameras;
        std::vector<FrameLight> lights;
        auto& stats = manager.CurrentResult().stats;
        for (const auto& [camera, cameralist] : list.cameralists)
        {
            if (!camera || !cameralist) continue;
            if (camera->projectionMode == PROJECTION_NONE || camera->IsHidden()) continue;
            if (auto* light = dynamic_cast<RenderLight*>(camera.get()))
            {
                ++stats.lights;
                // Probes have no shadow faces.
                if (light->lighttype != 1) lights.push_back({camera, cameralist.get(), light});
                continue;
            }
            // A target without a complete framebuffer draws nothing.
            if (camera->renderTarget && !camera->renderTarget->IsComplete()) continue;
            // A camera that is not realtime draws once per Render.
            if (!camera->realtime)
            {
                if (camera->hold) continue;
                camera->hold = true;
            }
            if (camera->renderTarget)
                groups[camera->renderTarget].push_back({camera, cameralist.get()});
            else
                windowcameras.push_back({camera, cameralist.get()});
        }

        // The lights' faces, each into its own layers, before any camera reads them; largest
        // first when the device asks for it: a software rasterizer shades the big layers while
        // the smaller faces are set up.
        if (auto* device = manager.GetDevice(); device && device->LargestShadowsFirst())
            std::stable_sort(lights.begin(), lights.end(),
                             [](const FrameLight& a, const FrameLight& b) { return ShadowArea(*a.light) > ShadowArea(*b.light); });
        for (const auto& entry : lights) DrawShadowFaces(frame, list, *entry.list, entry.camera, *entry.light, manager);

        // Render targets first, each captured once after its last camera.
        for (auto& [target, cameras] : groups)
        {
            SortCameras(cameras);
            for (const auto& entry : cameras) DrawOne(frame, list, entry, target, units, manager);
            manager.CaptureOnce(*target);
        }
        // Then the cameras of the window (or of the buffer standing for it).
        SortCameras(windowcameras);
        for (const auto& entry : windowcameras) DrawOne(frame, list, entry, framebuffer, units, manager);
        glBindTextures(0, 16, nullptr);
        manager.CaptureOnce(*frame.buffer);
        return true;
    }
}
