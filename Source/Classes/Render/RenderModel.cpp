/*
 * Holds an entity's meshes by level of detail and queues each change of the list to a culling
 * twin. The constructor makes the twin, SetWorld sees to the record range, and the level methods
 * change lods first, then queue the same change; without a twin only lods changes.
 */
#include "Render/RenderModel.h"

#include "Render/CullingModelLink.h"
#include "Render/CullingNodeLink.h"
#include "Render/RenderMesh.h"

namespace Korvelund::Render
{
    std::function<std::shared_ptr<CullingNodeLink>()>& CullingModelLink::Maker()
    {
        static std::function<std::shared_ptr<CullingNodeLink>()> maker;
        return maker;
    }

    RenderModel::RenderModel()
    {
        // The base constructor may have made a plain node twin. It is dropped here, so a maker
        // that yields no model twin leaves the node with none.
        cullingNode.reset();
        if (auto& maker = CullingModelLink::Maker())
        {
            auto twin = maker();
            if (auto model = std::dynamic_pointer_cast<CullingModelLink>(twin))
            {
                cullingNode = std::move(twin);
                cullingModel = std::move(model);
            }
        }
        renderable = true;
    }

    RenderModel::~RenderModel() { lods.clear(); }

    void RenderModel::SetWorld(std::shared_ptr<RenderWorld> value)
    {
        // The base SetWorld copies the index to the twin and writes the first record, so the range
        // has to exist by then.
        if (value && !idHandle) AllocateRecord();
        RenderNode::SetWorld(std::move(value));
    }

    void RenderModel::SetLodDistance(const Vec3& distances)
    {
        if (!cullingModel) return;
        QueueCulling([twin = cullingModel, distances] { twin->SetLodDistance(distances); });
    }

    void RenderModel::AddMesh(std::shared_ptr<RenderMesh> mesh, std::int32_t level)
    {
        if (level < 0) return;
        if (std::size_t(level) >= lods.size()) lods.resize(std::size_t(level) + 1);
        lods[std::size_t(level)].push_back(mesh);
        if (!cullingModel) return;
        QueueCulling([twin = cullingModel, surface = mesh ? mesh->cullingsurface : nullptr, level] {
            twin->AddSurface(surface, level);
        });
    }

    void RenderModel::Clear()
    {
        lods.clear();
        lods.resize(1);
        if (!cullingModel) return;
        QueueCulling([twin = cullingModel] { twin->Clear(); });
    }

    void RenderModel::ClearLod(std::int32_t level)
    {
        if (level < 0 || std::size_t(level) >= lods.size()) return;
        lods[std::size_t(level)].clear();
        if (!cullingModel) return;
        QueueCulling([twin = cullingModel, level] { twin->ClearLod(level); });
    }
}
