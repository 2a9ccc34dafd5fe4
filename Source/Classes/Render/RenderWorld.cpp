/*
 * Holds a world's render settings and passes on what its culling world needs. Settings are stored
 * here at once, while the culling side gets its part as commands queued through the manager.
 * Without a culling world or a manager those commands are dropped and the stored values still
 * change.
 */
#include "Render/RenderWorld.h"

#include <algorithm>
#include <cmath>

#include "Core/Time.h"
#include "Render/CullingOctreeNodeLink.h"
#include "Render/CullingWorldLink.h"
#include "Render/RenderNode.h"
#include "Render/RenderOctreeNode.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    // Each initialiser builds on an earlier one, so these fields must stay declared in this order.
    RenderWorld::RenderWorld()
        : creationtime(PreciseMillisecs()), creationmillisecs(std::llround(creationtime)), currentstep(creationtime),
          currentmillisecs(creationmillisecs)
    {
        if (auto& maker = CullingWorldLink::Maker()) cullingworld = maker();
    }

    RenderWorld::~RenderWorld() = default;

    void RenderWorld::QueueCulling(std::function<void()> command)
    {
        if (!cullingworld) return;
        if (auto* m = RenderingThreadManager::Instance()) m->AddCullingCommand(std::move(command));
    }

    void RenderWorld::SetCullingFactor(float factor)
    {
        // NaN needs its own test, since NaN < 0 is false.
        if (std::isnan(factor) || factor < 0.0f) factor = 0.0f;
        cullingfactor = factor;
        // The command holds the culling world itself, which therefore lives until the command has
        // run.
        QueueCulling([twin = cullingworld, factor] { twin->SetCullingFactor(factor); });
    }

    void RenderWorld::SetParameters(const Vec4& value) { parameters = value; }

    void RenderWorld::SetShadowQuality(float quality) { shadowquality = quality; }

    void RenderWorld::Initialize()
    {
        auto* m = RenderingThreadManager::Instance();
        auto self = std::static_pointer_cast<RenderWorld>(weak_from_this().lock());
        if (!m || !self) return;
        auto& worlds = m->renderworlds;
        std::erase_if(worlds, [](const std::weak_ptr<RenderWorld>& w) { return w.expired(); });
        // A second call finds the world listed and neither adds it nor queues its reference again.
        for (auto& w : worlds)
            if (w.lock() == self) return;
        worlds.push_back(self);
        QueueCulling([twin = cullingworld, weak = std::weak_ptr<Object>(self)] { twin->SetWorldReference(weak); });
    }

    void RenderWorld::SetDetail(float value, int level)
    {
        detail = value;
        detaillevel = level;
    }

    void RenderWorld::SetIblIntensity(float intensity) { iblintensity = intensity; }

    void RenderWorld::SetAmbientLight(const Vec3& ambient) { ambientlight = ambient; }

    void RenderWorld::RecordStats(bool record)
    {
        if (record == recordstats) return;
        recordstats = record;
        // The open frame-rate window goes too, so frames from before the switch don't count in the
        // next rate.
        statswindowopen = false;
        statswindowstart = 0;
        statswindowframes = 0;
        stats.Reset();
    }

    void RenderWorld::SetOctree(std::shared_ptr<RenderOctreeNode> root)
    {
        QueueCulling([twin = cullingworld, node = root ? root->cullingnode : nullptr] { twin->SetOctree(node); });
    }

    void RenderWorld::ClearMovedNodes()
    {
        // The flags are cleared first, while the list still reaches the nodes.
        for (auto& node : moving)
            if (node) node->inMovingList = false;
        moving.clear();
    }
}
