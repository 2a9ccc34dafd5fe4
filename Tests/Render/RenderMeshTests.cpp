/*
 * Meshes are built and edited on the test's thread, and these checks follow their data into the
 * shared OpenGL vertex and index buffers on the rendering thread. A typical test makes a mesh,
 * lets Step run frames so that its edits travel, takes a snapshot of the render mesh's ranges
 * through Ask, and compares the bytes found there with bytes packed afresh from the mesh. The rest
 * look at the render mesh itself: its range bookkeeping, material slots and mirrored settings.
 * Render mesh fields are read inside lambdas given to Ask or OnRenderThread, not straight from the
 * test's thread.
 */
#include <epoxy/gl.h>

#include <cstring>
#include <map>
#include <random>

#include "RenderTestSupport.h"

#include "Graphics/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/VertexPacking.h"
#include "Render/RangeAllocator.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderMesh.h"
#include "Rendering/OpenGL/GPUBuffer.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SharedBuffers.h"

using namespace KorvelundTest;
using namespace Korvelund;

namespace
{
    class RenderMeshes : public RenderTest
    {
    protected:
        // A skip raised in SetUp keeps the test body from running, so the bodies use the device
        // without asking whether there is one.
        void SetUp() override
        {
            RenderTest::SetUp();
            if (!GLStarted()) GTEST_SKIP() << "no OpenGL";
        }

        // Position and texture coordinates both follow x and y, so corners at different places
        // pack to different bytes and a mixed-up vertex order shows in the comparison.
        static Vertex Corner(float x, float y, float r, float g)
        {
            Vertex v(Vec3(x, y, 0.0f), Vec3(0.0f, 0.0f, 1.0f), Vec2(x, y), 1.0f);
            v.color = Vec4(r, g, 0.25f, 1.0f);
            v.channels = Vec4(0.0f, 0.5f, 0.25f, 1.0f);
            return v;
        }

        // The bytes of the shared buffer at offset (rendering thread).
        static std::vector<std::uint8_t> Read(int which, std::uint64_t offset, std::size_t size)
        {
            auto* device = Render::RenderingThreadManager::ActiveDevice();
            auto* shared = device->GetSharedBuffers();
            // Zero picks the vertex buffer, any other value the index buffer.
            const Render::GPUBuffer& buffer = which == 0 ? *shared->vertex : *shared->index;
            std::vector<std::uint8_t> out(size);
            // A range past the end gives an empty vector, which fails the caller's comparison.
            // Without this the GL call would only raise an error and leave the zeros that out was
            // filled with.
            if (offset + size > buffer.GetSize()) return {};
            // Reads by buffer name without binding it, so the bindings the renderer has made stay
            // as they are.
            glGetNamedBufferSubData(buffer.GetHandle(), static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size), out.data());
            return out;
        }

        // A copy of the render mesh's bookkeeping, taken in one go on the rendering thread. The
        // bases count elements, not bytes: 48 bytes for each vertex, 4 for each index. A base of
        // -1 means that no range is held.
        struct Placement
        {
            int vertexbase, indexbase, secondindexbase, vertexcount, indexcount, secondindexcount;
            std::uint64_t modifications;
        };
        static Placement PlacementOf(const std::shared_ptr<Mesh>& mesh)
        {
            return Ask<Placement>([rm = mesh->GetRenderMesh()]
                                  { return Placement{rm->vertexbase, rm->indexbase, rm->secondindexbase, rm->vertexcount,
                                                     rm->indexcount, rm->secondindexcount, rm->modifications}; });
        }

        // What the mesh's vertices pack to now.
        static std::vector<std::uint8_t> Packed(const std::shared_ptr<Mesh>& mesh)
        {
            // Packing runs on a copy, so the mesh's own vertices stay untouched whatever
            // PackVertices does to its input.
            std::vector<Vertex> copy = mesh->vertices;
            std::vector<Render::GPUVertex> records(copy.size());
            PackVertices(copy.data(), copy.size(), mesh->GetSkinned(), records.data());
            // 48 is the byte size of one GPUVertex. If that record changes, this factor, the ones
            // in ExpectUploaded and the ones in the screen quad test have to change with it.
            std::vector<std::uint8_t> bytes(records.size() * 48);
            std::memcpy(bytes.data(), records.data(), bytes.size());
            return bytes;
        }

        static std::vector<std::uint8_t> Bytes(const std::vector<std::uint32_t>& values)
        {
            std::vector<std::uint8_t> bytes(values.size() * 4);
            std::memcpy(bytes.data(), values.data(), bytes.size());
            return bytes;
        }

        // The mesh's data read back from the shared buffers at its ranges equals what it packed.
        static void ExpectUploaded(const std::shared_ptr<Mesh>& mesh, const std::vector<std::uint32_t>& second)
        {
            const Placement p = PlacementOf(mesh);
            // A base of -1 would turn into a huge unsigned offset below, so the helper stops here.
            // ASSERT returns from this helper only; the test that called it goes on.
            ASSERT_GE(p.vertexbase, 0);
            ASSERT_GE(p.indexbase, 0);
            EXPECT_EQ(p.vertexcount, mesh->CountVertices());
            EXPECT_EQ(p.indexcount, static_cast<int>(mesh->indices.size()));
            // The base is widened to 64 bits before it is multiplied, so a far range cannot
            // overflow int. A vertexbase of 10 reads from byte 480.
            const auto vertices = Ask<std::vector<std::uint8_t>>([&] { return Read(0, std::uint64_t(p.vertexbase) * 48, mesh->vertices.size() * 48); });
            EXPECT_EQ(vertices, Packed(mesh));
            const auto indices = Ask<std::vector<std::uint8_t>>([&] { return Read(1, std::uint64_t(p.indexbase) * 4, mesh->indices.size() * 4); });
            EXPECT_EQ(indices, Bytes(mesh->indices));
            // The count is compared before the early return, so a mesh expected to have no second
            // list fails if it has one.
            EXPECT_EQ(p.secondindexcount, static_cast<int>(second.size()));
            if (second.empty()) return;
            ASSERT_GE(p.secondindexbase, 0);
            const auto triangles = Ask<std::vector<std::uint8_t>>([&] { return Read(1, std::uint64_t(p.secondindexbase) * 4, second.size() * 4); });
            EXPECT_EQ(triangles, Bytes(second));
        }
    };
}

TEST_F(RenderMeshes, UploadedDataReadsBackAtTheMeshRanges)
{
    auto quad = CreateMesh(MESH_QUADS, {Corner(0, 0, 1, 0), Corner(1, 0, 0, 1), Corner(1, 1, 0.5f, 0.5f), Corner(0, 1, 0.2f, 0.8f)},
                           {0, 1, 2, 3});
    auto triangle = CreateMesh(MESH_TRIANGLES, {Corner(0, 0, 1, 1), Corner(2, 0, 0, 0), Corner(0, 2, 1, 0)}, {0, 1, 2});
    ASSERT_TRUE(quad && triangle);
    Step(2);
    // The quad keeps its four indices and gets a second list of two triangles, 0 2 1 and 0 3 2.
    // They share the diagonal 0-2 and run opposite to the order in which the corners were given.
    ExpectUploaded(quad, {0, 2, 1, 0, 3, 2});
    ExpectUploaded(triangle, {});
    // The two meshes hold different ranges.
    EXPECT_NE(PlacementOf(quad).vertexbase, PlacementOf(triangle).vertexbase);
}

TEST_F(RenderMeshes, ACornerNamingAMissingVertexIsReportedOnceAndItsPrimitiveLeftOut)
{
    for (MeshPrimitives type : {MESH_TRIANGLES, MESH_QUADS})
    {
        SCOPED_TRACE(int(type));
        // The enumerator's value serves as the number of corners in a primitive: 3 for triangles,
        // 4 for quads.
        const std::uint32_t per = std::uint32_t(type);
        auto mesh = CreateMesh(type, {Corner(0, 0, 1, 1), Corner(2, 0, 0, 0), Corner(0, 2, 1, 0), Corner(2, 2, 0, 1)});
        ASSERT_TRUE(mesh);
        // Three primitives; the middle one names vertex 9 of 4.
        for (std::uint32_t p = 0; p < 3; ++p)
            for (std::uint32_t k = 0; k < per; ++k) mesh->AddIndex(p == 1 && k == 1 ? 9u : k);
        // Lines from earlier work are dropped, so the count below covers just these three frames,
        // during which the bad corner stays in place.
        Printed().clear();
        EXPECT_NO_THROW(Step(3));
        // The bad index sits at place per + 1 counted from zero, while the message counts corners
        // from one. For triangles that is index 4, reported as corner 5.
        int errors = 0;
        for (const auto& line : Printed())
            if (line.find("Error: Mesh corner " + std::to_string(per + 2) + " names vertex 9, which does not exist (4 vertices)") == 0)
                ++errors;
            else
                EXPECT_EQ(line.find("Error:"), std::string::npos) << line;
        EXPECT_EQ(errors, 1);
        const Placement p = PlacementOf(mesh);
        EXPECT_EQ(p.vertexcount, 4);
        // Two of the three primitives remain, so 6 indices for triangles and 8 for quads. The
        // vertices are all kept.
        EXPECT_EQ(p.indexcount, int(2 * per));
        // The event pump's frame steps raise nothing either.
        EXPECT_NO_THROW(PeekEvent());
        // Mended, it uploads whole.
        mesh->SetIndex(int(per + 1), 1);
        mesh->UpdateBounds();
        Printed().clear();
        Step(2);
        EXPECT_FALSE(PrintedContains("Error:"));
        EXPECT_EQ(PlacementOf(mesh).indexcount, int(3 * per));
    }
}

TEST_F(RenderMeshes, EditsBeforeAFrameGiveOneModifyAndDestroyedMeshesNone)
{
    auto mesh = CreateMesh(MESH_TRIANGLES, {Corner(0, 0, 1, 1), Corner(2, 0, 0, 0), Corner(0, 2, 1, 0)}, {0, 1, 2});
    Step(2);
    const std::uint64_t first = PlacementOf(mesh).modifications;
    // Making the mesh with its data counts as one modification, however many frames have passed
    // since.
    EXPECT_EQ(first, 1u);
    // Both edits fall before the next frame and are carried by a single Modify, so the counter
    // goes from 1 to 2 and not to 3.
    mesh->SetVertexPosition(1, 3.0f, 0.0f, 0.0f);
    mesh->SetVertexColor(2, 0.0f, 0.0f, 1.0f, 1.0f);
    Step(3);
    EXPECT_EQ(PlacementOf(mesh).modifications, first + 1);
    ExpectUploaded(mesh, {});

    auto doomed = CreateMesh(MESH_TRIANGLES, {Corner(0, 0, 1, 1), Corner(2, 0, 0, 0), Corner(0, 2, 1, 0)}, {0, 1, 2});
    // Held separately so that the render mesh can still be inspected once its mesh is gone.
    auto counterpart = doomed->GetRenderMesh();
    doomed->SetVertexPosition(0, 1.0f, 1.0f, 1.0f);
    // The mesh dies before any frame has run, so neither its creation nor its edit may reach the
    // counterpart: no modification and no range.
    doomed.reset();
    Step(2);
    EXPECT_EQ(Ask<std::uint64_t>([counterpart] { return counterpart->modifications; }), 0u);
    EXPECT_EQ(Ask<int>([counterpart] { return counterpart->vertexbase; }), -1);
    // Captured by reference, so it is the test's own pointer that is emptied, and this happens on
    // the rendering thread.
    OnRenderThread([&counterpart] { counterpart.reset(); });
}

TEST_F(RenderMeshes, GrowingMeshesMoveToLargerRangesWithoutWritingOverOthers)
{
    auto grows = CreateMesh(MESH_TRIANGLES, {Corner(0, 0, 1, 1), Corner(2, 0, 0, 0), Corner(0, 2, 1, 0)}, {0, 1, 2});
    Step(2);
    // Made only after the first mesh has its range. If the growing mesh were written on past its
    // old end, the bytes of this one could be hit.
    auto after = CreateMesh(MESH_TRIANGLES, {Corner(5, 5, 0, 1), Corner(6, 5, 1, 0), Corner(5, 6, 1, 1)}, {0, 1, 2});
    Step(2);
    const Placement before = PlacementOf(grows);
    for (int n = 0; n < 30; ++n)
    {
        const float x = static_cast<float>(n);
        const std::uint32_t a = grows->AddVertex(x, 0, 0, 0, 0, 1, 0, 0, 1);
        const std::uint32_t b = grows->AddVertex(x + 1, 0, 0, 0, 0, 1, 0, 0, 1);
        const std::uint32_t c = grows->AddVertex(x, 1, 0, 0, 0, 1, 0, 0, 1);
        grows->AddPrimitive(a, b, c);
        // Frames run after 10, 20 and 30 added triangles, so the mesh outgrows its range while in
        // use. It ends with 3 + 90 = 93 vertices.
        if (n % 10 == 9) Step(1);
    }
    Step(2);
    const Placement moved = PlacementOf(grows);
    EXPECT_NE(moved.vertexbase, before.vertexbase);
    ExpectUploaded(grows, {});
    ExpectUploaded(after, {});
    EXPECT_EQ(Ask<std::size_t>([] { return Render::RenderMesh::CountRetiredRanges(); }), 0u);
    // A same-sized edit keeps the ranges.
    grows->SetVertexPosition(0, 9.0f, 9.0f, 9.0f);
    Step(2);
    EXPECT_EQ(PlacementOf(grows).vertexbase, moved.vertexbase);
    EXPECT_EQ(PlacementOf(grows).indexbase, moved.indexbase);
    ExpectUploaded(grows, {});
}

TEST_F(RenderMeshes, ManyMeshesMadeAndFreedGiveTheirRangesBack)
{
    // Compares whole allocation maps, so a range that leaked, moved or changed its size makes two
    // snapshots differ.
    struct Ranges
    {
        std::map<int, int> vertices, indices, values;
        bool operator==(const Ranges&) const = default;
    };
    auto now = [] { return Ranges{Render::RangeAllocator::Vertices().GetAllocations(), Render::RangeAllocator::Indices().GetAllocations(),
                                  Render::RangeAllocator::Values().GetAllocations()}; };
    const Ranges start = Ask<Ranges>(now);
    OnRenderThread(
        [&]
        {
            // A fixed seed repeats the same sequence of makes and drops on each run.
            std::mt19937 random(99);
            std::vector<std::shared_ptr<Render::RenderMesh>> live;
            int made = 0;
            while (made < 10000 || !live.empty())
            {
                // Two turns in three make a mesh, so the live set tends to grow until 10000 have
                // been made; after that each turn drops one until none is left.
                if (made < 10000 && (live.empty() || random() % 3 != 0))
                {
                    auto mesh = std::make_shared<Render::RenderMesh>();
                    const std::size_t n = 1 + random() % 40;
                    std::vector<std::uint32_t> extra(random() % 2 ? n : 0, 7u);
                    // The second index list and the extra values are each left out about half the
                    // time, so meshes with and without those ranges are mixed.
                    mesh->Modify(std::vector<Render::GPUVertex>(n), std::vector<std::uint32_t>(n * 3, 0u),
                                 std::vector<std::uint32_t>(random() % 2 ? n : 0, 0u), Vec3(), Vec3(1.0f), extra);
                    EXPECT_NE(mesh->extrabase, 0);
                    live.push_back(std::move(mesh));
                    ++made;
                }
                else
                {
                    const std::size_t pick = random() % live.size();
                    // The last pointer takes the dropped one's place, which avoids shifting the
                    // vector. If pick is the last itself, the move onto itself leaves it unchanged
                    // and pop_back drops it.
                    live[pick] = std::move(live.back());
                    live.pop_back();
                }
            }
            // Emptied within the same command, before the thread can go on to a frame with uploads
            // listed for meshes that no longer exist.
            Render::RenderingThreadManager::Instance()->meshuploads.clear();
        });
    EXPECT_EQ(Ask<Ranges>(now), start);
}

TEST_F(RenderMeshes, MaterialSlotsAndTessellation)
{
    OnRenderThread(
        []
        {
            auto* m = Render::RenderingThreadManager::Instance();
            auto saved = m->defaultmaterial;
            auto fallback = std::make_shared<Render::RenderMaterial>();
            // A material known to the test stands in as the default, so that slots can be compared
            // by identity.
            m->defaultmaterial = fallback;
            auto mesh = std::make_shared<Render::RenderMesh>();
            mesh->Initialize();
            EXPECT_EQ(mesh->CountMaterials(), 1);
            EXPECT_EQ(mesh->materials[0], fallback);
            // A null material stands for the default, and naming slot 2 stretches the list from
            // one slot to three.
            mesh->SetMaterial(nullptr, 2);
            EXPECT_EQ(mesh->materials[2], fallback);
            EXPECT_EQ(mesh->CountMaterials(), 3);
            EXPECT_FALSE(mesh->GetTessellation());
            auto tessellated = std::make_shared<Render::RenderMaterial>();
            tessellated->settings.tessellation = true;
            // One tessellated material in any slot is enough; taking it out ends the tessellation
            // again, unless SetTessellation has asked for it.
            mesh->SetMaterial(tessellated, 1);
            EXPECT_TRUE(mesh->GetTessellation());
            mesh->SetMaterial(nullptr, 1);
            EXPECT_FALSE(mesh->GetTessellation());
            mesh->SetTessellation(true);
            EXPECT_TRUE(mesh->GetTessellation());
            EXPECT_EQ(mesh->flags & 1, 1);
            mesh->SetMaterial(tessellated, 7); // outside the slots: ignored
            EXPECT_EQ(mesh->CountMaterials(), 3);
            // Empty data changes only the counts.
            mesh->Modify({}, {1, 2, 3}, {}, Vec3(), Vec3(), {});
            EXPECT_EQ(mesh->vertexbase, -1);
            EXPECT_EQ(mesh->indexcount, 3);
            // The default belongs to the manager and not to this test, so it is put back. The
            // checks above are EXPECTs, which do not return early, so a failed one still gets
            // here.
            m->defaultmaterial = saved;
        });
}

TEST_F(RenderMeshes, MirroredSettersReachTheRenderMesh)
{
    auto mesh = CreateMesh(MESH_TRIANGLES, {Corner(0, 0, 1, 1), Corner(2, 0, 0, 0), Corner(0, 2, 1, 0)}, {0, 1, 2});
    auto material = CreateMaterial();
    mesh->SetMaterial(material, 1);
    mesh->SetRenderLayers(0x5);
    mesh->SetTessellation(true);
    mesh->SetSkinned(true);
    Step(2);
    struct Seen
    {
        std::shared_ptr<Render::RenderMaterial> slot1;
        int count = 0;
        std::uint32_t layers = 0;
        bool tessellated = false, skinned = false, twin = false;
        int primitivesize = 0;
    };
    const Seen seen = Ask<Seen>([rm = mesh->GetRenderMesh()]
                                { return Seen{rm->materials[1], rm->CountMaterials(), rm->renderlayers, rm->tessellated,
                                              rm->skinned, rm->cullingsurface != nullptr, rm->primitivesize}; });
    EXPECT_EQ(seen.slot1, material->GetRenderMaterial());
    EXPECT_EQ(seen.count, 2);
    EXPECT_EQ(seen.layers, 0x5u);
    EXPECT_TRUE(seen.tessellated);
    EXPECT_TRUE(seen.skinned);
    EXPECT_TRUE(seen.twin);
    EXPECT_EQ(seen.primitivesize, 3);
    EXPECT_EQ(mesh->flagword & 1u, 1u);
    // The mesh refuses an outside slot with an exception at the call, whereas the render mesh's
    // own SetMaterial passes over one silently.
    EXPECT_THROW(mesh->SetMaterial(material, 4), std::runtime_error);
    // Taking the material out of slot 1 leaves the default material there.
    mesh->SetMaterial(nullptr, 1);
    Step(2);
    EXPECT_EQ(Ask<std::shared_ptr<Render::RenderMaterial>>([rm = mesh->GetRenderMesh()] { return rm->materials[1]; }),
              Ask<std::shared_ptr<Render::RenderMaterial>>([] { return Render::RenderingThreadManager::Instance()->defaultmaterial; }));
}

TEST_F(RenderMeshes, TheFirstFrameMakesTheScreenQuad)
{
    Step(2);
    struct Quad
    {
        bool made = false, uploaded = false;
        int vertexbase = -1, indexbase = -1, vertexcount = 0;
    };
    const Quad q = Ask<Quad>([] {
        auto& rm = Render::RenderingThreadManager::Instance()->quadmesh;
        // The quad mesh may be missing, in which case the defaults with made = false come back and
        // the ASSERT below reports it.
        return rm ? Quad{true, rm->uploaded, rm->vertexbase, rm->indexbase, rm->vertexcount} : Quad{};
    });
    ASSERT_TRUE(q.made);
    EXPECT_TRUE(q.uploaded);
    EXPECT_EQ(q.vertexcount, 4);
    // 24 bytes are six indices of four bytes: two triangles on the shared edge 0-2.
    const auto indices = Ask<std::vector<std::uint8_t>>([&] { return Read(1, std::uint64_t(q.indexbase) * 4, 24); });
    EXPECT_EQ(indices, Bytes({0, 2, 1, 3, 2, 0}));
    const auto vertices = Ask<std::vector<std::uint8_t>>([&] { return Read(0, std::uint64_t(q.vertexbase) * 48, 48 * 4); });
    // Read returns nothing for a range outside the buffer, so the size has to be settled before
    // the loop indexes the bytes.
    ASSERT_EQ(vertices.size(), 48u * 4);
    // No geometry: zero positions and texture coordinates, the identity frame.
    for (int v = 0; v < 4; ++v)
        for (int b = 0; b < 28; ++b) EXPECT_EQ(vertices[std::size_t(v * 48 + b)], 0) << v << " " << b;
}
