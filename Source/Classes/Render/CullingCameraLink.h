// What a render camera tells its culling twin besides the node operations (Culling::CullingCamera
// implements both; the culling layer sits above this one). Queued on the culling thread manager.
#pragma once
#include <functional>
#include <memory>

#include "Core/Object.h"
#include "Math/Vec2.h"

namespace Korvelund::Render
{
    class CullingNodeLink;
    class RenderCamera;

    class CullingCameraLink
    {
    public:
        virtual ~CullingCameraLink() = default;
        virtual void SetSweptCulling(bool swept) = 0;
        virtual void SetRenderMode(int mode) = 0;
        virtual void SetLighting(bool lighting) = 0;
        virtual void SetDebugPhysicsMode(bool mode) = 0;
        // The render target's culling record (null: the frame's buffer).
        virtual void SetRenderTarget(std::shared_ptr<Object> buffer) = 0;
        virtual void SetRefraction(bool refraction) = 0;
        virtual void SetTessellation(const Vec2& tessellation) = 0;
        virtual void SetClearMode(int mode) = 0;
        // Accepted and dropped.
        virtual void ForwardParameters(int a, int b, int c) = 0;
        // Four zeros clear the viewport.
        virtual void SetViewport(int x, int y, int width, int height) = 0;
        virtual void SetZoom(float zoom) = 0;
        virtual void SetProjectionMode(int mode) = 0;
        virtual void SetRange(float nearrange, float farrange) = 0;
        // A plain store: -1 keeps each material's own setting.
        virtual void SetBackfaceCulling(int mode) = 0;
        virtual void SetRenderCamera(std::weak_ptr<RenderCamera> camera) = 0;

        // How render cameras make their twins: a node twin that also implements this interface
        // (none without the culling layer; render cameras then have no twin).
        static std::function<std::shared_ptr<CullingNodeLink>()>& Maker();
    };
}
