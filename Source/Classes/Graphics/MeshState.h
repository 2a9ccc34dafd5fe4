// The state of the mesh module: the meshes waiting for the next frame's upload.
#pragma once
#include <memory>
#include <mutex>
#include <set>

namespace Korvelund
{
    class Mesh;
}

namespace Korvelund::Core
{
    class MeshState
    {
    public:
        static MeshState& Get();

        // Each mesh once, held weakly; the frame step submits them and empties the set.
        std::set<std::weak_ptr<Mesh>, std::owner_less<std::weak_ptr<Mesh>>> pendingupload;
        // The renderer's screen quad, kept for the process once made.
        std::shared_ptr<Mesh> screenquad;
        // Registers the drain with the frame step once.
        std::once_flag drain;
    };
}

namespace Korvelund
{
    // Submits every live mesh of the set and empties it (the frame step's mesh drain).
    void SubmitPendingMeshes();
}
