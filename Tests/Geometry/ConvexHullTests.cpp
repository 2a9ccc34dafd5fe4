// Convex hulls: editing, derived data, copies, meshes, the fixed-order builders, point clouds
// (against qhull's qconvex) and the queries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ErrorSupport.h"
#include "Geometry/ConvexHull.h"
#include "Geometry/Face.h"
#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/PickInfo.h"

using namespace Korvelund;
using namespace Korvelund::Core;
using namespace Korvelund::Testing;

namespace
{
    // Compares each component on its own, so a failure shows which axis is off. It serves results
    // that went through rounding arithmetic; values that must be exact are compared with EXPECT_EQ
    // instead.
    void ExpectVec(const Vec3& a, const Vec3& b, float eps = 1e-5f)
    {
        EXPECT_NEAR(a.x, b.x, eps);
        EXPECT_NEAR(a.y, b.y, eps);
        EXPECT_NEAR(a.z, b.z, eps);
    }

    // Every face plane faces away from a point inside.
    void ExpectOutward(const ConvexHull& hull, const Vec3& inside)
    {
        // The point has to lie strictly inside: on a face plane the distance is 0, and the test
        // would fail.
        for (const auto& f : hull.faces) EXPECT_LT(f->plane.DistanceToPoint(inside), 0.0f);
    }
}

TEST(ConvexHull, VerticesMergeOnlyWhenStrictlyNearer)
{
    auto hull = CreateConvexHull();
    EXPECT_EQ(hull->AddVertex(0, 0, 0, 0.0f), 0);
    // The last argument is the merge distance. A distance of 0 is not less than 0, so even an
    // identical point becomes a new vertex.
    EXPECT_EQ(hull->AddVertex(0, 0, 0, 0.0f), 1);
    // Exactly 1 away from vertex 0 with a merge distance of 1: still a new vertex.
    EXPECT_EQ(hull->AddVertex(1, 0, 0, 1.0f), 2);
    // The point is 0.5 from all three vertices. It merges, and the lowest index is returned.
    EXPECT_EQ(hull->AddVertex(0.5f, 0, 0, 1.0f), 0);
    EXPECT_EQ(hull->vertices.size(), 3u);
    // A face made earlier grows its vertex map with every new vertex.
    auto f = hull->AddFace();
    hull->AddVertex(5, 5, 5);
    ASSERT_EQ(f->vertexmap.size(), 4u);
    // -1 marks a hull vertex that the face does not use.
    EXPECT_EQ(f->vertexmap[3], -1);
    // AddIndice returns 1 for the first corner, whereas GetCorner gives that corner's position in
    // the face, 0.
    EXPECT_EQ(f->AddIndice(3), 1);
    EXPECT_EQ(f->GetCorner(3), 0);
    // The hull has vertices 0 to 3. An index outside them raises an error and adds nothing, so the
    // count below is still 1.
    EXPECT_NE(ErrorOf([&] { f->AddIndice(4); }), "");
    EXPECT_NE(ErrorOf([&] { f->AddIndice(-1); }), "");
    EXPECT_EQ(f->CountIndices(), 1);
    EXPECT_EQ(ErrorOf([&] { hull->GetFace(1); }), "Face index out of range.");
    EXPECT_EQ(ErrorOf([&] { CreateConvexHull()->GetFace(0); }), "Face index out of range.");
}

TEST(ConvexHull, EdgesNeedTwoFaces)
{
    auto hull = CreateConvexHull();
    // The points (0, 0), (1, 1) and (2, 4) do not lie on one line, so they form a real triangle.
    for (int i = 0; i < 3; ++i) hull->AddVertex(float(i), float(i * i), 0);
    auto tri = hull->AddFace();
    for (int i = 0; i < 3; ++i) tri->AddIndice(i);
    hull->BuildEdges();
    // Each side of a lone triangle belongs to one face only, so no edge is made.
    EXPECT_TRUE(hull->edges.empty());

    auto pair = CreateConvexHull();
    pair->AddVertex(0, 0, 0);
    pair->AddVertex(1, 0, 0);
    // A face with two corners runs from 0 to 1 and back to 0. It uses the same edge twice and
    // therefore stands on both sides of it.
    auto line = pair->AddFace();
    line->AddIndice(0);
    line->AddIndice(1);
    pair->BuildEdges();
    ASSERT_EQ(pair->edges.size(), 1u);
    EXPECT_EQ(pair->edges[0]->face0, line);
    EXPECT_EQ(pair->edges[0]->face1, line);
    // The edge is found whichever of its ends is named first.
    EXPECT_TRUE(pair->FindEdge(1, 0));
    EXPECT_FALSE(pair->FindEdge(0, 2));

    auto empty = CreateConvexHull();
    empty->UpdateBounds();
    // Without vertices the bounds collapse to zero and do not keep inverted start limits.
    EXPECT_EQ(empty->bounds.min, Vec3());
    EXPECT_EQ(empty->bounds.max, Vec3());
}

TEST(ConvexHull, FlipAndOrient)
{
    auto hull = CreateBoxConvexHull(2, 2, 2);
    auto f = hull->GetFace(0);
    // These are copies, not references, because Flip changes the face in place.
    const auto indices = f->indices;
    const auto map = f->vertexmap;
    const Plane plane = f->plane;
    f->Flip();
    EXPECT_EQ(f->plane, plane.Inverse());
    // Two flips must give back the same corner order, vertex map and plane exactly, so the
    // comparisons allow no tolerance.
    f->Flip();
    EXPECT_EQ(f->indices, indices);
    EXPECT_EQ(f->vertexmap, map);
    EXPECT_EQ(f->plane, plane);
    // Flipped inwards, orientation turns it back out.
    f->Flip();
    hull->OrientFaces();
    EXPECT_EQ(f->plane, plane);
    EXPECT_EQ(f->GetIndex(), 0);
    // A face missing from its hull's list has no index.
    auto stray = std::make_shared<Face>();
    // The face knows its hull but was never added to the hull's list, which is where the index is
    // looked up.
    stray->hull = hull;
    EXPECT_EQ(stray->GetIndex(), -1);
}

TEST(ConvexHull, TransformsAndCopies)
{
    auto hull = CreateBoxConvexHull(2, 4, 6);
    const Aabb before = hull->bounds;
    const Plane plane = hull->faces[0]->plane;
    hull->Translate(10, 0, 0);
    ExpectVec(hull->bounds.min, before.min + Vec3(10, 0, 0));
    EXPECT_EQ(hull->bounds.size, before.size);
    EXPECT_EQ(hull->bounds.radius, before.radius);
    EXPECT_EQ(hull->faces[0]->plane, plane);
    // Vertex 6 of this box is its upper corner (1, 2, 3), now moved by 10.
    ExpectVec(hull->vertices[6], Vec3(11, 2, 3));

    const auto vertices = hull->vertices;
    hull->Scale(1, 1, 1);
    for (std::size_t i = 0; i < vertices.size(); ++i) ExpectVec(hull->vertices[i], vertices[i]);
    hull->Scale(2, 1, 1);
    // Scaling works about the hull's centre, now at x = 10: 10 + 1 * 2 = 12. Scaling about the
    // origin would give 22.
    ExpectVec(hull->vertices[6], Vec3(12, 2, 3));
    EXPECT_NEAR(hull->bounds.size.x, 4.0f, 1e-5f);

    auto copy = hull->Copy();
    EXPECT_FALSE(copy->pointMesh);
    EXPECT_FALSE(copy->combinedMesh);
    EXPECT_TRUE(copy->materialMeshes.empty());
    ASSERT_EQ(copy->edges.size(), hull->edges.size());
    // The copy's edges must point to the copy's own faces. Edges still tied to the source's faces
    // would mix the two hulls.
    std::set<Face*> own;
    for (auto& f : copy->faces) own.insert(f.get());
    for (auto& e : copy->edges)
    {
        EXPECT_TRUE(own.count(e->face0.get()));
        EXPECT_TRUE(own.count(e->face1.get()));
    }
    EXPECT_EQ(copy->vertices, hull->vertices);
}

TEST(ConvexHull, MeshesFollowTheFaces)
{
    auto hull = CreateBoxConvexHull(2, 2, 2);
    auto red = CreateMaterial();
    hull->faces[1]->SetMaterial(red);
    // Faces 2 and 3 hidden: the edge they share leaves the point mesh, edges with visible faces stay.
    hull->faces[2]->SetHidden(true);
    hull->faces[3]->SetHidden(true);
    hull->BuildFaceMeshes();
    hull->BuildMeshes();
    // -1 marks a face that has no place in the combined mesh or in a material mesh, as for these
    // hidden faces.
    EXPECT_EQ(hull->faces[2]->hullmeshoffset, -1);
    EXPECT_EQ(hull->faces[2]->groupmeshindex, -1);
    ASSERT_TRUE(hull->pointMesh);
    EXPECT_EQ(hull->pointMesh->CountVertices(), 8);
    // Two indices for each edge: all 12 edges of the box are there, since each still borders a
    // visible face.
    EXPECT_EQ(hull->pointMesh->indices.size(), 2u * 12u);
    ASSERT_TRUE(hull->combinedMesh);
    // Faces do not share vertices in this mesh: four visible faces with four corners each, and two
    // triangles per face. The point mesh above keeps just the 8 hull vertices.
    EXPECT_EQ(hull->combinedMesh->CountVertices(), 4 * 4);
    EXPECT_EQ(hull->combinedMesh->CountPrimitives(), 4 * 2);
    ASSERT_EQ(hull->materialMeshes.size(), 2u);
    EXPECT_EQ(hull->FindMaterialMesh(red), 1);
    // A null material has a group of its own. It comes first because face 0, which has no
    // material, is visible and precedes the red face 1.
    EXPECT_EQ(hull->FindMaterialMesh(nullptr), 0);
    EXPECT_EQ(hull->faces[1]->groupmeshindex, 1);
    // Face 4 follows face 0 in the group without a material, and face 0 takes vertices 0 to 3
    // there.
    EXPECT_EQ(hull->faces[4]->groupmeshoffset, 4);

    // Moving a vertex reaches every mesh that holds it; normals and planes stay.
    const Plane plane = hull->faces[0]->plane;
    hull->SetVertex(0, Vec3(-3, -1, -1));
    EXPECT_EQ(hull->pointMesh->GetVertexPosition(0), Vec3(-3, -1, -1));
    auto f = hull->faces[0];
    // The corner is the vertex's place within the face. It indexes the face mesh directly, and the
    // combined and material meshes once the face's offset into them is added.
    const int c = f->GetCorner(0);
    EXPECT_EQ(f->facemesh->GetVertexPosition(std::uint32_t(c)), Vec3(-3, -1, -1));
    EXPECT_EQ(hull->combinedMesh->GetVertexPosition(std::uint32_t(f->hullmeshoffset + c)), Vec3(-3, -1, -1));
    auto& group = hull->materialMeshes[std::size_t(f->groupmeshindex)];
    EXPECT_EQ(group->GetVertexPosition(std::uint32_t(f->groupmeshoffset + c)), Vec3(-3, -1, -1));
    EXPECT_EQ(f->plane, plane);

    // A new material drops the material meshes; the same one does not.
    hull->faces[1]->SetMaterial(red);
    EXPECT_EQ(hull->materialMeshes.size(), 2u);
    hull->faces[1]->SetMaterial(CreateMaterial());
    EXPECT_TRUE(hull->materialMeshes.empty());
    EXPECT_EQ(ErrorOf([&] { hull->faces[1]->SetMaterial(red, 4); }), "Index out of range");
    // A copy's faces keep links into material meshes the copy does not have: moving is safe.
    hull->BuildMeshes();
    auto copy = hull->Copy();
    copy->SetVertex(0, Vec3(-1, -1, -1));
    EXPECT_EQ(copy->vertices[0], Vec3(-1, -1, -1));
}

// The builders' vertex and face order is what the culling side writes its view volumes into.
TEST(ConvexHull, FixedOrderBuilders)
{
    auto box = CreateBoxConvexHull(2, 4, 6);
    // Vertices 0 to 3 go around the bottom and 4 to 7 around the top in the same order, so vertex
    // k + 4 lies above vertex k. FrustumHull below writes its corners in this order too.
    const std::vector<Vec3> corners{{-1, -2, -3}, {1, -2, -3}, {1, -2, 3}, {-1, -2, 3},
                                    {-1, 2, -3},  {1, 2, -3},  {1, 2, 3},  {-1, 2, 3}};
    EXPECT_EQ(box->vertices, corners);
    ASSERT_EQ(box->faces.size(), 6u);
    for (const auto& f : box->faces) EXPECT_EQ(f->indices.size(), 4u);
    EXPECT_EQ(box->edges.size(), 12u);
    EXPECT_EQ(box->bounds.min, Vec3(-1, -2, -3));
    EXPECT_EQ(box->bounds.max, Vec3(1, 2, 3));
    ExpectOutward(*box, Vec3());

    // Each row satisfies vertices - edges + faces = 2, as a closed convex solid must. The sphere
    // of 8 has two poles and three rings of 8, so 26 vertices, four bands of 8 faces, so 32, and
    // 24 + 32 = 56 edges. Check new rows the same way.
    struct Case
    {
        const char* name;
        std::shared_ptr<ConvexHull> hull;
        std::size_t vertices, faces, edges;
    } cases[] = {
        {"wedge", CreateWedgeConvexHull(2, 2, 2), 6, 5, 9},
        {"cone of 3", CreateConeConvexHull(1, 1, 1, 3), 4, 4, 6},
        {"cone of 8", CreateConeConvexHull(1, 1, 1, 8), 9, 9, 16},
        {"cylinder of 3", CreateCylinderConvexHull(1, 1, 1, 3), 6, 5, 9},
        {"sphere of 4", CreateSphereConvexHull(4, 4, 4, 4), 6, 8, 12},
        {"sphere of 5", CreateSphereConvexHull(4, 4, 4, 5), 7, 10, 15},
        {"sphere of 8", CreateSphereConvexHull(2, 2, 2, 8), 26, 32, 56},
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(k.hull);
        EXPECT_EQ(k.hull->vertices.size(), k.vertices);
        EXPECT_EQ(k.hull->faces.size(), k.faces);
        EXPECT_EQ(k.hull->edges.size(), k.edges);
        // The point is slightly below the centre because a sloping face that runs through the
        // centre would give a distance of 0 there and fail the strict test.
        ExpectOutward(*k.hull, Vec3(0, -0.1f, 0));
    }
    // A cone or cylinder needs at least 3 sides and a sphere at least 4; below that the builders
    // return null.
    EXPECT_FALSE(CreateConeConvexHull(1, 1, 1, 2));
    EXPECT_FALSE(CreateCylinderConvexHull(1, 1, 1, 2));
    EXPECT_FALSE(CreateSphereConvexHull(1, 1, 1, 3));
    // Curved sides are smoothed.
    auto cone = CreateConeConvexHull(1, 1, 1, 3);
    // Face 0 is flat and in no smoothing group; the side faces start at face 1 and are in group 1.
    EXPECT_EQ(cone->faces[0]->smoothgroups, 0u);
    EXPECT_EQ(cone->faces[1]->smoothgroups, 1u);
    // The three base vertices come first and the tip last. The height of 1 is centred on the
    // origin, so the tip is at 0.5 and the base at -0.5.
    ExpectVec(cone->vertices[3], Vec3(0, 0.5f, 0));
    ExpectVec(cone->vertices[0], Vec3(0.5f, -0.5f, 0));
}

TEST(ConvexHull, PointClouds)
{
    // Three points span no volume, so there is no hull.
    EXPECT_FALSE(CreateConvexHull(std::vector<Vec3>{Vec3(0), Vec3(1, 0, 0), Vec3(0, 1, 0)}));
    EXPECT_FALSE(CreateConvexHull(std::vector<Vec3>{}));
    // The cloud starts with the cube's centre, an inner point that must not turn up among the 8
    // hull vertices.
    std::vector<Vec3> cube{Vec3(0)};
    // The bits of i choose the signs of x, y and z: i = 5 gives (1, -1, 1).
    for (int i = 0; i < 8; ++i) cube.push_back(Vec3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f));
    auto hull = CreateConvexHull(cube);
    ASSERT_TRUE(hull);
    EXPECT_EQ(hull->vertices.size(), 8u);
    // A lower limit only, since a side of the cube may come out as several coplanar faces.
    EXPECT_GE(hull->faces.size(), 6u);
    ExpectOutward(*hull, Vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(hull->bounds.max, Vec3(1));
    EXPECT_FALSE(hull->edges.empty());
}

// A random cloud's hull: every vertex is one of the points and one of the extreme points qhull
// finds. The computer works in fixed point, so an extreme point that lies within its rounding of
// the hull's surface may be left out; none lies farther out than that.
TEST(ConvexHull, PointCloudMatchesQhull)
{
    // A fixed seed gives the same cloud on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(20261229);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    std::vector<Vec3> points;
    while (points.size() < 10000)
    {
        Vec3 p(coordinate(random), coordinate(random), coordinate(random));
        // Points outside the unit ball are thrown away, and the loop counts just those kept. A
        // ball gives many extreme points, where a cube would give few.
        if (p.Length() <= 1.0f) points.push_back(p);
    }
    const std::string input = testing::TempDir() + "hull-points.txt";
    {
        std::ofstream out(input);
        // Nine significant digits bring a float back exactly, so qhull works on the same points as
        // the hull builder.
        out.precision(9);
        // The input starts with the dimension and the number of points.
        out << "3\n" << points.size() << "\n";
        for (const Vec3& p : points) out << p.x << " " << p.y << " " << p.z << "\n";
    }
    // Fx prints the number of extreme points and then their indices into the input, which are
    // turned back into points below.
    std::FILE* pipe = popen(("qconvex Fx < " + input).c_str(), "r");
    ASSERT_TRUE(pipe) << "qconvex (qhull-bin) is needed";
    int count = 0;
    std::set<Vec3> expected;
    if (std::fscanf(pipe, "%d", &count) == 1)
        for (int i = 0, k; i < count && std::fscanf(pipe, "%d", &k) == 1; ++i) expected.insert(points[std::size_t(k)]);
    // popen starts a shell, so a command that fails shows in the exit status given by pclose.
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_GT(count, 100);

    auto hull = CreateConvexHull(points);
    ASSERT_TRUE(hull);
    const std::set<Vec3> found(hull->vertices.begin(), hull->vertices.end());
    // The set drops duplicates, so equal sizes mean that no vertex occurs twice.
    EXPECT_EQ(found.size(), hull->vertices.size());
    // The comparison is exact: hull vertices must be the input points themselves, not rounded
    // versions of them.
    for (const Vec3& v : found) EXPECT_TRUE(expected.count(v)) << v.x << ", " << v.y << ", " << v.z;
    std::size_t missing = 0;
    for (const Vec3& p : expected)
    {
        if (found.count(p)) continue;
        ++missing;
        // The largest signed distance to a face plane tells how far a point stands out of the
        // hull; it is negative for a point inside. The start value lies below any distance that
        // can occur here.
        float farthest = -1e9f;
        for (const auto& f : hull->faces) farthest = std::max(farthest, f->plane.DistanceToPoint(p));
        EXPECT_LT(farthest, 1e-3f);
    }
    // At most one in a hundred extreme points may be left out, rounded down: 250 expected points
    // would allow 2.
    EXPECT_LE(missing, expected.size() / 100);
    ExpectOutward(*hull, Vec3());
}

TEST(ConvexHull, Queries)
{
    auto box = CreateBoxConvexHull(2, 2, 2);
    // Containment.
    EXPECT_TRUE(box->ContainsAabb(Aabb(Vec3(-0.5f), Vec3(0.5f))));
    EXPECT_FALSE(box->ContainsAabb(Aabb(Vec3(-0.5f), Vec3(0.5f, 0.5f, 1.5f))));
    // The box touches the face at x = 1, and touching still counts as contained.
    EXPECT_TRUE(box->ContainsAabb(Aabb(Vec3(0.0f), Vec3(1.0f, 0.5f, 0.5f))));
    // Planes.
    EXPECT_TRUE(box->IntersectsPlane(Plane(0, 1, 0, 0), 0.001f));
    // This plane coincides with a face of the box. Touching without cutting through is not an
    // intersection.
    EXPECT_FALSE(box->IntersectsPlane(Plane(0, 1, 0, -1), 0.001f));
    // Boxes.
    EXPECT_FALSE(box->IntersectsAabb(Aabb(Vec3(5), Vec3(6))));
    // The box swallows the whole hull, so none of its corners is inside the hull.
    EXPECT_TRUE(box->IntersectsAabb(Aabb(Vec3(-3), Vec3(3))));
    EXPECT_TRUE(box->IntersectsAabb(Aabb(Vec3(0.5f), Vec3(2))));
    // A box that only the hull's edge passes through: no corner or centre inside either way.
    auto diamond = CreateConvexHull(std::vector<Vec3>{Vec3(0, 0, -3), Vec3(0, 0, 3), Vec3(3, 0, 0), Vec3(-3, 0, 0),
                                                      Vec3(0, 0.1f, 0), Vec3(0, -0.1f, 0)});
    ASSERT_TRUE(diamond);
    // The hull satisfies |x| + |z| <= 3 and is at most 0.1 thick on either side. The box's nearest
    // upright edge has 1.4 + 1.4 = 2.8 and so pierces the hull, while its corners at y = -1 and 1
    // are far off the surface.
    EXPECT_TRUE(diamond->IntersectsAabb(Aabb(Vec3(1.4f, -1, 1.4f), Vec3(1.6f, 1, 1.6f))));
    // Here the nearest upright edge has 1.6 + 1.6 = 3.2, past the rim. The bounding boxes still
    // overlap, so they alone cannot give this answer.
    EXPECT_FALSE(diamond->IntersectsAabb(Aabb(Vec3(1.6f, -1, 1.6f), Vec3(1.8f, 1, 1.8f))));
    // Points, spheres and the hull without faces.
    EXPECT_TRUE(box->IntersectsPoint(Vec3(1.5f, 0, 0), 0.5f));
    // A negative radius shrinks the hull: the point is only 0.1 inside, and 0.2 is asked for.
    EXPECT_FALSE(box->IntersectsPoint(Vec3(0.9f, 0, 0), -0.2f));
    EXPECT_TRUE(box->IntersectsSphere(Vec3(1.5f, 0, 0), 0.6f));
    // With no faces there is no plane to reject the point, so it counts as inside however far away
    // it is.
    EXPECT_TRUE(CreateConvexHull()->IntersectsPoint(Vec3(1e6f), -5.0f));
    // Segments.
    EXPECT_TRUE(box->IntersectsLine(Vec3(-0.5f), Vec3(0.5f), 0.001f));
    EXPECT_TRUE(box->IntersectsLine(Vec3(-5, 0, 0), Vec3(5, 0, 0), 0.001f));
    EXPECT_FALSE(box->IntersectsLine(Vec3(-5, 3, 0), Vec3(5, 3, 0), 0.001f));
    // Hulls.
    auto far = CreateBoxConvexHull(1, 1, 1);
    far->Translate(10, 0, 0);
    EXPECT_FALSE(box->IntersectsHull(far, 0.001f));
    // One hull lies entirely within the other. The answer must be the same from both sides,
    // although just one of them has vertices inside the other.
    EXPECT_TRUE(box->IntersectsHull(CreateBoxConvexHull(1, 1, 1), 0.001f));
    EXPECT_TRUE(CreateBoxConvexHull(1, 1, 1)->IntersectsHull(box, 0.001f));
}

TEST(ConvexHull, Picks)
{
    auto box = CreateBoxConvexHull(2, 2, 2);
    PickInfo hit;
    ASSERT_TRUE(box->Pick(Vec3(0, 0, -5), Vec3(0, 0, 5), hit));
    ExpectVec(hit.position, Vec3(0, 0, -1));
    ExpectVec(hit.normal, Vec3(0, 0, -1));
    // The pick holds its face weakly, so it must be locked before it can be compared.
    EXPECT_EQ(hit.face.lock(), box->faces[4]);
    PickInfo inside;
    // Only faces the segment enters from outside count. Starting inside, it merely leaves through
    // z = 1, and the pick stays without a face.
    EXPECT_FALSE(box->Pick(Vec3(0, 0, 0), Vec3(0, 0, 5), inside));
    EXPECT_TRUE(inside.face.expired());
    // Hidden and unpickable faces let the segment through to the next face it enters.
    box->faces[4]->SetHidden(true);
    PickInfo hidden;
    // With the entry face skipped, only the face where the segment leaves remains, and that one is
    // no hit.
    EXPECT_FALSE(box->Pick(Vec3(0, 0, -5), Vec3(0, 0, 5), hidden));
    box->faces[4]->SetHidden(false);
    auto glass = CreateMaterial();
    glass->SetPickMode(false);
    box->faces[4]->SetMaterial(glass);
    PickInfo through;
    EXPECT_FALSE(box->Pick(Vec3(0, 0, -5), Vec3(0, 0, 5), through));
    PickInfo side;
    ASSERT_TRUE(box->Pick(Vec3(-5, 0.5f, 0), Vec3(5, 0.5f, 0), side));
    ExpectVec(side.normal, Vec3(-1, 0, 0));
}

namespace
{
    // The box and segment tests written plainly over the faces' planes, one plane and one corner
    // at a time: what the hull's tests must answer.
    struct PlainTests
    {
        // A reference, so the hull must outlive this object.
        const ConvexHull& h;

        // A positive margin grows the hull and a negative one shrinks it. The default for skip
        // matches no face index. A hull without faces contains every point, and a NaN distance
        // never rejects one because the comparison is false.
        bool Inside(const Vec3& p, float margin, std::size_t skip = std::size_t(-1)) const
        {
            for (std::size_t i = 0; i < h.faces.size(); ++i)
                if (i != skip && h.faces[i]->plane.DistanceToPoint(p) > margin) return false;
            return true;
        }
        // After a quick look at the bounds, a segment hits if one end is inside or if it crosses a
        // face plane at a point that is inside all the other planes.
        bool Line(const Vec3& p0, const Vec3& p1, float tolerance) const
        {
            if (!h.bounds.IntersectsLine(p0, p1, -tolerance)) return false;
            if (Inside(p0, -tolerance) || Inside(p1, -tolerance)) return true;
            const Vec3 v = p1 - p0;
            for (std::size_t i = 0; i < h.faces.size(); ++i)
            {
                const Plane& plane = h.faces[i]->plane;
                const float den = plane.GetNormal().Dot(v);
                // The segment is nearly parallel to the plane; dividing by this value would give a
                // useless t.
                if (std::fabs(den) < 0.0001f) continue;
                // For the segment from x = -5 to 5 and a face at x = -1 with normal (-1, 0, 0),
                // the distance is 4 and den is -10, so t = 0.4 and the crossing is at x = -1.
                const float t = -plane.DistanceToPoint(p0) / den;
                if (t < -tolerance || t > 1.0f + tolerance) continue;
                // The face's own plane is skipped, because rounding could put the crossing point
                // slightly outside it.
                if (Inside(p0 + v * t, tolerance, i)) return true;
            }
            return false;
        }
        // Bit 1 picks x, bit 2 z and bit 4 y: k = 6 gives (min.x, max.y, max.z).
        static Vec3 Corner(const Aabb& b, int k)
        {
            return Vec3(k & 1 ? b.max.x : b.min.x, k & 4 ? b.max.y : b.min.y, k & 2 ? b.max.z : b.min.z);
        }
        // The corners are enough: a convex hull that holds all eight holds everything between
        // them.
        bool Contains(const Aabb& b) const
        {
            for (int k = 0; k < 8; ++k)
                if (!Inside(Corner(b, k), 0.0f)) return false;
            return true;
        }
        // Two rejections come first, by bounds and by the sphere around the box. Then any single
        // proof of contact is enough: the centre or a corner in the hull, a hull vertex in the
        // box, a box edge through the hull or a hull edge through the box.
        bool Intersects(const Aabb& b) const
        {
            if (!h.bounds.IntersectsAabb(b, 0.0f)) return false;
            // If the centre lies farther beyond a face plane than the box's radius, no part of the
            // box reaches that plane.
            if (!Inside(b.center, b.radius)) return false;
            if (Inside(b.center, 0.0f)) return true;
            for (int k = 0; k < 8; ++k)
                if (Inside(Corner(b, k), 0.0f)) return true;
            for (const Vec3& v : h.vertices)
                if (b.IntersectsPoint(v, 0.0f)) return true;
            // Corners joined by the box's twelve edges: indices differing in one bit.
            for (int k = 0; k < 8; ++k)
                for (int bit : {1, 2, 4})
                    if (!(k & bit) && Line(Corner(b, k), Corner(b, k | bit), 0.001f)) return true;
            // The last case: a hull edge passes through the box while neither solid has a vertex
            // in the other.
            for (const auto& e : h.edges)
                if (b.IntersectsLine(h.vertices[std::size_t(e->a)], h.vertices[std::size_t(e->b)], 0.0f)) return true;
            return false;
        }
    };

    // Reuses the faces of a box and moves its corners: a square of half size n at nearz and one of
    // half size f at farz. Corners 0, 1, 4 and 5 form the near square.
    std::shared_ptr<ConvexHull> FrustumHull(float n, float f, float nearz, float farz)
    {
        auto hull = CreateBoxConvexHull(1, 1, 1);
        const Vec3 corners[8] = {Vec3(-n, -n, nearz), Vec3(n, -n, nearz), Vec3(f, -f, farz), Vec3(-f, -f, farz),
                                 Vec3(-n, n, nearz),  Vec3(n, n, nearz),  Vec3(f, f, farz),  Vec3(-f, f, farz)};
        for (std::size_t i = 0; i < 8; ++i) hull->vertices[i] = corners[i];
        // The vertices were written directly, so the planes and bounds still belong to the unit
        // box until Update has run.
        hull->Update();
        hull->OrientFaces();
        return hull;
    }
}

// The hull's box and segment tests answer as the plain loops do, over frusta, boxes, spheres (up
// to more faces than the tests take at once), point clouds and boxes around, across and on the
// hulls' faces, flat, huge and not finite.
TEST(ConvexHull, BoxTestsAnswerAsThePlainLoops)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // The hull without faces is in the list on purpose: the tests must agree with the plain loops
    // there too.
    std::vector<std::shared_ptr<ConvexHull>> hulls{FrustumHull(0.5f, 50.0f, 1.0f, 100.0f), FrustumHull(1, 1, -1, 1),
                                                   CreateBoxConvexHull(2, 4, 6), CreateSphereConvexHull(3, 2, 5, 8),
                                                   CreateSphereConvexHull(2, 2, 2, 16), CreateConeConvexHull(2, 3, 2, 5),
                                                   CreateConvexHull()};
    for (int c = 0; c < 4; ++c)
    {
        std::vector<Vec3> cloud;
        // The clouds have 12, 42, 72 and 102 points, with coordinates between -3 and 3.
        for (int i = 0; i < 12 + 30 * c; ++i) cloud.push_back(Vec3(u(random), u(random), u(random)) * 3.0f);
        if (auto h = CreateConvexHull(cloud)) hulls.push_back(h);
    }
    auto turned = CreateBoxConvexHull(2, 2, 2);
    // All three components are read from the old vertex before it is assigned. The mapping is
    // linear, so the four corners of each face stay in one plane, but the faces are no longer
    // aligned with the axes.
    for (auto& v : turned->vertices) v = Vec3(v.x + 0.3f * v.y, v.y - 0.2f * v.z, v.z + 0.1f * v.x);
    turned->Update();
    hulls.push_back(turned);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    int contained = 0, met = 0, lines = 0, checked = 0;
    for (const auto& hull : hulls)
    {
        const PlainTests plain{*hull};
        // Points reach half as far again as the hull, plus 0.5: a box of size 2 is sampled to 2 on
        // either side of its centre. The added 0.5 keeps the range above zero for the empty hull.
        const Vec3 centre = hull->bounds.center, reach = hull->bounds.size * 0.75f + Vec3(0.5f);
        for (int i = 0; i < 6000; ++i)
        {
            Vec3 at = centre + Vec3(u(random) * reach.x, u(random) * reach.y, u(random) * reach.z);
            // Some boxes start on a hull vertex or face plane, exactly.
            if (i % 7 == 0 && !hull->vertices.empty()) at = hull->vertices[std::size_t(i / 7) % hull->vertices.size()];
            // Out of every five boxes one is tiny, one is huge and three are about the size of the
            // hulls.
            const float scale = i % 5 == 0 ? 0.01f : (i % 5 == 1 ? 100.0f : 1.0f);
            // The absolute values keep the box's minimum at or below its maximum.
            Vec3 half(std::fabs(u(random)) * scale, std::fabs(u(random)) * scale, std::fabs(u(random)) * scale);
            if (i % 11 == 0) half.y = 0.0f;
            Aabb box(at - half, at + half);
            if (i % 97 == 0) box = Aabb(Vec3(-inf), Vec3(inf));
            // Writing a limit directly changes neither the centre nor the radius the box was built
            // with. Both sides get the same box, so they must still agree. These conditions can
            // combine: i = 0 meets all of them.
            if (i % 89 == 0) box.max.x = nan;
            if (i % 83 == 0) box.min.z = -inf;
            const bool contains = hull->ContainsAabb(box), meets = hull->IntersectsAabb(box);
            ASSERT_EQ(contains, plain.Contains(box)) << "hull " << checked << " box " << i;
            ASSERT_EQ(meets, plain.Intersects(box)) << "hull " << checked << " box " << i;
            const Vec3 q = centre + Vec3(u(random) * reach.x, u(random) * reach.y, u(random) * reach.z);
            // Every third segment is tested without any tolerance.
            const float tolerance = i % 3 == 0 ? 0.0f : 0.001f;
            const bool line = hull->IntersectsLine(at, q, tolerance);
            ASSERT_EQ(line, plain.Line(at, q, tolerance)) << "hull " << checked << " segment " << i;
            contained += contains, met += meets, lines += line;
        }
        ++checked;
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(contained, 1000);
    EXPECT_GT(met, 20000);
    // An upper limit as well: with 12 hulls there are 72000 boxes, and fewer than 67000 may meet,
    // so more than 5000 must miss.
    EXPECT_LT(met, 6000 * int(hulls.size()) - 5000);
    EXPECT_GT(lines, 10000);
}
