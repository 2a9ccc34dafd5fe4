#include "Culling/VisibilityList.h"

#include <algorithm>
#include <atomic>
#include <bit>

#include "Culling/CullingBuffer.h"
#include "Render/RenderCamera.h"
#include "Render/RenderLight.h"
#include "Render/RenderWorld.h"

namespace Korvelund::Culling
{
    namespace
    {
        std::atomic<std::uint32_t> listcounter{1};
        std::atomic<std::uint64_t> buildcounter{0};

        void AdvanceListCounter()
        {
            std::uint32_t value = listcounter.load(std::memory_order_relaxed), next;
            do
            {
                next = value + 1;
                if (next == 0) next = 1;
            } while (!listcounter.compare_exchange_weak(value, next, std::memory_order_relaxed));
        }

        template <class T> void PadTo(std::vector<T>& values, std::size_t multiple)
        {
            values.resize((values.size() + multiple - 1) / multiple * multiple, T(0));
        }
    }

    std::int32_t CurrentListCounter() { return std::bit_cast<std::int32_t>(listcounter.load(std::memory_order_relaxed)); }

    std::uint64_t CountBuilds() { return buildcounter.load(std::memory_order_relaxed); }

    std::int32_t SurfaceBatch::AddInstance(CameraVisibilityList& list, std::int32_t id, float depth)
    {
        if (id % 2 != 0)
        {
            list.messages.emplace_back("Error: Expecting even instance ID");
            return -1;
        }
        if (id < 0)
        {
            list.messages.emplace_back("Error: Negative instance ID");
            return -1;
        }
        if (instances.size() == instances.capacity())
        {
            const auto grown = static_cast<std::size_t>(double(instances.size()) * 1.3);
            if (grown > instances.capacity()) instances.reserve(grown);
        }
        const std::uint64_t entry = (std::uint64_t(std::uint32_t(id / 2)) << 32) | std::bit_cast<std::uint32_t>(depth);
        instances.push_back(entry);
        return std::int32_t(instances.size()) - 1;
    }

    std::int32_t SurfaceBatch::AddIndex(std::int32_t v)
    {
        skeletonids.push_back(static_cast<std::uint16_t>(v));
        return std::int32_t(skeletonids.size()) - 1;
    }

    std::int32_t SurfaceBatch::AddIndices(std::vector<std::int32_t> values)
    {
        for (std::int32_t v : values) skeletonids.push_back(static_cast<std::uint16_t>(v));
        return std::int32_t(skeletonids.size()) - 1;
    }

    void SurfaceBatch::Clear()
    {
        instancecount = 0;
        instanceindices.clear();
        skeletonids.clear();
    }

    std::uint32_t SurfaceBatch::Finalize()
    {
        if (!instances.empty())
        {
            std::sort(instances.begin(), instances.end());
            instanceindices.resize(instances.size());
            for (std::size_t i = 0; i < instances.size(); ++i) instanceindices[i] = std::uint32_t(instances[i] >> 32);
            leaddepth = std::bit_cast<float>(std::uint32_t(instances.front() & 0xFFFFFFFFu));
            instances.clear();
        }
        instancecount = std::uint32_t(instanceindices.size());
        return instancecount;
    }

    void ShaderBatch::Clear()
    {
        surfacebatches.clear();
        meshes.clear();
        tessellated = false;
    }

    void CameraVisibilityList::Reset()
    {
        shadowlights.clear();
        for (auto& l : extralists) l.clear();
        hasrefraction = false;
        visibleskeletons.clear();
        sortedobjects.clear();
        for (auto& m : pipelinemaps) m.clear();
        for (auto& m : passmaps) m.clear();
        for (auto& l : lightlists) l.clear();
        cellmap.clear();
        directionallightids.clear();
        visibleidhandles.clear();
        visiblerendernodes.clear();
        clearedobjects.clear();
        clearedvalues.clear();
        referencedobjects.clear();
        drawnmeshes.clear();
        messages.clear();
        extraindices.fill(-1);
        extracount = -1;
        std::fill(clusterbuffer.begin(), clusterbuffer.end(), 0);
        AdvanceListCounter();
    }

    void CameraVisibilityList::Build(const std::shared_ptr<Render::RenderCamera>& camera, VisibilityList& list)
    {
        serial = ++buildcounter;
        if (!camera) return;
        if (camera->world.expired()) return;
        PadTo(clusterbuffer, 4);
        PadTo(extravalues, 4);
        auto* light = dynamic_cast<Render::RenderLight*>(camera.get());
        if (light)
            ++list.stats.shadows;
        else
            ++list.stats.views;
        extracount = std::int32_t(list.extravalues2.size());
        if (!light || light->lighttype == 1)
        {
            lightgridoffset = std::int32_t(list.clusterstream.size());
            list.clusterstream.insert(list.clusterstream.end(), clusterbuffer.begin(), clusterbuffer.end());
        }
    }

    void VisibilityList::Reset()
    {
        stats.Reset();
        drawstream.clear();
        clusterstream.clear();
        extravalues.clear();
        extravalues2.clear();
        drawcommands.clear();
        for (auto& [camera, list] : cameralists)
            if (list) list->Reset();
        cameralists.clear();
    }

    void VisibilityList::Finalize()
    {
        drawstream.clear();
        extravalues2.clear();
        drawcommands.clear();
        visibleskeletons = std::make_shared<Render::SkeletonSlotSet>();
        for (auto& [camera, list] : cameralists)
        {
            if (!list) continue;
            list->flag = flag;
            list->Build(camera, *this);
            visibleskeletons->slots.insert(list->visibleskeletons.begin(), list->visibleskeletons.end());
        }
        PadTo(drawstream, 4);
    }

    std::shared_ptr<Object> VisibilityList::GetBuffer() const { return buffer; }

    void VisibilityList::ForEachCamera(
        const std::function<void(const std::shared_ptr<Render::RenderCamera>&, const Mat4&)>& visit) const
    {
        for (auto& [camera, list] : cameralists)
            if (camera && list) visit(camera, list->inverseview);
    }

    void VisibilityList::GatherMessages()
    {
        for (auto& [camera, list] : cameralists)
            if (list)
            {
                messages.insert(messages.end(), list->messages.begin(), list->messages.end());
                list->messages.clear();
            }
    }
}
