// The primitive builders. Vertex, primitive and flag order are fixed: saved files and other
// code rely on them.
#include <cmath>

#include "Entities/Model.h"
#include "Graphics/BoxMesh.h"
#include "Graphics/Mesh.h"
#include "Physics/Collider.h"
#include "Physics/CollisionTypes.h"

namespace Korvelund
{
    namespace
    {
        constexpr float TwoPi = 6.2831855f;

        // The mesh's box becomes the model's, the model is placed, collider and pick mode set.
        void Finish(Model& model, Mesh& mesh, std::shared_ptr<Collider> collider)
        {
            // The box is copied as it stands, so a builder that fills its mesh by hand has to call
            // the mesh's UpdateBounds before it gets here; otherwise the model would take over an
            // outdated box.
            model.localbounds = mesh.GetBounds();
            model.bounds = mesh.GetBounds();
            model.UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE);
            // The plane passes null here and keeps whatever collider and pick mode CreateModel
            // gave it.
            if (collider)
            {
                model.SetCollider(std::move(collider));
                model.SetPickMode(PICK_COLLIDER, false);
            }
        }

        // A cap ring of the cylinder or cone: ring 0 carries weight 0 and its outward direction.
        void CapRing(Mesh& mesh, int n, float ring, float y, float ny, bool first)
        {
            const float step = 1.0f / float(n);
            // The loop runs to n inclusive, so a ring has n + 1 vertices and the last one lies on
            // the first. The callers step back to the previous ring by un + 1 and depend on that
            // count.
            for (int j = 0; j <= n; ++j)
            {
                // With n = 4 the step is 0.25, so j = 1 stands at a quarter turn and j = 4 at a
                // full one.
                const float a = float(j) * step * TwoPi;
                const float x = ring * std::cos(a), z = ring * std::sin(a);
                // The texture coordinates are the plain position moved by half a unit, not scaled
                // by the radius: a ring of 0.5 spans 0 to 1, a ring of 2 spans -1.5 to 2.5.
                const std::uint32_t v = mesh.AddVertex(x, y, z, 0.0f, ny, 0.0f, x + 0.5f, z + 0.5f, first ? 0.0f : 1.0f);
                if (first)
                {
                    Vec3 d(x, 0.0f, z);
                    const float l = d.Length();
                    // A ring of zero radius has no outward direction; the test stores a zero
                    // vector instead of dividing by zero.
                    mesh.SetVertexEdgeNormal(v, l > 0.0f ? d / l : Vec3(0.0f));
                }
            }
        }
    }

    std::shared_ptr<Model> CreateBox(const std::shared_ptr<World>& world, float width, float height, float depth,
                                     int xsegments, int ysegments, int zsegments, MeshPrimitives kind)
    {
        // Points and lines cannot hold the faces: no model rather than a half-built one.
        auto mesh = CreateBoxMesh(width, height, depth, xsegments, ysegments, zsegments, kind);
        if (!mesh) return nullptr;
        auto model = CreateModel(world);
        model->AddMesh(mesh, 0);
        // The collider gets the same three sizes as the mesh and zero for the remaining arguments;
        // the segment counts do not affect it.
        Finish(*model, *mesh, CreateBoxCollider(width, height, depth, 0, 0, 0, 0, 0, 0));
        return model;
    }

    std::shared_ptr<Model> CreateBox(const std::shared_ptr<World>& world, float size)
    {
        return CreateBox(world, size, size, size, 1, 1, 1, MESH_TRIANGLES);
    }

    std::shared_ptr<Model> CreatePlane(const std::shared_ptr<World>& world, float width, float depth, int xsegments,
                                       int zsegments, MeshPrimitives kind)
    {
        // Checked before anything is created, because both counts become divisors below.
        if (xsegments < 1 || zsegments < 1) return nullptr;
        auto model = CreateModel(world);
        // Any kind other than quads, points and lines included, is built as triangles.
        const bool quads = kind == MESH_QUADS;
        auto mesh = model->AddMesh(quads ? MESH_QUADS : MESH_TRIANGLES, 0);
        const int nu = xsegments, nv = zsegments;
        const float du = 1.0f / float(nu), dv = 1.0f / float(nv);
        for (int r = 0; r <= nv; ++r)
            for (int j = 0; j <= nu; ++j)
            {
                const float fu = float(j) * du, fv = float(r) * dv;
                // Border vertices get weight 0, but a direction counts only when it has more than
                // one segment. With one segment both ways each vertex is on the border, and
                // without this condition the whole plane would have weight 0. With nu = 2 and nv =
                // 1 the middle column keeps weight 1.
                bool still = (nu > 1 && (j == 0 || j == nu)) || (nv > 1 && (r == 0 || r == nv));
                const std::uint32_t c = mesh->AddVertex((fu - 0.5f) * width, 0.0f, (fv - 0.5f) * depth, 0.0f, 1.0f, 0.0f,
                                                        fu, fv, still ? 0.0f : 1.0f);
                // A cell is emitted when its last corner is added, so all its vertices exist by
                // then. The first row and column have no cell behind them and only add vertices.
                if (j == 0 || r == 0) continue;
                // Rows hold nu + 1 vertices, so c - w - 1 is the same column one row back. With nu
                // = 2 the second row starts at 3; at c = 4 the cell uses 4, 3, 0 and 1.
                const std::uint32_t w = std::uint32_t(nu);
                if (quads) mesh->AddPrimitive(c, c - 1, c - w - 2, c - w - 1, std::uint8_t(15));
                else
                {
                    // Both triangles share the diagonal from c to c - w - 2 and run in the same
                    // direction round the cell as the quad above.
                    mesh->AddPrimitive(c - 1, c, c - w - 2, std::uint8_t(15));
                    mesh->AddPrimitive(c - w - 2, c, c - w - 1, std::uint8_t(15));
                }
            }
        mesh->UpdateBounds();
        mesh->UpdateTangents();
        mesh->QueueUpload();
        Finish(*model, *mesh, nullptr);
        return model;
    }

    std::shared_ptr<Model> CreateCylinder(const std::shared_ptr<World>& world, float radius, float height, int sides,
                                          int heightsegments, int capsegments)
    {
        // The number of cap segments is not a reason to refuse: below 1 the result is an open tube
        // without caps.
        if (sides < 3 || heightsegments < 1) return nullptr;
        const int n = sides, hs = heightsegments, cs = capsegments;
        const std::uint32_t un = std::uint32_t(n);
        auto model = CreateModel(world);
        auto mesh = model->AddMesh(MESH_TRIANGLES, 0);
        mesh->SetTessellation(true);
        if (cs >= 1)
        {
            // The top cap is built first, then the bottom one, each with its own vertices, so
            // their normals can point straight up and down.
            for (int k = 0; k < 2; ++k)
            {
                const bool top = k == 0;
                const float y = top ? height * 0.5f : -height * 0.5f, ny = top ? 1.0f : -1.0f;
                // Rings go from the rim inwards and i == cs is the single centre vertex. With cs =
                // 2 and radius 1 the rings are 1 and 0.5, then the centre.
                for (int i = 0; i <= cs; ++i)
                {
                    // Step 1, which joins the rim to what lies inside it, takes 17 on top and 18
                    // below, and later steps take 0. With cs = 1 the centre fan is itself step 1
                    // and takes these values.
                    const std::uint8_t f = i == 1 ? std::uint8_t(top ? 17 : 18) : std::uint8_t(0);
                    if (i < cs)
                    {
                        const float ring = (1.0f - float(i) / float(cs)) * radius;
                        // Has to be read before CapRing appends its vertices, since the indices
                        // below count from the first vertex of the new ring.
                        const std::uint32_t start = std::uint32_t(mesh->CountVertices());
                        CapRing(*mesh, n, ring, y, ny, i == 0);
                        // The rim has no ring outside it to connect to, so it only adds vertices.
                        if (i == 0) continue;
                        for (int j = 1; j <= n; ++j)
                        {
                            // v is on the new ring and v - un - 1 is the same place on the ring
                            // before, which holds only while rings follow each other without other
                            // vertices between. With n = 4 ring 1 starts at 5; at j = 1, v = 6 and
                            // the outer pair is 1 and 0.
                            const std::uint32_t v = start + std::uint32_t(j);
                            if (top)
                            {
                                mesh->AddPrimitive(v - 1, v, v - un - 1, std::uint8_t(15));
                                mesh->AddPrimitive(v - 1, v - un - 1, v - un - 2, f);
                            }
                            else
                            {
                                // The corners run the opposite way from the top cap, so that the
                                // bottom one faces down.
                                mesh->AddPrimitive(v, v - 1, v - un - 1, f);
                                mesh->AddPrimitive(v - 1, v - un - 2, v - un - 1, f);
                            }
                        }
                    }
                    else
                    {
                        const std::uint32_t c = mesh->AddVertex(0.0f, y, 0.0f, 0.0f, ny, 0.0f, 0.5f, 0.5f, 1.0f);
                        // The centre comes right after the last ring, which occupies c - un - 1 to
                        // c - 1. With n = 4 and cs = 1 the centre is 5: j = 0 uses 1 and 0, j = 3
                        // uses 4 and 3, which closes the circle.
                        for (int j = 0; j < n; ++j)
                        {
                            const std::uint32_t uj = std::uint32_t(j);
                            if (top) mesh->AddPrimitive(c, c - un + uj, c - un + uj - 1, f);
                            else mesh->AddPrimitive(c - un + uj, c, c - un + uj - 1, f);
                        }
                    }
                }
            }
            // This pass sees the caps only. The side adds vertices afterwards, so the same three
            // calls are made again after it.
            mesh->UpdateBounds();
            mesh->UpdateTangents();
            mesh->QueueUpload();
        }
        const float step = 1.0f / float(n);
        // Rows rise from the bottom to the top, and the side has vertices of its own at the rims
        // because its normals point outwards where those of the caps point along the axis.
        for (int i = 0; i <= hs; ++i)
        {
            const float y = (float(i) / float(hs) - 0.5f) * height;
            // Falls by 1 over the full height: with hs = 2 the rows get 0.5, 0 and -0.5.
            const float tv = 1.0f - float(i + 1) / float(hs);
            // The rim rows get weight 0, like the outer cap rings they meet, but only if there are
            // caps and at least one row between the rims.
            const float weight = hs > 1 && cs >= 1 && (i == 0 || i == hs) ? 0.0f : 1.0f;
            for (int j = 0; j <= n; ++j)
            {
                const float fu = float(j) * step, a = fu * TwoPi;
                const float c = std::cos(a), s = std::sin(a);
                const std::uint32_t v = mesh->AddVertex(radius * c, y, radius * s, c, 0.0f, s, fu, tv, weight);
                // Cells are closed at their last corner. The test on i also keeps the first row
                // from reaching back into the cap vertices stored before it.
                if (j >= 1 && i >= 1)
                {
                    mesh->AddPrimitive(v, v - un - 2, v - 1, std::uint8_t(15));
                    mesh->AddPrimitive(v - un - 2, v, v - un - 1, std::uint8_t(15));
                }
            }
        }
        mesh->UpdateBounds();
        mesh->UpdateTangents();
        mesh->QueueUpload();
        Finish(*model, *mesh, CreateCylinderCollider(radius, height, 0, 0, 0, 0, 0, 0));
        return model;
    }

    std::shared_ptr<Model> CreateCone(const std::shared_ptr<World>& world, float radius, float height, int sides,
                                      int heightsegments, int capsegments)
    {
        if (sides < 3 || heightsegments < 1) return nullptr;
        const int n = sides, hs = heightsegments, cs = capsegments;
        const std::uint32_t un = std::uint32_t(n);
        auto model = CreateModel(world);
        auto mesh = model->AddMesh(MESH_TRIANGLES, 0);
        const float base = -height * 0.5f;
        // A cone has just the base cap, built like the cylinder's bottom one: rings from the rim
        // inwards, then a fan round the centre vertex. Without cap segments it stays open below.
        if (cs >= 1)
            for (int i = 0; i <= cs; ++i)
            {
                // The value at i == 0 is not used, because the rim adds no primitives.
                const std::uint8_t f = i == 1 ? std::uint8_t(18) : std::uint8_t(16);
                if (i < cs)
                {
                    const float ring = (1.0f - float(i) / float(cs)) * radius;
                    const std::uint32_t start = std::uint32_t(mesh->CountVertices());
                    CapRing(*mesh, n, ring, base, -1.0f, i == 0);
                    if (i == 0) continue;
                    for (int j = 1; j <= n; ++j)
                    {
                        const std::uint32_t v = start + std::uint32_t(j);
                        mesh->AddPrimitive(v, v - 1, v - un - 1, std::uint8_t(15));
                        mesh->AddPrimitive(v - 1, v - un - 2, v - un - 1, f);
                    }
                }
                else
                {
                    const std::uint32_t c = mesh->AddVertex(0.0f, base, 0.0f, 0.0f, -1.0f, 0.0f, 0.5f, 0.5f, 1.0f);
                    for (int j = 0; j < n; ++j)
                    {
                        const std::uint32_t uj = std::uint32_t(j);
                        mesh->AddPrimitive(c - un + uj, c, c - un + uj - 1, f);
                    }
                }
            }
        // The angle between side and base. For radius 3 and height 4 the slant length is 5, so the
        // cosine is 0.6 and the sine 0.8.
        const float slant = std::asin(height / std::sqrt(height * height + radius * radius));
        const float cs_ = std::cos(slant), ss = std::sin(slant);
        const float step = 1.0f / float(n);
        for (int i = 0; i <= hs; ++i)
        {
            const float t = float(i) / float(hs);
            const float y = (t - 0.5f) * height, tv = 1.0f - float(i + 1) / float(hs);
            float weight = 1.0f;
            // The two uppermost rows always get weight 0, the bottom row only when it meets a cap
            // and hs > 1. With hs = 3 and a cap only row 1 keeps weight 1; with hs = 1 no row
            // does.
            if ((hs > 1 && cs >= 1 && i == 0) || i >= hs - 1) weight = 0.0f;
            for (int j = 0; j <= n; ++j)
            {
                const float deg = float(j) * step * 360.0f;
                const float a = deg * 0.017453292f;
                const float c = std::cos(a), s = std::sin(a);
                // The radius shrinks to 0 at t = 1, so the last row puts n + 1 vertices on the
                // tip, each with its own texture coordinate.
                const std::uint32_t v = mesh->AddVertex(c * radius * (1.0f - t), y, s * radius * (1.0f - t), -c * cs_, ss,
                                                        s * cs_, a * 0.0055555557f, tv, weight);
                // For a positive radius this is the same horizontal direction that CapRing stores
                // on the base rim, so both sides of that edge agree.
                if (i == 0) mesh->SetVertexEdgeNormal(v, c, 0.0f, s);
                if (j < 1) continue;
                // Rows below the tip give two triangles per side. The tip row gives one, since its
                // upper edge has no length; with hs = 1 the side consists of tip triangles alone.
                if (i > 0 && i < hs)
                {
                    mesh->AddPrimitive(v, v - un - 2, v - 1, std::uint8_t(7));
                    mesh->AddPrimitive(v - un - 2, v, v - un - 1, std::uint8_t(7));
                }
                else if (i == hs)
                    mesh->AddPrimitive(v, v - un - 1, v - un - 2, std::uint8_t(6));
            }
        }
        mesh->UpdateTextureScale(true);
        mesh->SetTessellation(true);
        // Runs once all primitives exist and before the tangents are updated.
        mesh->UpdateNormals();
        mesh->UpdateBounds();
        mesh->UpdateTangents();
        mesh->QueueUpload();
        Finish(*model, *mesh, CreateConeCollider(radius, height, 0, 0, 0, 0, 0, 0));
        return model;
    }

    namespace
    {
        // Angles are in degrees. Polar 0 is the top and 180 the bottom; at polar 90, longitude 90
        // gives +z and longitude 180 gives +x.
        Vec3 SpherePoint(float polar, float longitude, float radius)
        {
            constexpr float r = 0.017453292f;
            const float p = polar * r, l = longitude * r;
            return Vec3(-std::cos(l) * std::sin(p) * radius, std::cos(p) * radius, std::sin(l) * std::sin(p) * radius);
        }

        std::uint32_t AddAt(Mesh& mesh, const Vec3& p, float u, float v, float weight)
        {
            // The normal is left at zero here; CreateSphere fills it in from the position at the
            // end.
            return mesh.AddVertex(p.x, p.y, p.z, 0.0f, 0.0f, 0.0f, u, v, weight);
        }
    }

    std::shared_ptr<Model> CreateSphere(const std::shared_ptr<World>& world, float radius, int segments)
    {
        // With fewer than two segments there would be no ring between the poles.
        if (segments < 2) return nullptr;
        const int s = segments;
        const float fs = float(s);
        // One step serves both directions: s bands from pole to pole and 2 * s columns round.
        const float step = 180.0f / fs;
        auto model = CreateModel(world);
        auto mesh = model->AddMesh(MESH_TRIANGLES, 0);
        const Vec3 top(0.0f, radius, 0.0f), bottom(0.0f, -radius, 0.0f);
        // U falls from 1 to 0 and is doubled when stored, so the texture goes round twice. A pole
        // vertex sits in the middle of its column: with s = 4 the first column runs from 2 to 1.75
        // and its pole gets 1.875.
        const float du = 0.5f / fs, pole = 0.25f / fs;
        // Poles (and, for two segments, the whole sphere).
        float l = 90.0f, U = 1.0f;
        for (int c = 0; c < 2 * s; ++c)
        {
            const float l2 = l + step, U2 = U - du;
            const std::uint32_t t = AddAt(*mesh, top, 2.0f * (U - pole), 0.0f, 0.0f);
            const std::uint32_t b = AddAt(*mesh, bottom, 2.0f * (U - pole), 1.0f, 0.0f);
            // With two segments the first ring is the equator, shared by the upper and lower
            // triangles, so each column needs four vertices and no bands follow.
            if (s == 2)
            {
                const std::uint32_t e1 = AddAt(*mesh, SpherePoint(90.0f, l, radius), 2.0f * U, 0.5f, 1.0f);
                const std::uint32_t e2 = AddAt(*mesh, SpherePoint(90.0f, l2, radius), 2.0f * U2, 0.5f, 1.0f);
                mesh->AddPrimitive(t, e1, e2, std::uint8_t(15));
                mesh->AddPrimitive(e2, e1, b, std::uint8_t(15));
            }
            else
            {
                Vec3 pa = SpherePoint(step, l, radius), pb = SpherePoint(step, l2, radius);
                const std::uint32_t a = AddAt(*mesh, pa, 2.0f * U, 1.0f / fs, 0.0f);
                // The lower ring is the upper one mirrored in y, which also mirrors its texture
                // coordinate: with s = 4, 0.25 becomes 0.75.
                const std::uint32_t a2 = AddAt(*mesh, Vec3(pa.x, -pa.y, pa.z), 2.0f * U, 1.0f - 1.0f / fs, 0.0f);
                const std::uint32_t bb = AddAt(*mesh, pb, 2.0f * U2, 1.0f / fs, 0.0f);
                const std::uint32_t b2 = AddAt(*mesh, Vec3(pb.x, -pb.y, pb.z), 2.0f * U2, 1.0f - 1.0f / fs, 0.0f);
                mesh->AddPrimitive(t, a, bb, std::uint8_t(15));
                mesh->AddPrimitive(b2, a2, b, std::uint8_t(15));
            }
            l = l2;
            // For two segments the last column starts at 0 instead of 360. For other counts the
            // angle runs on to 450, which names the same points apart from rounding.
            if (s == 2 && l >= 360.0f) l -= 360.0f;
            U = U2;
        }
        if (s >= 3)
        {
            // The pole loop left both at their end values, so the bands start over from the same
            // first column.
            l = 90.0f;
            U = 1.0f;
            for (int c = 0; c < 2 * s; ++c)
            {
                const float l2 = l + step, U2 = U - du;
                for (int r = 1; r <= s - 2; ++r)
                {
                    const float p1 = float(r) * step, p2 = float(r + 1) * step;
                    const float v1 = float(r) / fs, v2 = float(r + 1) / fs;
                    // Rings next to the pole triangles get weight 0, as they do there. With s = 3
                    // the single band touches both, so all its corners are 0; with s = 4 the ring
                    // between the two bands gets 1.
                    const float wt = r == 1 ? 0.0f : 1.0f, wb = r == s - 2 ? 0.0f : 1.0f;
                    // Cells share no vertices, each adds its own four. With s = 4 that makes 64
                    // here and 48 at the poles, 112 in all.
                    const std::uint32_t q1 = AddAt(*mesh, SpherePoint(p1, l, radius), 2.0f * U, v1, wt);
                    const std::uint32_t q2 = AddAt(*mesh, SpherePoint(p2, l, radius), 2.0f * U, v2, wb);
                    const std::uint32_t q3 = AddAt(*mesh, SpherePoint(p1, l2, radius), 2.0f * U2, v1, wt);
                    const std::uint32_t q4 = AddAt(*mesh, SpherePoint(p2, l2, radius), 2.0f * U2, v2, wb);
                    mesh->AddPrimitive(q3, q1, q2, std::uint8_t(15));
                    mesh->AddPrimitive(q4, q3, q2, std::uint8_t(15));
                }
                l = l2;
                U = U2;
            }
        }
        const int count = mesh->CountVertices();
        // Normals come from the position alone, so the copies of a point in neighbouring cells
        // shade alike. A radius of 0 gives zero normals.
        for (int v = 0; v < count; ++v)
        {
            Vec3 p = mesh->GetVertexPosition(std::uint32_t(v));
            const float len = p.Length();
            mesh->SetVertexNormal(std::uint32_t(v), len > 0.0f ? p / len : Vec3(0.0f));
        }
        mesh->UpdateTangents();
        mesh->QueueUpload();
        mesh->UpdateBounds();
        mesh->SetTessellation(true);
        mesh->UpdateTextureScale(true);
        Finish(*model, *mesh, CreateSphereCollider(radius, 0, 0, 0));
        return model;
    }

    std::shared_ptr<Model> CreateCubeSphere(const std::shared_ptr<World>& world, float radius, int segments,
                                            MeshPrimitives kind)
    {
        // The box only supplies a mesh and is made without a world. It is twice the radius wide,
        // so its face centres already touch the sphere.
        auto box = CreateBox(nullptr, 2.0f * radius, 2.0f * radius, 2.0f * radius, segments, segments, segments, kind);
        if (!box || box->CountMeshes(0) == 0) return nullptr;
        // A copy, so that the new model does not share its mesh with the box dropped on the next
        // line.
        auto mesh = box->GetMesh(0, 0)->Copy();
        box.reset();
        auto model = CreateModel(world);
        model->AddMesh(mesh, 0);
        const int count = mesh->CountVertices();
        for (int v = 0; v < count; ++v)
        {
            const std::uint32_t i = std::uint32_t(v);
            Vec3 p = mesh->GetVertexPosition(i);
            const float len = p.Length();
            // The direction from the centre serves as normal and, times the radius, as position.
            // With radius 1 the corner (1, 1, 1) has length 1.732 and moves to about 0.577 on each
            // axis.
            const Vec3 nrm = len > 0.0f ? p / len : Vec3(0.0f);
            mesh->SetVertexNormal(i, nrm);
            mesh->SetVertexPosition(i, nrm * radius);
            // Replaces the weights taken over from the box mesh, so no vertex is held still at the
            // former box edges.
            mesh->SetVertexDisplacement(i, 1.0f);
        }
        // The vertices have moved, and Finish needs the sphere's box rather than that of the cube.
        mesh->UpdateBounds();
        mesh->UpdateTangents();
        mesh->SetTessellation(true);
        mesh->UpdateTextureScale(true);
        mesh->QueueUpload();
        Finish(*model, *mesh, CreateSphereCollider(radius, 0, 0, 0));
        return model;
    }
}
