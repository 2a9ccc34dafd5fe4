// Mesh operations that derive data from the geometry or rebuild it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Files/Console.h"
#include "Graphics/Mesh.h"
#include "Graphics/VertexHash.h"
#include "Math/Plane.h"
#include "Math/TransformFunctions.h"
#include "Math/dVec3.h"

namespace Korvelund
{
    namespace
    {
        // Corner k of primitive p, without the per-call checks (the caller checked the lists).
        inline std::uint32_t Corner(const std::vector<std::uint32_t>& indices, std::size_t type, std::size_t p,
                                    std::size_t k)
        {
            // Without an index list the vertices are taken in order: corner 1 of triangle 2 is
            // vertex 2 * 3 + 1 = 7.
            const std::size_t position = p * type + k;
            return indices.empty() ? std::uint32_t(position) : indices[position];
        }

        inline Vec3 FaceNormal(const Vec3& a, const Vec3& b, const Vec3& c) { return Plane(a, b, c).GetNormal(); }

        inline Vec3 Smaller(const Vec3& a, const Vec3& b)
        {
            return Vec3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
        }
        inline Vec3 Larger(const Vec3& a, const Vec3& b)
        {
            return Vec3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
        }

        Vec3 ToVec3(const dVec3& v) { return Vec3(float(v.x), float(v.y), float(v.z)); }
        dVec3 TodVec3(const Vec3& v) { return dVec3(v.x, v.y, v.z); }

        dVec3 NormalizedOrZero(const dVec3& v)
        {
            const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            // A zero vector stays zero instead of becoming NaN through the division, and one whose
            // length is infinite or NaN is passed on unchanged.
            if (l == 0.0 || !std::isfinite(l)) return l == 0.0 ? dVec3() : v;
            return dVec3(v.x / l, v.y / l, v.z / l);
        }
    }

    // Every corner of every primitive names a vertex that exists; else "Index out of range".
    static void CheckCorners(const std::vector<std::uint32_t>& indices, std::size_t vertexcount, std::size_t type)
    {
        if (indices.empty()) return;
        std::uint32_t largest = 0;
        // Only whole primitives are checked, since the loops of the callers stop there as well: 7
        // indices of triangles leave the last one out. The callers run this before their first
        // write, so an error leaves the vertices as they were.
        const std::size_t used = indices.size() / type * type;
        for (std::size_t i = 0; i < used; ++i) largest = std::max(largest, indices[i]);
        if (used != 0 && largest >= vertexcount) RuntimeError("Index out of range");
    }

    // Works in two passes: each primitive adds its face normal to all its corners, then every
    // vertex normal is normalized. A vertex shared by several primitives collects from each of
    // them, while vertices at the same place with different numbers are summed apart and keep a
    // visible edge between them.
    void Mesh::UpdateNormals()
    {
        if (typevalue != MESH_TRIANGLES && typevalue != MESH_QUADS) return;
        const std::size_t type = std::size_t(typevalue);
        CheckCorners(indexlist, vertexlist.size(), type);
        const std::size_t count = std::size_t(CountPrimitives());
        Vertex* v = vertexlist.data();
        for (std::size_t p = 0; p < count; ++p)
        {
            const std::uint32_t a = Corner(indexlist, type, p, 0), b = Corner(indexlist, type, p, 1),
                                c = Corner(indexlist, type, p, 2);
            if (type == 3)
            {
                const Vec3 n = FaceNormal(v[a].position, v[b].position, v[c].position);
                v[a].normal += n;
                v[b].normal += n;
                v[c].normal += n;
            }
            else
            {
                const std::uint32_t d = Corner(indexlist, type, p, 3);
                // The quad's first sub-triangle (p0, p3, p1).
                const Vec3 n = FaceNormal(v[a].position, v[d].position, v[b].position);
                // All four corners take the normal of this one half, so c gets it too although it
                // is no corner of that half; a bend along the diagonal does not show in the
                // result.
                v[a].normal += n;
                v[b].normal += n;
                v[c].normal += n;
                v[d].normal += n;
            }
        }
        bool textured = false;
        for (Vertex& vertex : vertexlist)
        {
            vertex.normal = vertex.normal.Normalize();
            // Tangents are derived from set 0 alone. When all of its coordinates are zero, every
            // primitive would be skipped by UpdateTangents, so the call is spared.
            textured = textured || vertex.texcoords.x != 0.0f || vertex.texcoords.y != 0.0f;
        }
        if (textured) UpdateTangents();
        QueueUpload();
    }

    // Each vertex takes its tangent and bitangent from the lowest-numbered primitive that has a
    // usable texture mapping, and later primitives leave it alone; nothing is averaged. Vertices
    // that no such primitive touches keep what they had, and the answer is true even then.
    bool Mesh::UpdateTangents()
    {
        if (typevalue != MESH_TRIANGLES && typevalue != MESH_QUADS) return false;
        const std::size_t type = std::size_t(typevalue);
        CheckCorners(indexlist, vertexlist.size(), type);
        const std::size_t count = std::size_t(CountPrimitives());
        std::vector<std::uint8_t> done(vertexlist.size(), 0);
        Vertex* v = vertexlist.data();
        for (std::size_t p = 0; p < count; ++p)
        {
            std::uint32_t corner[4];
            bool all = true;
            for (std::size_t k = 0; k < type; ++k)
            {
                corner[k] = Corner(indexlist, type, p, k);
                all = all && done[corner[k]];
            }
            // The first three corners decide for a quad as well; its fourth corner only receives
            // the result.
            const std::uint32_t i0 = corner[0], i1 = corner[1], i2 = corner[2];
            // A repeated vertex makes one of the edges zero and gives no direction, and a
            // primitive whose corners are all done has nothing left to set.
            if (all || i0 == i1 || i0 == i2 || i1 == i2) continue;
            const Vec3 e1 = v[i1].position - v[i0].position, e2 = v[i2].position - v[i0].position;
            const float ds1 = v[i1].texcoords.x - v[i0].texcoords.x, dt1 = v[i1].texcoords.y - v[i0].texcoords.y;
            const float ds2 = v[i2].texcoords.x - v[i0].texcoords.x, dt2 = v[i2].texcoords.y - v[i0].texcoords.y;
            // Twice the signed area of the triangle in texture space; zero means the coordinates
            // lie on a line or a point and define no direction. Only the sign is used further on,
            // because the lengths are normalized away. With coordinate steps (-1, 0) along e1 and
            // (0, 1) along e2, d is -1, so t = -e1, the way x grows, and b = e2.
            const float d = ds1 * dt2 - dt1 * ds2;
            if (d == 0.0f) continue;
            const float s = d > 0.0f ? 1.0f : -1.0f;
            Vec3 t = (e1 * dt2 - e2 * dt1) * s;
            Vec3 b = (e2 * ds1 - e1 * ds2) * s;
            // Leaving before the corners are marked done lets a later primitive still supply them.
            if (t.Length() == 0.0f || b.Length() == 0.0f) continue;
            t = t.Normalize();
            b = b.Normalize();
            for (std::size_t k = 0; k < type; ++k)
            {
                if (done[corner[k]]) continue;
                v[corner[k]].tangent = t;
                v[corner[k]].bitangent = b;
                done[corner[k]] = 1;
            }
        }
        QueueUpload();
        return true;
    }

    // Finds the open borders by counting how often each edge occurs. Edges are compared by vertex
    // number, not by position, so a seam of doubled vertices counts as a border on both its sides.
    void Mesh::UpdateBorderDisplacement()
    {
        if (typevalue != MESH_TRIANGLES && typevalue != MESH_QUADS) return;
        const std::size_t type = std::size_t(typevalue);
        CheckCorners(indexlist, vertexlist.size(), type);
        // Earlier displacement values are overwritten, also on vertices that no primitive uses;
        // those end at 1.
        for (Vertex& vertex : vertexlist) vertex.displacement = 1.0f;
        const std::size_t count = std::size_t(CountPrimitives());
        // Each edge as (smaller index, larger index); an edge listed once is an open border.
        std::vector<std::uint64_t> edges;
        edges.reserve(count * type);
        for (std::size_t p = 0; p < count; ++p)
            for (std::size_t k = 0; k < type; ++k)
            {
                const std::uint32_t a = Corner(indexlist, type, p, k), b = Corner(indexlist, type, p, (k + 1) % type);
                // Ordering the two ends makes both directions of an edge equal: 5 to 2 and 2 to 5
                // both become 2 in the upper half and 5 in the lower.
                edges.push_back(std::uint64_t(std::min(a, b)) << 32 | std::max(a, b));
            }
        // Sorting puts equal edges side by side, so the length of a run, j - i, is the number of
        // times the edge is used. For triangles (0, 1, 2) and (2, 1, 3) only edge 1-2 has a run of
        // two; the other four are borders, and all four vertices end at 0.
        std::sort(edges.begin(), edges.end());
        for (std::size_t i = 0; i < edges.size();)
        {
            std::size_t j = i + 1;
            while (j < edges.size() && edges[j] == edges[i]) ++j;
            if (j - i == 1)
            {
                vertexlist[edges[i] >> 32].displacement = 0.0f;
                vertexlist[edges[i] & 0xFFFFFFFFu].displacement = 0.0f;
            }
            i = j;
        }
        QueueUpload();
    }

    // Stores how many units of length one unit of texture coordinates covers. The uniform form
    // gives every vertex the mean over all edges; the other gives each vertex the mean of the
    // means of the primitives around it.
    void Mesh::UpdateTextureScale(bool uniform)
    {
        if (typevalue != MESH_TRIANGLES && typevalue != MESH_QUADS) return;
        const std::size_t type = std::size_t(typevalue);
        CheckCorners(indexlist, vertexlist.size(), type);
        const std::size_t count = std::size_t(CountPrimitives());
        // Edges whose two ends have the same texture coordinates carry no scale and are skipped.
        auto ratio = [&](std::uint32_t a, std::uint32_t b, float& out) {
            const Vec4 dt = vertexlist[b].texcoords - vertexlist[a].texcoords;
            // Both coordinate sets enter the length, set 1 through z and w. With set 1 at zero, an
            // edge 2 units long that runs from 0 to 0.5 in set 0 gives a ratio of 4.
            const float tl = std::sqrt(dt.x * dt.x + dt.y * dt.y + dt.z * dt.z + dt.w * dt.w);
            if (tl == 0.0f) return false;
            out = (vertexlist[b].position - vertexlist[a].position).Length() / tl;
            return true;
        };
        if (uniform)
        {
            double sum = 0.0;
            std::size_t edges = 0;
            for (std::size_t p = 0; p < count; ++p)
                for (std::size_t k = 0; k < type; ++k)
                {
                    float r;
                    // Starting from the previous corner closes the outline: k = 0 pairs the last
                    // corner with the first. An edge shared by two primitives is counted once for
                    // each. r is set only when the answer is true.
                    if (ratio(Corner(indexlist, type, p, (k + type - 1) % type), Corner(indexlist, type, p, k), r))
                    {
                        sum += r;
                        ++edges;
                    }
                }
            // Without one usable edge the old scales stay, which also avoids dividing by zero.
            if (edges != 0 && !vertexlist.empty())
                for (Vertex& vertex : vertexlist) vertex.texturescale = float(sum / double(edges));
        }
        else
        {
            std::vector<float> sums(vertexlist.size(), 0.0f);
            std::vector<std::uint32_t> counts(vertexlist.size(), 0);
            for (std::size_t p = 0; p < count; ++p)
            {
                float sum = 0.0f;
                std::size_t edges = 0;
                for (std::size_t k = 0; k < type; ++k)
                {
                    float r;
                    if (ratio(Corner(indexlist, type, p, (k + type - 1) % type), Corner(indexlist, type, p, k), r))
                    {
                        sum += r;
                        ++edges;
                    }
                }
                // A primitive without a usable edge is not counted at its corners, so it does not
                // pull their mean toward 0.
                if (edges == 0) continue;
                const float mean = sum / float(edges);
                for (std::size_t k = 0; k < type; ++k)
                {
                    const std::uint32_t c = Corner(indexlist, type, p, k);
                    sums[c] += mean;
                    ++counts[c];
                }
            }
            // A vertex in two primitives with means 2 and 4 gets 3; one that was never counted
            // keeps its scale.
            for (std::size_t i = 0; i < vertexlist.size(); ++i)
                if (counts[i] > 0) vertexlist[i].texturescale = sums[i] / float(counts[i]);
        }
        QueueUpload();
    }

    // Reads the index list in threes whatever the mesh's type is, and a mesh without an index list
    // answers 0. A triangle with sides 3, 4 and 5 contributes 5; together with one whose longest
    // side is 7 the result is 6.
    float Mesh::GetAverageEdgeLength()
    {
        const std::size_t n = indexlist.size() / 3;
        if (n == 0) return 0.0f;
        CheckCorners(indexlist, vertexlist.size(), 3);
        float sum = 0.0f;
        for (std::size_t t = 0; t < n; ++t)
        {
            const Vec3& p0 = vertexlist[indexlist[t * 3]].position;
            const Vec3& p1 = vertexlist[indexlist[t * 3 + 1]].position;
            const Vec3& p2 = vertexlist[indexlist[t * 3 + 2]].position;
            sum += std::max({(p0 - p1).Length(), (p1 - p2).Length(), (p2 - p0).Length()});
        }
        return sum / float(n);
    }

    bool Mesh::IsPrimitiveFlat(std::uint32_t primitive, float tolerance)
    {
        const Vec3 n = GetPrimitiveNormal(int(primitive), 0);
        for (int k = 0; k < int(typevalue); ++k)
        {
            const std::uint32_t v = GetPrimitiveVertex(int(primitive), k);
            CheckVertex(v);
            // Written as a negated >= so that a NaN fails the test too. With unit normals a
            // tolerance of 0.01 allows about 8 degrees between a corner normal and the face. Of a
            // quad, only sub-triangle 0 supplies the face normal.
            if (!(vertexlist[v].normal.Dot(n) >= 1.0f - tolerance)) return false;
        }
        return true;
    }

    void Mesh::Flip()
    {
        const int count = CountPrimitives();
        for (int p = 0; p < count; ++p)
        {
            // Both corners are read before either is written, since the first write replaces one
            // of them. Triangle (0, 1, 2) becomes (2, 1, 0) and quad (0, 1, 2, 3) becomes (2, 1,
            // 0, 3), which reverses the winding.
            const std::uint32_t a = GetPrimitiveVertex(p, 0), c = GetPrimitiveVertex(p, 2);
            SetPrimitiveIndex(p, 0, c);
            SetPrimitiveIndex(p, 2, a);
        }
        for (Vertex& vertex : vertexlist) vertex.normal = -vertex.normal;
        QueueUpload();
    }

    std::shared_ptr<Mesh> Mesh::ConvertPrimitives(MeshPrimitives kind)
    {
        if (typevalue == MESH_QUADS && kind == MESH_TRIANGLES)
        {
            auto mesh = CreateMesh(MESH_TRIANGLES);
            // The vertices go in before the primitives, so the indices name existing vertices when
            // they are added. The numbers carry over unchanged because the whole list is copied.
            mesh->vertexlist = vertexlist;
            const int count = CountPrimitives();
            for (int p = 0; p < count; ++p)
            {
                const std::uint32_t a = GetPrimitiveVertex(p, 0), b = GetPrimitiveVertex(p, 1),
                                    c = GetPrimitiveVertex(p, 2), d = GetPrimitiveVertex(p, 3);
                // The same split as in MeshCollider::Build, and the facing stays that of the quad.
                // AddPrimitive refuses a half with a repeated vertex, so a quad with doubled
                // corners may yield fewer than two triangles and shift the numbers after it.
                mesh->AddPrimitive(a, c, b);
                mesh->AddPrimitive(c, a, d);
            }
            mesh->vertexlist = vertexlist;
            mesh->boundsvalue = boundsvalue;
            mesh->QueueUpload();
            return mesh;
        }
        if (typevalue == MESH_TRIANGLES && kind == MESH_QUADS)
        {
            auto mesh = CreateMesh(MESH_QUADS);
            const int count = CountPrimitives();
            // Only neighbours in the list are paired: 0 with 1, 2 with 3. An odd last triangle is
            // left out, and a pair that cannot form a quad is dropped from the result rather than
            // tried with other partners.
            for (int p = 0; p + 1 < count; p += 2)
            {
                std::uint32_t t0[3], t1[3];
                for (int k = 0; k < 3; ++k)
                {
                    t0[k] = GetPrimitiveVertex(p, k);
                    t1[k] = GetPrimitiveVertex(p + 1, k);
                }
                // A repeated vertex would be counted twice among the shared ones: (1, 1, 2) would
                // seem to share two vertices with a triangle that has only vertex 1 in common with
                // it.
                if (t0[0] == t0[1] || t0[0] == t0[2] || t0[1] == t0[2] || t1[0] == t1[1] || t1[0] == t1[2] ||
                    t1[1] == t1[2])
                    continue;
                std::vector<std::uint32_t> shared, unshared;
                for (std::uint32_t i : t1)
                    (std::find(t0, t0 + 3, i) != t0 + 3 ? shared : unshared).push_back(i);
                // Two shared vertices are one common edge. With three the triangles cover the same
                // corners, and with fewer they do not join along an edge.
                if (shared.size() != 2) continue;
                for (std::uint32_t i : t0)
                    if (std::find(shared.begin(), shared.end(), i) == shared.end()) unshared.push_back(i);
                std::sort(shared.begin(), shared.end());
                std::sort(unshared.begin(), unshared.end());
                // Shared and unshared corners alternate, which makes the common edge a diagonal of
                // the quad. Triangles (0, 1, 2) and (2, 1, 3) share 1 and 2, leave 0 and 3, and
                // give corners 0, 1, 3, 2.
                const std::uint32_t corners[4] = {unshared[0], shared[0], unshared[1], shared[1]};
                // Every quad gets four vertices of its own, so quads share none with each other,
                // and vertices of skipped triangles do not reach the result.
                const std::uint32_t base = std::uint32_t(mesh->vertexlist.size());
                for (std::uint32_t c : corners)
                {
                    CheckVertex(c);
                    mesh->vertexlist.push_back(vertexlist[c]);
                }
                mesh->AddPrimitive(base, base + 1, base + 2, base + 3);
            }
            mesh->UpdateBounds();
            mesh->QueueUpload();
            mesh->boundsvalue = boundsvalue;
            mesh->QueueUpload();
            return mesh;
        }
        return nullptr;
    }

    namespace
    {
        // What the transforming AppendTo forms keep of a vertex besides position and normal.
        void CarryOver(const Vertex& s, const Vec3& tangent, const Vec3& bitangent, Vertex& t)
        {
            // edgenormal and texturescale are not among the copied fields and stay as the target's
            // new vertex was made. The form taking a single Mat4 differs: it starts from a copy of
            // the whole vertex.
            t.tangent = tangent;
            t.bitangent = bitangent;
            t.texcoords = s.texcoords;
            t.boneweights = s.boneweights;
            std::copy(s.boneindices, s.boneindices + 4, t.boneindices);
            t.displacement = s.displacement;
        }

        void CheckTarget(const Mesh& self, const std::shared_ptr<Mesh>& target)
        {
            if (!target) RuntimeError("Mesh polygon vertices do not match.");
            if (target->type != self.type) RuntimeError("Mesh polygon vertices do not match.");
        }
    }

    void Mesh::AddShiftedIndices(Mesh& target, const std::vector<std::uint32_t>& indices, std::uint32_t base) const
    {
        // A point mesh's AddVertex made its primitives already.
        if (typevalue == MESH_POINTS) return;
        // The collider holds its own copy of the old triangles, so it has to go when the index
        // list grows. The callers pass a copy of the source's indices, so a mesh appended to
        // itself does not grow the list being walked here.
        target.ReleaseCollider();
        for (std::uint32_t i : indices) target.indexlist.push_back(base + i);
    }

    void Mesh::Reserve(std::size_t morevertices, std::size_t moreindices)
    {
        // Either reserve may move its array, so references and pointers to vertices or indices
        // must not be kept across this call.
        vertexlist.reserve(vertexlist.size() + morevertices);
        indexlist.reserve(indexlist.size() + moreindices);
    }

    void Mesh::AppendTo(std::shared_ptr<Mesh> target)
    {
        CheckTarget(*this, target);
        // Appending a mesh to itself appends its own old contents once.
        const std::vector<Vertex> source = vertexlist;
        const std::vector<std::uint32_t> sourceindices = indexlist;
        const Aabb sourcebounds = boundsvalue;
        // Must be read before the insert: it is the number the first appended vertex will get.
        // With 100 vertices in the target, source index 3 becomes 103.
        const std::uint32_t base = std::uint32_t(target->vertexlist.size());
        target->vertexlist.insert(target->vertexlist.end(), source.begin(), source.end());
        // The insert above bypasses AddVertex, so a point mesh gets no primitives from it; its
        // indices are added here as for the other types.
        for (std::uint32_t i : sourceindices) target->AddIndex(base + i);
        // An empty target takes the bounds as they are (its own all-zero box holds no vertex).
        if (base == 0)
            target->boundsvalue = sourcebounds;
        else if (!source.empty())
            target->boundsvalue.Merge(sourcebounds);
        target->ReleaseCollider();
        target->QueueUpload();
    }

    void Mesh::AppendTo(std::shared_ptr<Mesh> target, const Mat4& m)
    {
        CheckTarget(*this, target);
        // Copied because the target may be this very mesh, whose list the push_back below would
        // grow and possibly move during the walk.
        const std::vector<Vertex> source = vertexlist;
        const std::vector<std::uint32_t> sourceindices = indexlist;
        const Mat4 identity;
        const std::uint32_t base = std::uint32_t(target->vertexlist.size());
        for (const Vertex& from : source)
        {
            Vertex v = from;
            v.position = TransformPoint(from.position, m, identity);
            v.normal = TransformNormal(from.normal, m, identity);
            v.tangent = TransformNormal(from.tangent, m, identity);
            v.bitangent = TransformNormal(from.bitangent, m, identity);
            target->vertexlist.push_back(v);
            target->GrowBounds(v.position);
        }
        for (std::uint32_t i : sourceindices) target->AddIndex(base + i);
        target->ReleaseCollider();
        target->QueueUpload();
    }

    void Mesh::AppendTo(std::shared_ptr<Mesh> target, const Mat4& from, const Mat4& to)
    {
        // Equal matrices cancel out, so the plain form is used: it copies the vertices exactly,
        // with no rounding and with every field kept.
        if (from == to)
        {
            AppendTo(target);
            return;
        }
        CheckTarget(*this, target);
        const std::vector<Vertex> source = vertexlist;
        const std::vector<std::uint32_t> sourceindices = indexlist;
        const std::uint32_t base = std::uint32_t(target->vertexlist.size());
        // Room grows geometrically: a target that takes many small meshes is not copied each time.
        auto grow = [](auto& list, std::size_t more) {
            // With room for 100, 90 used and 20 more to come, 200 is reserved and not 110, so the
            // next small append fits without another copy.
            if (list.capacity() < list.size() + more) list.reserve(std::max(list.size() + more, 2 * list.capacity()));
        };
        grow(target->vertexlist, source.size());
        grow(target->indexlist, sourceindices.size());
        // TransformPoint and TransformNormal with the inverse made once: the same arithmetic.
        const Mat4 inverse = to.Inverse();
        const Mat4 identity;
        const bool rotatefrom = from != identity, rotateto = to != identity;
        // Uses only the i, j and k axes, so a translation does not affect directions. A matrix
        // equal to the identity is skipped.
        auto normal = [&](const Vec3& n) {
            Vec3 r = n;
            if (rotatefrom)
                r = Vec3(r.x * from.i.x + r.y * from.j.x + r.z * from.k.x, r.x * from.i.y + r.y * from.j.y + r.z * from.k.y,
                         r.x * from.i.z + r.y * from.j.z + r.z * from.k.z);
            if (rotateto)
                r = Vec3(r.x * inverse.i.x + r.y * inverse.j.x + r.z * inverse.k.x,
                         r.x * inverse.i.y + r.y * inverse.j.y + r.z * inverse.k.y,
                         r.x * inverse.i.z + r.y * inverse.j.z + r.z * inverse.k.z);
            const float l = r.Length();
            // A zero vector, such as a tangent that was never set, stays zero instead of turning
            // into NaN.
            if (l != 0.0f) r = Vec3(r.x / l, r.y / l, r.z / l);
            return r;
        };
        // What AddVertex does for each vertex, done once.
        target->ReleaseCollider();
        if (!source.empty()) target->QueueUpload();
        for (const Vertex& s : source)
        {
            // The point goes out of the source's space through from and into the target's through
            // the inverse of to: with pure shifts of 5 and 2 along x, a point at 1 goes to 6 and
            // ends at 4. The empty texture coordinates and the displacement of 1 are placeholders
            // that CarryOver replaces.
            Vertex& t = target->vertexlist.emplace_back(inverse * (from * s.position), normal(s.normal), Vec2(), 1.0f);
            target->GrowBounds(t.position);
            CarryOver(s, normal(s.tangent), normal(s.bitangent), t);
            // emplace_back makes no primitive for a point, so its index is added here.
            // AddShiftedIndices leaves point meshes alone, otherwise each point would be listed
            // twice.
            if (typevalue == MESH_POINTS) target->AddIndex(std::uint32_t(target->vertexlist.size() - 1));
        }
        AddShiftedIndices(*target, sourceindices, base);
    }

    void Mesh::AppendTo(std::shared_ptr<Mesh> target, const dMat4& from, const dMat4& to)
    {
        if (from == to)
        {
            AppendTo(target);
            return;
        }
        CheckTarget(*this, target);
        const std::vector<Vertex> source = vertexlist;
        const std::vector<std::uint32_t> sourceindices = indexlist;
        const std::uint32_t base = std::uint32_t(target->vertexlist.size());
        for (const Vertex& s : source)
        {
            // The arithmetic stays in double until the final position is rounded. With the source
            // at x = 10000000.25 and the target at 10000000, the offset of 0.25 survives, whereas
            // a float near that size has steps of 1.
            const Vec3 position = ToVec3(TransformPoint(TodVec3(s.position), from, to));
            const Vec3 normal = ToVec3(NormalizedOrZero(TransformVector(TodVec3(s.normal), from, to)));
            const std::uint32_t v = target->AddVertex(position, normal, Vec2(), 1.0f);
            // Taken by number after AddVertex, which may move the array; a reference from an
            // earlier round could be stale.
            Vertex& t = target->vertexlist[v];
            CarryOver(s, ToVec3(TransformVector(NormalizedOrZero(TodVec3(s.tangent)), from, to)),
                      ToVec3(TransformVector(NormalizedOrZero(TodVec3(s.bitangent)), from, to)), t);
        }
        AddShiftedIndices(*target, sourceindices, base);
    }

    // When from equals a default dMat4, this ends in the plain copy through the three-argument
    // form.
    void Mesh::AppendTo(std::shared_ptr<Mesh> target, const dMat4& from) { AppendTo(target, from, dMat4()); }

    std::shared_ptr<Mesh> CreatePlaneMesh(float width, float depth, int xsegments, int zsegments, MeshPrimitives type)
    {
        if (xsegments < 1 || zsegments < 1) return nullptr;
        if (type != MESH_TRIANGLES && type != MESH_QUADS) return nullptr;
        // Vertex numbers have 32 bits, so the product is formed in 64: 65535 segments each way
        // need 65536 * 65536 = 4294967296 vertices, one more than the limit, and give null.
        if ((std::uint64_t(xsegments) + 1) * (std::uint64_t(zsegments) + 1) > std::numeric_limits<std::uint32_t>::max())
            return nullptr;
        auto mesh = CreateMesh(type);
        const std::uint32_t w = std::uint32_t(xsegments);
        // Vertices are added row by row, so the one at row i and column j has number i * (w + 1) +
        // j. The index arithmetic below relies on this order and on the mesh being empty at the
        // start.
        for (int i = 0; i <= zsegments; ++i)
            for (int j = 0; j <= xsegments; ++j)
            {
                const float u = float(j) / float(xsegments), v = float(i) / float(zsegments);
                // An axis with a single segment has no inner vertices, and treating its ends as
                // borders would set the whole plane to 0. A grid of 4 by 1 therefore has borders
                // only at j = 0 and j = 4, and one of 1 by 1 has none.
                const bool border = (xsegments >= 2 && (j == 0 || j == xsegments)) ||
                                    (zsegments >= 2 && (i == 0 || i == zsegments));
                const std::uint32_t t = mesh->AddVertex(Vec3((u - 0.5f) * width, 0.0f, (v - 0.5f) * depth),
                                                        Vec3(0.0f, 1.0f, 0.0f), Vec2(u, v), border ? 0.0f : 1.0f);
                // A cell is made when its last corner arrives; the first row and column have no
                // neighbours behind them yet.
                if (i == 0 || j == 0) continue;
                if (type == MESH_QUADS)
                    mesh->AddPrimitive(t, t - 1, t - w - 2, t - w - 1);
                else
                {
                    // With two segments across, the vertex at row 1, column 1 is t = 4, its left
                    // neighbour 3, and those a row back 0 and 1. That gives triangles (3, 4, 0)
                    // and (0, 4, 1), or the quad (4, 3, 0, 1); with positive width and depth all
                    // of them face up, like the vertex normals.
                    mesh->AddPrimitive(t - 1, t, t - w - 2);
                    mesh->AddPrimitive(t - w - 2, t, t - w - 1);
                }
            }
        mesh->UpdateBounds();
        // Needs the finished primitives and texture coordinates. For positive width and depth the
        // tangent comes out along +X and the bitangent along +Z.
        mesh->UpdateTangents();
        return mesh;
    }

    bool Mesh::NormalsDiffer(int a, int b, float threshold)
    {
        // A negative number turns into a huge unsigned one, so the same check refuses it: -1
        // becomes 4294967295.
        CheckVertex(std::uint32_t(a));
        CheckVertex(std::uint32_t(b));
        const Vec3& na = vertexlist[std::size_t(a)].normal;
        const Vec3& nb = vertexlist[std::size_t(b)].normal;
        const bool za = na == Vec3(), zb = nb == Vec3();
        // Two zero normals count as alike, and a zero one against a set one as different; the dot
        // product alone could not tell these cases apart.
        if (za && zb) return false;
        if (za != zb) return true;
        // The absolute value makes opposite directions count as alike: at threshold 0.01 a dot
        // product of 0.98 differs and one of -1 does not.
        return std::fabs(na.Dot(nb)) < 1.0f - threshold;
    }

    bool Mesh::IsPrimitiveCurved(std::uint32_t primitive, float tolerance)
    {
        if (typevalue != MESH_TRIANGLES && typevalue != MESH_QUADS) return false;
        const Vec3 n0 = GetPrimitiveNormal(int(primitive), 0);
        if (typevalue == MESH_QUADS)
        {
            const Vec3 n1 = GetPrimitiveNormal(int(primitive), 1);
            // The first comparison keeps equal halves from counting as bent when rounding leaves
            // their dot product at or just below the limit, for instance at tolerance 0.
            if (n0 != n1 && n0.Dot(n1) <= 1.0f - tolerance) return true;
        }
        for (int k = 0; k < int(typevalue); ++k)
        {
            const std::uint32_t v = GetPrimitiveVertex(int(primitive), k);
            CheckVertex(v);
            // The limit itself counts as curved here and as flat in IsPrimitiveFlat, so a dot
            // product of exactly 1 - tolerance satisfies both tests; neither is the plain negation
            // of the other.
            if (vertexlist[v].normal.Dot(n0) <= 1.0f - tolerance) return true;
        }
        return false;
    }

    // Looks for a curved primitive around the vertex, including primitives that use a double of
    // it, as at a texture seam. It walks the whole mesh until one is found, so calling it for
    // every vertex costs vertices times primitives.
    bool Mesh::IsVertexOnCurvedPrimitive(int vertex, float tolerance)
    {
        CheckVertex(std::uint32_t(vertex));
        const Vertex& self = vertexlist[std::size_t(vertex)];
        const int count = CountPrimitives();
        for (int p = 0; p < count; ++p)
        {
            bool touches = false;
            for (int k = 0; k < int(typevalue) && !touches; ++k)
            {
                const std::uint32_t v = GetPrimitiveVertex(p, k);
                if (v == std::uint32_t(vertex))
                    touches = true;
                else if (v < vertexlist.size())
                {
                    const Vec3 d = vertexlist[v].position - self.position;
                    // One tolerance serves two measures: at 0.01 the positions may lie 0.01 apart,
                    // compared as squares to spare the root, and the normals must have a dot
                    // product of at least 0.99.
                    touches = d.Dot(d) <= tolerance * tolerance && vertexlist[v].normal.Dot(self.normal) >= 1.0f - tolerance;
                }
            }
            if (touches && IsPrimitiveCurved(std::uint32_t(p), tolerance)) return true;
        }
        return false;
    }

    bool Mesh::IsPrimitivePlanar(std::uint32_t primitive)
    {
        if (typevalue != MESH_TRIANGLES && typevalue != MESH_QUADS) return false;
        const Vec3 n = GetPrimitiveNormal(int(primitive), 0);
        // The limits here are fixed, not passed in: with unit normals 0.99 lets the two halves of
        // a quad bend by about 8 degrees.
        if (typevalue == MESH_QUADS && n.Dot(GetPrimitiveNormal(int(primitive), 1)) < 0.99f) return false;
        for (int k = 0; k < int(typevalue); ++k)
        {
            const std::uint32_t v = GetPrimitiveVertex(int(primitive), k);
            CheckVertex(v);
            const Vertex& vertex = vertexlist[v];
            // An edgenormal shorter than 0.01 is treated as not set, and the ordinary normal
            // stands in. The choice is made per corner, so one primitive can mix both kinds.
            const Vec3& corner = vertex.edgenormal.Length() >= 0.01f ? vertex.edgenormal : vertex.normal;
            if (!(corner.Dot(n) >= 0.99f)) return false;
        }
        return true;
    }
}
