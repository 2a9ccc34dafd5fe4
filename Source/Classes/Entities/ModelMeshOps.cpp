// Mesh operations over a whole model: winding, normals, tangents, transforms, primitive
// conversion, mesh colliders, and the displacement directions and edge flags that keep
// displaced surfaces closed along hard and shared edges.
#include <cmath>
#include <map>
#include <set>

#include "Entities/Model.h"
#include "Graphics/Lod.h"
#include "Graphics/Mesh.h"

namespace Korvelund
{
    namespace
    {
        // Calls f on copies of the mesh lists, so f may change a LOD's list while this runs. Null
        // LODs and null meshes are skipped. The set lives for one call: a mesh shared with a child
        // model is visited again in that child's own pass.
        template <class F> void ForEachMesh(const std::vector<std::shared_ptr<Lod>>& lods, F&& f)
        {
            // A mesh held by two LODs is processed once.
            std::set<Mesh*> seen;
            for (const auto& lod : lods)
                if (lod)
                    for (const auto& m : std::vector<std::shared_ptr<Mesh>>(lod->meshes))
                        if (m && seen.insert(m.get()).second) f(*m);
        }

        // Visits direct children only; deeper levels are reached because the called method
        // recurses itself. A child that is not a model is skipped together with everything below
        // it.
        template <class F> void ForEachChildModel(Entity& e, F&& f)
        {
            for (const auto& kid : std::vector<std::shared_ptr<Entity>>(e.kids))
                if (auto m = std::dynamic_pointer_cast<Model>(kid)) f(*m);
        }

        // An empty list stands for 15 on every primitive.
        std::uint8_t FlagsOf(Mesh& m, std::uint32_t p) { return m.GetEdgeFlags().empty() ? 15 : m.GetPrimitiveEdgeFlags(p); }

        // Filters out points and lines, which have no faces to displace.
        bool Surface(const Mesh& m) { return m.type == MESH_TRIANGLES || m.type == MESH_QUADS; }

        // The edge-flag bit of the edge at place p of its primitive.
        std::uint8_t EdgeBit(const Mesh& m, std::uint32_t p)
        {
            static constexpr std::uint8_t triangle[3] = {4, 1, 2};
            // Opposite edges of a quad share one value, 5 being 1 + 4 and 10 being 2 + 8, so
            // marking one edge marks the opposite one too. For triangles each edge has a bit of
            // its own: edge 7 is at place 1 and gives 1.
            static constexpr std::uint8_t quad[4] = {5, 10, 5, 10};
            return m.type == MESH_TRIANGLES ? triangle[p % 3] : quad[p % 4];
        }

        // The normal test of two vertices, possibly of different meshes.
        bool Differ(const Vec3& na, const Vec3& nb, float threshold)
        {
            // A zero normal differs from any other normal but not from another zero one.
            const bool za = na == Vec3(), zb = nb == Vec3();
            if (za && zb) return false;
            if (za != zb) return true;
            // The sign is ignored, so opposite normals count as equal. With a threshold of 0.1,
            // unit normals differ once the angle between their lines exceeds about 26 degrees.
            return std::fabs(na.Dot(nb)) < 1.0f - threshold;
        }

        // One edge of one mesh, without ownership: it is usable only while the mesh lives and its
        // vertices and indices keep their places. The edge number is primitive times corners per
        // primitive plus the place in it, so a division by the mesh type gives the primitive back.
        struct EdgeRef
        {
            Mesh* mesh;
            std::uint32_t edge;
            std::uint32_t v0, v1;
        };

        // Every edge of the LOD's triangle and quad meshes.
        std::vector<EdgeRef> LodEdges(const std::vector<Mesh*>& meshes)
        {
            std::vector<EdgeRef> out;
            for (Mesh* m : meshes)
            {
                const std::uint32_t n = m->CountEdges();
                for (std::uint32_t e = 0; e < n; ++e) out.push_back({m, e, m->GetEdgeVertex(e, 0), m->GetEdgeVertex(e, 1)});
            }
            return out;
        }

        // Compares the ends in both directions, because neighbouring faces usually run along a
        // shared edge in opposite senses. The comparison is strict, so a tolerance of 0 matches
        // nothing. An edge matches itself for any positive tolerance, which is why callers skip
        // it.
        bool Matches(const EdgeRef& a, const EdgeRef& b, float t)
        {
            const Vec3& as = a.mesh->vertices[a.v0].position;
            const Vec3& ae = a.mesh->vertices[a.v1].position;
            const Vec3& bs = b.mesh->vertices[b.v0].position;
            const Vec3& be = b.mesh->vertices[b.v1].position;
            return ((as - bs).Length() < t && (ae - be).Length() < t) || ((as - be).Length() < t && (ae - bs).Length() < t);
        }

        // A zero vector means that no direction has been given; Set and the passes below depend on
        // this.
        const Vec3& Direction(const Mesh* m, std::uint32_t v) { return m->vertices[v].edgenormal; }
        bool Set(const Mesh* m, std::uint32_t v) { return Direction(m, v) != Vec3(); }

        // Whether an edge lies along a matching edge whose corners' normals differ from its own.
        bool CreasedAcross(const EdgeRef& e, const std::vector<EdgeRef>& all, float t, float s)
        {
            // Scans the full edge list for each edge asked about, so the work grows with the
            // square of the LOD's edge count.
            const Vec3& ps = e.mesh->vertices[e.v0].position;
            for (const EdgeRef& f : all)
            {
                // Skips the edge itself and the others of its primitive. For triangles, edges 3 to
                // 5 all divide to primitive 1.
                if (f.mesh == e.mesh && f.edge / std::uint32_t(e.mesh->type) == e.edge / std::uint32_t(e.mesh->type)) continue;
                if (!Matches(e, f, t)) continue;
                // Finds out which end of f lies at the start of e, so that normals are compared at
                // the same corner and not across the edge.
                const bool straight = (ps - f.mesh->vertices[f.v0].position).Length() < t;
                const std::uint32_t fs = straight ? f.v0 : f.v1, fe = straight ? f.v1 : f.v0;
                if (Differ(e.mesh->vertices[e.v0].normal, f.mesh->vertices[fs].normal, s) ||
                    Differ(e.mesh->vertices[e.v1].normal, f.mesh->vertices[fe].normal, s))
                    return true;
            }
            return false;
        }

        // The nearer end of f to w (the first on a tie) with its distance.
        std::pair<std::uint32_t, float> NearerEnd(const EdgeRef& f, const Vec3& w)
        {
            const float d0 = (f.mesh->vertices[f.v0].position - w).Length();
            const float d1 = (f.mesh->vertices[f.v1].position - w).Length();
            return d1 < d0 ? std::pair{f.v1, d1} : std::pair{f.v0, d0};
        }

        // Expects the hard edges to be marked already: their vertices carry a direction and the
        // others are zero. The passes then depend on their order, because each reads the
        // directions left by the one before. The third judges flatness, so it has to come after
        // the directions are final.
        void UpdateLodDisplacement(const std::vector<Mesh*>& meshes, float t, float s)
        {
            const std::vector<EdgeRef> all = LodEdges(meshes);
            const float radius = 10.0f * t;

            // Hard corners next to smooth neighbours: the direction is bent into the
            // neighbour's face plane.
            for (const EdgeRef& e : all)
                for (std::uint32_t end = 0; end < 2; ++end)
                {
                    const std::uint32_t w = end == 0 ? e.v0 : e.v1;
                    // Only vertices that already have a direction are bent. A vertex belongs to
                    // several edges and may be bent more than once, each time starting from its
                    // current direction.
                    if (!Set(e.mesh, w)) continue;
                    const Vec3 pw = e.mesh->vertices[w].position;
                    float best = radius;
                    const Mesh* om = nullptr;
                    std::uint32_t mv = 0;
                    Vec3 n;
                    for (const EdgeRef& f : all)
                    {
                        if (f.mesh == e.mesh && f.edge == e.edge) continue;
                        // The neighbour has to be smooth at both ends; one with directions of its
                        // own is not used as a plane.
                        if (Set(f.mesh, f.v0) || Set(f.mesh, f.v1) || !Matches(e, f, t)) continue;
                        auto [m, d] = NearerEnd(f, pw);
                        // A vertex is not its own neighbour. An equal distance passes the test, so
                        // among equally near candidates the last in the list wins.
                        if ((f.mesh == e.mesh && m == w) || d > t || d > best) continue;
                        best = d;
                        om = f.mesh;
                        mv = m;
                        n = f.mesh->GetPrimitiveNormal(int(f.edge / std::uint32_t(f.mesh->type)), 0);
                    }
                    // Without a neighbour, or with a face that has no normal, there is no plane to
                    // bend into, and a zero normal would make the division below fail.
                    if (!om || n == Vec3()) continue;
                    const Vec3 q = pw + Direction(e.mesh, w);
                    const Vec3 pm = om->vertices[mv].position;
                    // Drops the tip of the direction onto the neighbour's plane; dividing by
                    // n.Dot(n) makes this work for a normal of any length. With n = (0, 1, 0),
                    // both points equal and direction (0.6, 0.8, 0), the result is (0.6, 0, 0),
                    // stored as (1, 0, 0).
                    const Vec3 hit = q - n * ((q - pm).Dot(n) / n.Dot(n));
                    const Vec3 dir = hit - pw;
                    // A direction square to the plane projects to nothing and is kept, since a
                    // zero would mark the vertex as having none.
                    if (dir != Vec3()) e.mesh->SetVertexEdgeNormal(w, dir.Normalize());
                }

            // Smooth corners next to hard edges take the hard side's direction.
            std::map<Mesh*, std::vector<Vec3>> stored;
            // Results are held back until all edges are done. Written at once, they would pass the
            // Set tests of later edges, and the outcome would depend on the edge order.
            for (Mesh* m : meshes) stored[m].assign(m->vertices.size(), Vec3());
            for (const EdgeRef& e : all)
            {
                const std::uint32_t type = std::uint32_t(e.mesh->type);
                std::uint8_t c = 0;
                for (std::uint32_t end = 0; end < 2; ++end)
                {
                    const std::uint32_t w = end == 0 ? e.v0 : e.v1;
                    if (Set(e.mesh, w)) continue;
                    const Vec3 pw = e.mesh->vertices[w].position;
                    float best = radius;
                    for (const EdgeRef& f : all)
                    {
                        if (f.mesh == e.mesh && f.edge == e.edge) continue;
                        if (!Set(f.mesh, f.v0) || !Set(f.mesh, f.v1) || !Matches(e, f, t)) continue;
                        // Having directions at both ends is not enough: the normals must also
                        // differ along the neighbouring edge itself.
                        if (!f.mesh->NormalsDiffer(int(f.v0), int(f.v1), s)) continue;
                        auto [m, d] = NearerEnd(f, pw);
                        if ((f.mesh == e.mesh && m == w) || d > t || d > best) continue;
                        best = d;
                        // The search distance starts afresh for each edge, so when several edges
                        // at this vertex find a neighbour, the last one decides.
                        stored[e.mesh][w] = Direction(f.mesh, m);
                        c = EdgeBit(*e.mesh, e.edge % type);
                    }
                }
                if (c != 0)
                {
                    // Adds the edge's bit and keeps those already set. Triangle edge 7 belongs to
                    // primitive 2 and adds 1 to it.
                    const std::uint32_t p = e.edge / type;
                    e.mesh->SetPrimitiveEdgeFlags(p, std::uint8_t(FlagsOf(*e.mesh, p) | c));
                }
            }
            for (Mesh* m : meshes)
            {
                const auto& list = stored[m];
                for (std::uint32_t v = 0; v < m->vertices.size(); ++v)
                    if (!Set(m, v) && list[v] != Vec3()) m->SetVertexEdgeNormal(v, list[v]);
            }

            // Primitives whose directions all lie (nearly) in their plane.
            for (Mesh* m : meshes)
            {
                const int type = int(m->type);
                const int count = m->CountPrimitives();
                for (int p = 0; p < count; ++p)
                {
                    const Vec3 n = m->GetPrimitiveNormal(p, 0);
                    bool flat = true;
                    // Stops at the first direction that leaves the plane. A missing direction is
                    // zero and gives 0, so for a positive s a primitive without any directions
                    // counts as flat.
                    for (int k = 0; k < type && flat; ++k)
                        flat = std::fabs(Direction(m, m->GetPrimitiveVertex(p, k)).Dot(n)) < s;
                    if (flat) m->SetPrimitiveEdgeFlags(std::uint32_t(p), std::uint8_t(FlagsOf(*m, std::uint32_t(p)) | 16));
                }
                // Queued once per mesh, after the last change to its directions and flags.
                m->QueueUpload();
            }
        }
    }

    void Model::FlipNormals(bool recursive)
    {
        ForEachMesh(lods, [](Mesh& m) { m.Flip(); });
        if (recursive) ForEachChildModel(*this, [](Model& m) { m.FlipNormals(true); });
    }

    void Model::UpdateNormals(bool recursive)
    {
        ForEachMesh(lods, [](Mesh& m) {
            m.UpdateNormals();
            m.QueueUpload();
        });
        if (recursive) ForEachChildModel(*this, [](Model& m) { m.UpdateNormals(true); });
    }

    void Model::UpdateTangents(bool recursive)
    {
        ForEachMesh(lods, [](Mesh& m) {
            m.UpdateTangents();
            m.QueueUpload();
        });
        if (recursive) ForEachChildModel(*this, [](Model& m) { m.UpdateTangents(true); });
    }

    void Model::TranslateMeshes(float x, float y, float z)
    {
        ForEachMesh(lods, [=](Mesh& m) { m.Translate(x, y, z); });
        // Bounds are refreshed before the octree is updated, here and in the two methods below.
        // The recursive flag is left out because only this model's own vertices move.
        UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL);
        UpdateOctree(false);
    }

    void Model::RotateMeshes(float x, float y, float z)
    {
        ForEachMesh(lods, [=](Mesh& m) { m.Rotate(x, y, z); });
        UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL);
        UpdateOctree(false);
    }

    void Model::ScaleMeshes(float x, float y, float z)
    {
        ForEachMesh(lods, [=](Mesh& m) { m.Scale(x, y, z); });
        UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL);
        UpdateOctree(false);
    }

    void Model::ConvertPrimitives(int kind, bool recursive)
    {
        // The results are collected first because Clear comes before the meshes are added again;
        // the shared pointers held here keep them alive meanwhile. A mesh whose conversion yields
        // null is dropped, and one held by two LODs is handled once for each.
        std::vector<std::vector<std::shared_ptr<Mesh>>> kept(lods.size());
        for (std::size_t i = 0; i < lods.size(); ++i)
            for (const auto& m : lods[i]->meshes)
            {
                if (!m) continue;
                // A mesh of the kind already stays as it is.
                if (int(m->type) == kind) kept[i].push_back(m);
                else if (auto r = m->ConvertPrimitives(MeshPrimitives(kind))) kept[i].push_back(r);
            }
        Clear();
        for (std::size_t i = 0; i < kept.size(); ++i)
            for (const auto& r : kept[i]) AddMesh(r, int(i));
        if (recursive) ForEachChildModel(*this, [kind](Model& m) { m.ConvertPrimitives(kind, true); });
    }

    void Model::BuildMeshColliders()
    {
        // Only LOD 0 gets colliders, and a mesh that has one already keeps it. The children are
        // always included, with no parameter to leave them out.
        if (!lods.empty())
            for (const auto& m : std::vector<std::shared_ptr<Mesh>>(lods[0]->meshes))
                if (m && !m->GetCollider()) m->BuildCollider();
        ForEachChildModel(*this, [](Model& m) { m.BuildMeshColliders(); });
    }

    void Model::ResetDisplacementNormals(bool recursive)
    {
        ForEachMesh(lods, [](Mesh& m) {
            if (!Surface(m)) return;
            const int count = m.CountPrimitives();
            // 15 is also what FlagsOf reports for a mesh without a flag list, so this brings the
            // primitives back to that default.
            for (int p = 0; p < count; ++p) m.SetPrimitiveEdgeFlags(std::uint32_t(p), 15);
            for (std::uint32_t v = 0; v < m.vertices.size(); ++v) m.SetVertexEdgeNormal(v, Vec3());
        });
        if (recursive) ForEachChildModel(*this, [](Model& m) { m.ResetDisplacementNormals(true); });
    }

    void Model::UpdateDisplacementNormals(float t, float s, bool recursive)
    {
        // Directions left from an earlier run would be taken for hard edges, so they are cleared
        // first. The flags need no clearing, as each primitive's value is overwritten below.
        ForEachMesh(lods, [](Mesh& m) {
            if (!Surface(m)) return;
            for (std::uint32_t v = 0; v < m.vertices.size(); ++v) m.SetVertexEdgeNormal(v, Vec3());
        });
        // Each LOD is treated by itself; edges are matched across its meshes but not with those of
        // another LOD.
        for (const auto& lod : lods)
        {
            std::vector<Mesh*> meshes;
            for (const auto& m : lod->meshes)
                if (m && Surface(*m)) meshes.push_back(m.get());
            const std::vector<EdgeRef> all = LodEdges(meshes);
            // Hard edges: the corner normals differ along the edge, or differ from those of a
            // primitive that meets it there.
            for (Mesh* m : meshes)
            {
                const std::uint32_t type = std::uint32_t(m->type);
                const int count = m->CountPrimitives();
                for (int p = 0; p < count; ++p)
                {
                    // Starts from nothing, so a primitive without hard edges ends up with 0 here
                    // and not with the default 15.
                    std::uint8_t flags = 0;
                    for (std::uint32_t k = 0; k < type; ++k)
                    {
                        const std::uint32_t e = std::uint32_t(p) * type + k;
                        const EdgeRef ref{m, e, m->GetEdgeVertex(e, 0), m->GetEdgeVertex(e, 1)};
                        // The vertex test comes first because it is cheap; the scan over all edges
                        // runs only when it finds no difference.
                        if (!m->NormalsDiffer(int(ref.v0), int(ref.v1), s) && !CreasedAcross(ref, all, t, s)) continue;
                        // The starting direction is the vertex's own normal, which the later
                        // passes may bend. A zero normal leaves the vertex without a direction.
                        m->SetVertexEdgeNormal(ref.v0, m->vertices[ref.v0].normal);
                        m->SetVertexEdgeNormal(ref.v1, m->vertices[ref.v1].normal);
                        flags |= EdgeBit(*m, k);
                    }
                    m->SetPrimitiveEdgeFlags(std::uint32_t(p), flags);
                }
            }
            // Runs after all meshes of the LOD are marked, since it looks for neighbours across
            // them.
            UpdateLodDisplacement(meshes, t, s);
        }
        if (recursive) ForEachChildModel(*this, [t, s](Model& m) { m.UpdateDisplacementNormals(t, s, true); });
    }

    bool Model::EdgesMatch(Mesh& a, std::uint32_t edgea, Mesh& b, std::uint32_t edgeb, float tolerance)
    {
        // Edge numbers beyond either mesh give false instead of reading vertices that do not
        // exist.
        if (edgea >= a.CountEdges() || edgeb >= b.CountEdges()) return false;
        return Matches({&a, edgea, a.GetEdgeVertex(edgea, 0), a.GetEdgeVertex(edgea, 1)},
                       {&b, edgeb, b.GetEdgeVertex(edgeb, 0), b.GetEdgeVertex(edgeb, 1)}, tolerance);
    }
}
