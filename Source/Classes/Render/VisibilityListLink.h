// What the rendering thread needs of the culling side (Culling::VisibilityList,
// Culling::CullingBuffer and Culling::CullingThreadManager implement these; the culling layer
// sits above this one): a culled list to finalise, count, read and hand on; the per-frame
// hand-over to the culling thread; the size command of a culling buffer.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Core/Object.h"
#include "Math/Mat4.h"
#include "Render/RenderStats.h"
#include "Render/SkeletonSlotSet.h"

namespace Korvelund::Render
{
    class CullingWorldLink;
    class RenderCamera;

    // One culling pass's result. Owned by the culling thread until queued, by the rendering
    // thread once taken.
    class VisibilityListLink : public Object
    {
    public:
        // Rendering thread, once, when the list is taken: the draw data of every camera list
        // and the union of the visible skeletons.
        virtual void Finalize() = 0;
        // The culling record of the draw buffer the pass culled for (compare by address).
        virtual std::shared_ptr<Object> GetBuffer() const = 0;
        virtual const RenderStats& GetStats() const = 0;
        // Every culled camera or shadow view with the inverse view of its pass, in list order.
        virtual void ForEachCamera(const std::function<void(const std::shared_ptr<RenderCamera>& camera,
                                                            const Mat4& inverseview)>& visit) const = 0;
        // Culled cameras and shadow views.
        virtual std::size_t CountCameras() const = 0;
        // The finalised draw data, for the upload and the draw pass.
        virtual std::span<const std::uint16_t> GetDrawStream() const = 0;
        virtual std::span<const std::int32_t> GetClusterStream() const = 0;
        virtual std::span<const std::uint32_t> GetDrawCommands() const = 0;   // 11 values per command

        // Frames the rendering thread drew with the list.
        std::int32_t drawcount = 0;
        // The skeletons the pass saw (made anew by Finalize; null before it).
        std::shared_ptr<SkeletonSlotSet> visibleskeletons;
        // "Error: " lines of the pass and its finalising; the rendering thread passes them on.
        std::vector<std::string> messages;
    };

    // The culling thread manager's hand-over commands (queued by the rendering thread; they run
    // on the culling thread).
    class CullingPassLink
    {
    public:
        virtual ~CullingPassLink() = default;
        virtual void SetFrame(std::uint64_t frame) = 0;
        // The world and buffer to cull (null: none; a buffer that is no culling buffer counts as none).
        virtual void SetFrame(std::uint64_t frame, std::shared_ptr<CullingWorldLink> world,
                              std::shared_ptr<Object> buffer) = 0;
    };

    // A culling buffer's size command (queued by its render target; runs on the culling thread).
    class CullingBufferLink : public Object
    {
    public:
        virtual void SetSize(int width, int height) = 0;
    };
}
