// Geometry processing of meshes: normals, tangents, border displacement, texture scale,
// conversion, appending, the plane generator and the surface tests.
#include <gmock/gmock.h>

#include <cmath>

#include "ErrorSupport.h"
#include "MeshTestSupport.h"
#include "Math/TransformFunctions.h"

using namespace Korvelund;
using namespace Korvelund::Testing;
using ::testing::ElementsAre;

namespace
{
    // A cube of 6 outward quads over its 8 corners (corner i has x = bit 0, y = bit 1, z = bit 2).
    std::shared_ptr<Mesh> Cube()
    {
        std::vector<Vertex> corners;
        for (int i = 0; i < 8; ++i) corners.push_back(At(float(i & 1) * 2 - 1, float(i >> 1 & 1) * 2 - 1, float(i >> 2 & 1) * 2 - 1));
        auto mesh = CreateMesh(MESH_QUADS, corners);
        const std::uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto& f : faces) mesh->AddPrimitive(f[0], f[1], f[2], f[3]);
        return mesh;
    }
}

TEST(MeshGeometry, UpdateNormalsGivesATriangleItsNormalAndStaysPut)
{
    auto mesh = CreateMesh(MESH_TRIANGLES, {At(0, 0, 0), At(1, 0, 0), At(0, 0, 1)}, {0, 1, 2});
    mesh->UpdateNormals();
    const Vec3 n = mesh->GetPrimitiveNormal(0, 0);
    EXPECT_FLOAT_EQ(n.Length(), 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(n.y), 1.0f);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(mesh->GetVertexNormal(std::uint32_t(v)), n);
    mesh->UpdateNormals();
    for (int v = 0; v < 3; ++v) EXPECT_EQ(mesh->GetVertexNormal(std::uint32_t(v)), n);
}

TEST(MeshGeometry, UpdateNormalsOnACubeSumsTheThreeFacesOfEachCorner)
{
    auto cube = Cube();
    Vec3 expected[8];
    for (int f = 0; f < 6; ++f)
    {
        const Vec3 n = cube->GetPrimitiveNormal(f, 0);
        EXPECT_EQ(n, cube->GetPrimitiveNormal(f, 1)) << f;
        for (int k = 0; k < 4; ++k) expected[cube->GetPrimitiveVertex(f, k)] += n;
    }
    cube->UpdateNormals();
    for (int v = 0; v < 8; ++v)
    {
        EXPECT_EQ(cube->GetVertexNormal(std::uint32_t(v)), expected[v].Normalize()) << v;
        // Outward along the corner's diagonal.
        EXPECT_NEAR(cube->GetVertexNormal(std::uint32_t(v)).Dot(cube->GetVertexPosition(std::uint32_t(v)).Normalize()), 1.0f, 1e-6f);
    }
    // Quads face the way of their triangles 0 2 1: the first face's normal points along -z.
    EXPECT_LT(cube->GetPrimitiveNormal(0, 0).z, 0.0f);
}

TEST(MeshGeometry, PrimitiveNormalsOfEachKind)
{
    auto lines = CreateMesh(MESH_LINES, {At(0, 0, 0), At(0, 0, 3)}, {0, 1});
    EXPECT_EQ(lines->GetPrimitiveNormal(0, 0), Vec3(0, 0, -1));
    auto points = CreateMesh(MESH_POINTS, {At(1, 1, 1)});
    EXPECT_EQ(points->GetPrimitiveNormal(0, 0), Vec3());
    auto quad = CreateMesh(MESH_QUADS, {At(0, 0, 0), At(1, 0, 0), At(1, 1, 0), At(0, 1, 0)}, {0, 1, 2, 3});
    EXPECT_EQ(quad->GetPrimitiveNormal(0, 2), Vec3());
    // Corners that name no vertex fail cleanly.
    auto broken = CreateMesh(MESH_TRIANGLES, std::vector<Vertex>(3));
    broken->AddPrimitive(0, 1, 9);
    EXPECT_EQ(ErrorOf([&] { broken->GetPrimitiveNormal(0, 0); }), "Index out of range");
    EXPECT_EQ(ErrorOf([&] { broken->UpdateNormals(); }), "Index out of range");
}

TEST(MeshGeometry, TangentsComeFromTheFirstUsablePrimitive)
{
    // Two triangles sharing the edge 1-2 with different texture mappings.
    auto mesh = CreateMesh(MESH_TRIANGLES, {At(0, 0, 0, 0, 0), At(1, 0, 0, 1, 0), At(0, 1, 0, 0, 1), At(1, 1, 0, 0, 0)},
                           {0, 1, 2, 1, 3, 2});
    EXPECT_TRUE(mesh->UpdateTangents());
    for (std::uint32_t v : {0u, 1u, 2u})
    {
        EXPECT_EQ(mesh->GetVertexTangent(v), Vec3(1, 0, 0)) << v;
        EXPECT_EQ(mesh->GetVertexBitangent(v), Vec3(0, 1, 0)) << v;
    }
    // Vertex 3's triangle: u runs along -x... from (1,1) with u 0, to (1,0) with u 1.
    EXPECT_NE(mesh->GetVertexTangent(3), Vec3());

    // Equal texture coordinates give no frame; the old one stays and the answer is still true.
    std::vector<Vertex> flat = {At(0, 0, 0, 0.5f, 0.5f), At(1, 0, 0, 0.5f, 0.5f), At(0, 1, 0, 0.5f, 0.5f)};
    for (Vertex& v : flat) v.tangent = Vec3(0, 0, 7);
    auto same = CreateMesh(MESH_TRIANGLES, flat, {0, 1, 2});
    EXPECT_TRUE(same->UpdateTangents());
    EXPECT_EQ(same->GetVertexTangent(0), Vec3(0, 0, 7));
    EXPECT_FALSE(CreateMesh(MESH_LINES, flat)->UpdateTangents());
}

TEST(MeshGeometry, BorderDisplacementZeroesOpenEdgesOnly)
{
    auto grid = CreatePlaneMesh(2, 2, 2, 2, MESH_QUADS);
    for (int v = 0; v < grid->CountVertices(); ++v) grid->SetVertexDisplacement(std::uint32_t(v), 0.5f);
    grid->UpdateBorderDisplacement();
    for (int v = 0; v < 9; ++v) EXPECT_EQ(grid->GetVertexDisplacement(std::uint32_t(v)), v == 4 ? 1.0f : 0.0f) << v;
    // A closed cube has no border.
    auto cube = Cube();
    cube->UpdateBorderDisplacement();
    for (int v = 0; v < 8; ++v) EXPECT_EQ(cube->GetVertexDisplacement(std::uint32_t(v)), 1.0f);
}

TEST(MeshGeometry, TextureScaleIsWorldLengthPerTextureLength)
{
    // Edges 2 long in the world and 1 long in texture space, plus one edge with equal coordinates.
    auto mesh = CreateMesh(MESH_TRIANGLES, {At(0, 0, 0, 0, 0), At(2, 0, 0, 1, 0), At(0, 2, 0, 0, 1), At(2, 2, 0, 0, 1)},
                           {0, 1, 2});
    mesh->UpdateTextureScale(false);
    // (2 + 2 + 2.83 / 1.41) / 3 = 2.
    for (std::uint32_t v : {0u, 1u, 2u}) EXPECT_FLOAT_EQ(mesh->GetVertexTextureScale(v), 2.0f) << v;
    EXPECT_EQ(mesh->GetVertexTextureScale(3), 1.0f);
    // Vertex 3 shares vertex 2's coordinates: that edge is skipped instead of dividing by 0.
    auto degenerate = CreateMesh(MESH_TRIANGLES, mesh->vertices, {1, 2, 3});
    degenerate->UpdateTextureScale(true);
    // Edges 3-1 (ratio 2 / 1.41) and 1-2 (ratio 2) count; 2-3 does not.
    for (int v = 0; v < 4; ++v) EXPECT_NEAR(degenerate->GetVertexTextureScale(std::uint32_t(v)), (std::sqrt(2.0f) + 2.0f) / 2.0f, 1e-5f) << v;
}

TEST(MeshGeometry, ConversionBetweenTrianglesAndQuads)
{
    std::vector<Vertex> corners = {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0), At(1, 1, 0)};
    auto triangles = CreateMesh(MESH_TRIANGLES, corners, {0, 1, 2, 2, 1, 3});
    auto quads = triangles->ConvertPrimitives(MESH_QUADS);
    ASSERT_NE(quads, nullptr);
    EXPECT_EQ(quads->type, MESH_QUADS);
    EXPECT_THAT(Indices(quads), ElementsAre(0u, 1u, 2u, 3u));
    const std::uint32_t order[] = {0, 1, 3, 2};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(quads->GetVertexPosition(std::uint32_t(k)), corners[order[k]].position) << k;

    auto quad = CreateMesh(MESH_QUADS, corners, {0, 1, 2, 3});
    auto split = quad->ConvertPrimitives(MESH_TRIANGLES);
    ASSERT_NE(split, nullptr);
    EXPECT_THAT(Indices(split), ElementsAre(0u, 2u, 1u, 2u, 0u, 3u));
    EXPECT_EQ(split->CountVertices(), 4);
    // The split keeps the quad's facing.
    EXPECT_EQ(split->GetPrimitiveNormal(0, 0), quad->GetPrimitiveNormal(0, 0));

    // Pairs that do not share exactly one edge, and an unpaired triangle, are dropped.
    auto odd = CreateMesh(MESH_TRIANGLES, corners, {0, 1, 2, 1, 2, 0, 0, 1, 3});
    EXPECT_EQ(odd->ConvertPrimitives(MESH_QUADS)->CountPrimitives(), 0);
    EXPECT_EQ(quad->ConvertPrimitives(MESH_LINES), nullptr);
    EXPECT_EQ(triangles->ConvertPrimitives(MESH_TRIANGLES), nullptr);
}

TEST(MeshGeometry, AppendToShiftsIndicesAndChecksTheType)
{
    auto source = CreateMesh(MESH_TRIANGLES, {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)}, {0, 1, 2});
    auto target = CreateMesh(MESH_TRIANGLES, std::vector<Vertex>(5, At(-1, -1, -1)), {0, 1, 2});
    source->AppendTo(target);
    EXPECT_THAT(Indices(target), ElementsAre(0u, 1u, 2u, 5u, 6u, 7u));
    EXPECT_EQ(target->bounds.min, Vec3(-1, -1, -1));
    EXPECT_EQ(target->bounds.max, Vec3(1, 1, 0));
    auto lines = CreateMesh(MESH_LINES);
    EXPECT_EQ(ErrorOf([&] { source->AppendTo(lines); }), "Mesh polygon vertices do not match.");
    EXPECT_EQ(lines->CountVertices(), 0);

    // One matrix: positions moved, whole vertices kept.
    auto moved = CreateMesh(MESH_TRIANGLES);
    std::vector<Vertex> coloured = source->vertices;
    coloured[0].color = Vec4(0, 1, 0, 1);
    auto colouredmesh = CreateMesh(MESH_TRIANGLES, coloured, {0, 1, 2});
    Mat4 m;
    m.t = Vec4(10, 0, 0, 1);
    colouredmesh->AppendTo(moved, m);
    EXPECT_EQ(moved->GetVertexPosition(1), Vec3(11, 0, 0));
    EXPECT_EQ(moved->GetVertexColor(0), Vec4(0, 1, 0, 1));
    EXPECT_EQ(moved->bounds.min, Vec3(10, 0, 0));
    // Two equal matrices append unchanged; two different ones carry from one space to the other
    // and start every vertex from the defaults.
    auto pair = CreateMesh(MESH_TRIANGLES);
    colouredmesh->AppendTo(pair, m, m);
    EXPECT_EQ(pair->GetVertexColor(0), Vec4(0, 1, 0, 1));
    EXPECT_EQ(pair->GetVertexPosition(1), Vec3(1, 0, 0));
    colouredmesh->AppendTo(pair, m, Mat4());
    EXPECT_EQ(pair->GetVertexPosition(4), Vec3(11, 0, 0));
    EXPECT_EQ(pair->GetVertexColor(3), Vec4(1, 1, 1, 1));
    EXPECT_THAT(Indices(pair), ElementsAre(0u, 1u, 2u, 3u, 4u, 5u));
}

// Between two frames every vertex is carried exactly as TransformPoint and TransformNormal carry
// it, appended after what the target holds, whatever it held before.
TEST(MeshGeometry, AppendToBetweenFramesCarriesEachVertexAsTheTransformsDo)
{
    std::vector<Vertex> vertices{At(0, 0, 0), At(1, 0.5f, 0), At(0, 1, 2)};
    vertices[1].normal = Vec3(0, 1, 0);
    vertices[2].tangent = Vec3(1, 0, 0);
    vertices[2].bitangent = Vec3(0, 0, 1);
    vertices[2].texcoords = Vec4(0.25f, 0.5f, 0, 0);
    auto source = CreateMesh(MESH_TRIANGLES, vertices, {0, 1, 2});
    const Mat4 from(Vec3(1, 2, 3), Quat(Vec3(10, 20, 30)), Vec3(2, 1, 0.5f));
    const Mat4 to(Vec3(-4, 0, 1), Quat(Vec3(0, 45, 0)), Vec3(1, 3, 1));
    auto target = CreateMesh(MESH_TRIANGLES, std::vector<Vertex>(2, At(9, 9, 9)), {});
    for (int round = 0; round < 40; ++round) source->AppendTo(target, from, to);
    ASSERT_EQ(target->CountVertices(), 2 + 3 * 40);
    ASSERT_EQ(target->indices.size(), 3u * 40u);
    EXPECT_EQ(target->indices.back(), std::uint32_t(2 + 3 * 40 - 1));
    for (int round : {0, 39})
        for (int k = 0; k < 3; ++k)
        {
            const Vertex& t = target->vertices[std::size_t(2 + round * 3 + k)];
            const Vertex& s = vertices[std::size_t(k)];
            EXPECT_EQ(t.position, TransformPoint(s.position, from, to)) << k;
            EXPECT_EQ(t.normal, TransformNormal(s.normal, from, to)) << k;
            EXPECT_EQ(t.tangent, TransformNormal(s.tangent, from, to)) << k;
            EXPECT_EQ(t.bitangent, TransformNormal(s.bitangent, from, to)) << k;
            EXPECT_EQ(t.texcoords.x, s.texcoords.x);
        }
    EXPECT_EQ(target->bounds.max.x, 9.0f);
}

// Matrices that differ only past the first component of a row are different matrices.
TEST(MeshGeometry, AppendToComparesWholeDoubleMatrices)
{
    auto source = CreateMesh(MESH_TRIANGLES, {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)}, {0, 1, 2});
    dMat4 from;
    dMat4 to;
    to.t = dVec4(0, 5, 0, 1);
    ASSERT_FALSE(from == to);
    auto target = CreateMesh(MESH_TRIANGLES);
    source->AppendTo(target, from, to);
    EXPECT_EQ(target->GetVertexPosition(2), Vec3(0, -4, 0));
    auto same = CreateMesh(MESH_TRIANGLES);
    source->AppendTo(same, to, to);
    EXPECT_EQ(same->GetVertexPosition(2), Vec3(0, 1, 0));
    auto single = CreateMesh(MESH_TRIANGLES);
    source->AppendTo(single, to);
    EXPECT_EQ(single->GetVertexPosition(2), Vec3(0, 6, 0));
}

TEST(MeshGeometry, PlaneMeshRowsColumnsAndBorders)
{
    auto strip = CreatePlaneMesh(1, 1, 1, 2, MESH_TRIANGLES);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->CountVertices(), 6);
    EXPECT_EQ(strip->CountPrimitives(), 4);
    for (int v = 0; v < 6; ++v) EXPECT_EQ(strip->GetVertexDisplacement(std::uint32_t(v)), v / 2 == 1 ? 1.0f : 0.0f) << v;
    EXPECT_EQ(strip->GetVertexPosition(0), Vec3(-0.5f, 0, -0.5f));
    EXPECT_EQ(strip->GetVertexPosition(5), Vec3(0.5f, 0, 0.5f));
    EXPECT_EQ(strip->bounds.size, Vec3(1, 0, 1));
    // Every triangle faces up.
    for (int p = 0; p < strip->CountPrimitives(); ++p) EXPECT_GT(strip->GetPrimitiveNormal(p, 0).y, 0.99f) << p;
    auto quads = CreatePlaneMesh(4, 2, 2, 1, MESH_QUADS);
    EXPECT_THAT(Indices(quads), ElementsAre(4u, 3u, 0u, 1u, 5u, 4u, 1u, 2u));
    for (int p = 0; p < 2; ++p) EXPECT_GT(quads->GetPrimitiveNormal(p, 0).y, 0.99f) << p;
    EXPECT_EQ(CreatePlaneMesh(1, 1, 0, 2, MESH_TRIANGLES), nullptr);
    EXPECT_EQ(CreatePlaneMesh(1, 1, 2, -1, MESH_QUADS), nullptr);
    EXPECT_EQ(CreatePlaneMesh(1, 1, 1 << 20, 1 << 20, MESH_QUADS), nullptr);
}

TEST(MeshGeometry, FlipReversesWindingAndNormals)
{
    std::vector<Vertex> v = {At(0, 0, 0), At(1, 0, 0), At(0, 1, 0)};
    v[0].normal = Vec3(0, 0, 1);
    auto mesh = CreateMesh(MESH_TRIANGLES, v, {0, 1, 2});
    const Vec3 before = mesh->GetPrimitiveNormal(0, 0);
    mesh->Flip();
    EXPECT_THAT(Indices(mesh), ElementsAre(2u, 1u, 0u));
    EXPECT_EQ(mesh->GetPrimitiveNormal(0, 0), -before);
    EXPECT_EQ(mesh->GetVertexNormal(0), Vec3(0, 0, -1));
    auto lines = CreateMesh(MESH_LINES, v, {0, 1});
    EXPECT_EQ(ErrorOf([&] { lines->Flip(); }), "Index out of range");
    auto plain = CreateMesh(MESH_TRIANGLES, v);
    EXPECT_EQ(ErrorOf([&] { plain->Flip(); }), "Index out of range");
    EXPECT_EQ(plain->GetVertexNormal(0), Vec3(0, 0, 1));
}

TEST(MeshGeometry, EdgeLengthAndSurfaceTests)
{
    std::vector<Vertex> v = {At(0, 0, 0), At(3, 0, 0), At(3, 4, 0), At(0, 4, 0)};
    auto triangle = CreateMesh(MESH_TRIANGLES, v, {0, 1, 2});
    EXPECT_FLOAT_EQ(triangle->GetAverageEdgeLength(), 5.0f);
    EXPECT_EQ(CreateMesh(MESH_TRIANGLES, v)->GetAverageEdgeLength(), 0.0f);

    triangle->SetVertexNormal(0, 0, 0, 1);
    triangle->SetVertexNormal(1, 0, 0, -1);
    EXPECT_FALSE(triangle->NormalsDiffer(0, 1, 0.1f));
    EXPECT_TRUE(triangle->NormalsDiffer(0, 2, 0.1f));
    EXPECT_FALSE(triangle->NormalsDiffer(2, 3, 0.1f));
    triangle->SetVertexNormal(2, 0.6f, 0, 0.8f);
    EXPECT_TRUE(triangle->NormalsDiffer(0, 2, 0.1f));
    EXPECT_FALSE(triangle->NormalsDiffer(0, 2, 0.3f));

    // A flat quad with its normals along its face, then one corner bent.
    auto quad = CreateMesh(MESH_QUADS, v, {0, 1, 2, 3});
    const Vec3 n = quad->GetPrimitiveNormal(0, 0);
    for (std::uint32_t i = 0; i < 4; ++i) quad->SetVertexNormal(i, n);
    EXPECT_TRUE(quad->IsPrimitiveFlat(0, 0.01f));
    EXPECT_TRUE(quad->IsPrimitivePlanar(0));
    EXPECT_FALSE(quad->IsPrimitiveCurved(0, 0.01f));
    EXPECT_FALSE(quad->IsVertexOnCurvedPrimitive(1, 0.01f));
    quad->SetVertexNormal(2, (n + Vec3(1, 0, 0)).Normalize());
    EXPECT_FALSE(quad->IsPrimitiveFlat(0, 0.01f));
    EXPECT_TRUE(quad->IsPrimitiveCurved(0, 0.01f));
    EXPECT_TRUE(quad->IsVertexOnCurvedPrimitive(0, 0.01f));
    EXPECT_FALSE(quad->IsPrimitivePlanar(0));
    // The edge normal stands in for the vertex normal where it is set.
    quad->SetVertexEdgeNormal(2, n);
    EXPECT_TRUE(quad->IsPrimitivePlanar(0));
    // A folded quad is neither planar nor flat.
    quad->SetVertexPosition(2, 3, 4, 3);
    EXPECT_FALSE(quad->IsPrimitivePlanar(0));
    EXPECT_TRUE(quad->IsPrimitiveCurved(0, 0.01f));
}
