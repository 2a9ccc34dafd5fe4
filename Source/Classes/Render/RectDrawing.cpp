/*
 * Draws a list of rectangles through the device with the default 2D material's shader, once
 * everything needed is known to exist. False means nothing was handed to the device.
 */
#include "Render/RectDrawing.h"

#include "Render/Device.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderShader.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    bool DrawRects(const std::vector<RenderRect>& rects, const std::shared_ptr<RenderBuffer>& target, int width,
                   int height)
    {
        if (rects.empty()) return false;
        auto* manager = RenderingThreadManager::Instance();
        if (!manager) return false;
        auto* device = manager->GetDevice();
        const auto& twod = manager->defaultmaterial2d;
        if (!device || !twod || !twod->shaderfamily) return false;
        // When both default materials share one shader family there is no separate 2D shader, and
        // the draw is refused.
        if (manager->defaultmaterial && manager->defaultmaterial->shaderfamily == twod->shaderfamily) return false;
        const auto program = twod->GetShader(0, 3, 0, 0, false, 1);
        if (!program || !program->Link()) return false;
        if (target)
        {
            if (!target->IsComplete()) return false;
            // A given target overrides the caller's size; the width and height passed in count
            // only when target is null.
            width = target->size.x;
            height = target->size.y;
        }
        if (width <= 0 || height <= 0) return false;
        device->DrawRects(*program, rects, target.get(), width, height);
        return true;
    }
}
