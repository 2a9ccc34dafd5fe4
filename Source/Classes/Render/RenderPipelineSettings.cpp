/*
 * Orders pipeline settings as sort keys and hands them to the active device. The comparison has
 * three stages, a tied head, the sort distance and a tied tail, each reached only when those
 * before it are equal; the shader family's address breaks the last tie. Both Apply forms do
 * nothing without an active device.
 */
#include "Render/RenderPipelineSettings.h"

#include <tuple>

#include "Render/Device.h"
#include "Render/RenderCamera.h"
#include "Render/RenderShaderFamily.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    bool RenderPipelineSettings::operator<(const RenderPipelineSettings& o) const
    {
        const auto head = [](const RenderPipelineSettings& s) {
            return std::tie(s.order, s.sortdescending, s.permutation, s.rowflagc, s.wireframeexempt, s.blend, s.batchkey);
        };
        if (head(*this) != head(o)) return head(*this) < head(o);
        // Equal sortdescending here: it reverses the distance order.
        if (sortdistance != o.sortdistance) return sortdescending ? sortdistance > o.sortdistance : sortdistance < o.sortdistance;
        const auto tail = [](const RenderPipelineSettings& s) {
            return std::tie(s.keya, s.keyc, s.keyb, s.polygonmode, s.flaga, s.rowflagb, s.flagc, s.alphamask, s.depthwrite,
                            s.cullbackfaces, s.backfacelighting, s.frontface, s.verticesperprimitive, s.tessellation,
                            s.flagb);
        };
        if (tail(*this) != tail(o)) return tail(*this) < tail(o);
        // Expired and empty families both count as null.
        return std::less<const RenderShaderFamily*>()(shaderfamily.lock().get(), o.shaderfamily.lock().get());
    }

    void RenderPipelineSettings::Apply(int normalattachment) const
    {
        if (auto* d = RenderingThreadManager::ActiveDevice()) d->ApplyPipelineSettings(*this, normalattachment);
    }

    void RenderPipelineSettings::Apply(const RenderCamera& camera) const { Apply(camera.normalAttachment); }
}
