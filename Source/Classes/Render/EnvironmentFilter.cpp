/*
 * Fills the target cube level by level through one temporary render buffer, which is pointed at
 * each face in turn before the device draws into it. All the argument checks and the program link
 * come before the first draw.
 */
#include "Render/EnvironmentFilter.h"

#include "Graphics/TextureFormat.h"
#include "Render/Device.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderShader.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    bool FilterEnvironment(RenderShader& program, const std::shared_ptr<RenderTexture>& source,
                           const std::shared_ptr<RenderTexture>& target, int samples)
    {
        auto* device = RenderingThreadManager::ActiveDevice();
        if (!device || !source || !target || source == target) return false;
        if (source->type != TEXTURE_CUBE || target->type != TEXTURE_CUBE || !source->IsValid() || !target->IsValid())
            return false;
        if (!program.Link()) return false;
        auto buffer = std::make_shared<RenderBuffer>();
        buffer->Initialize(target->format, target->size.x, target->size.y, 1, 0, false, 0, false, 1, 0, false);
        const int levels = target->CountMipmaps();
        bool drawn = true;
        for (int level = 0; level < levels; ++level)
        {
            // With 5 levels, level 1 gets 0.25 and level 4 gets 1; a lone level gets 0 instead of
            // dividing by zero.
            const float roughness = levels > 1 ? float(level) / float(levels - 1) : 0.0f;
            for (int face = 0; face < 6; ++face)
            {
                if (!buffer->SetColorAttachment(target, 0, face, level)) return false;
                // Initialize gave the buffer level 0's size, so it has to follow each smaller
                // level.
                buffer->size = iVec2(target->GetMipmapWidth(level), target->GetMipmapHeight(level));
                // The call stands left of && so that one failed face still lets the later ones
                // draw.
                drawn = device->FilterEnvironmentFace(program, *source, *buffer, face, roughness, samples) && drawn;
            }
        }
        buffer->ReleaseFramebuffers();
        return drawn;
    }
}
