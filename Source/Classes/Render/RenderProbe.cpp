// The render light's cascades, followed camera and probe maps.
#include "Render/RenderLight.h"
#include "Render/RenderTexture.h"

namespace Korvelund::Render
{
    void RenderLight::AddCascade(std::shared_ptr<RenderLight> cascade)
    {
        // A light among its own cascades would hold a shared_ptr to itself and never be freed.
        if (!cascade || cascade.get() == this) return;
        cascade->isCascade = true;
        cascade->culling.ownerlight = std::static_pointer_cast<RenderLight>(SharedFromThis());
        cascades.push_back(std::move(cascade));
    }

    void RenderLight::FollowCamera(std::shared_ptr<RenderCamera> camera)
    {
        followedCamera = camera;
        // Culling gets the camera's culling counterpart, not the camera itself; a null camera
        // clears both.
        culling.camera = camera ? camera->cullingCamera : nullptr;
    }

    void RenderLight::SetProbeTextures(std::shared_ptr<RenderTexture> specular, std::shared_ptr<RenderTexture> diffuse)
    {
        probeTexture1 = std::move(specular);
        probeTexture2 = std::move(diffuse);
        // Comes after both pointers are stored, so that it sees the new pair.
        Invalidate();
    }
}
