// A mesh uploaded through the frame step and drawn from the shared buffers with the shipped
// unlit program covers the pixels its vertices put it on.
#include <epoxy/gl.h>

#include "Graphics/Mesh.h"
#include "Graphics/ShaderFamily.h"
#include "Graphics/TextureFormat.h"
#include "Math/Mat4.h"
#include "Render/RenderMesh.h"
#include "Render/RenderShaderFamily.h"
#include "ShaderTestSupport.h"

using namespace KorvelundTest;

TEST_F(ShaderTest, AnUploadedMeshDrawnWithTheUnlitProgramCoversItsTriangle)
{
    ASSERT_TRUE(GLStarted());
    // Triangles, base pass, static vertices, opaque.
    auto program = FamilyProgram(u"Shaders/unlit.fam", 3, 0);
    ASSERT_TRUE(program);

    // Clip space straight through identity matrices: the lower-left half of the middle square,
    // in red, counter-clockwise.
    auto corner = [](float x, float y)
    {
        Vertex v(Vec3(x, y, 0.0f), Vec3(0.0f, 0.0f, 1.0f), Vec2(), 1.0f);
        v.color = Vec4(1.0f, 0.0f, 0.0f, 1.0f);
        return v;
    };
    auto other = CreateMesh(MESH_TRIANGLES, {corner(0, 0), corner(1, 0), corner(0, 1)}, {0, 1, 2});
    auto mesh = CreateMesh(MESH_TRIANGLES, {corner(-0.5f, -0.5f), corner(0.5f, -0.5f), corner(-0.5f, 0.5f)}, {0, 1, 2});
    ASSERT_TRUE(mesh && other);
    Step(2);

    constexpr int N = 32;
    auto target = std::make_shared<Render::RenderTexture>();
    auto buffer = std::make_shared<Render::RenderBuffer>();
    Queue([target, buffer] {
        target->Initialize(1, TEXTURE_RGBA, N, N, 1, 0, false, 0, 0, -1);
        buffer->Initialize(TEXTURE_RGBA, N, N, 1, 0, false, 0, false, 1, 0, false);
        buffer->SetColorAttachment(target, 0, 0, 0);
    });
    auto drawn = Ask<std::shared_ptr<Pixmap>>([program, buffer, rm = mesh->GetRenderMesh()] {
        auto* manager = Render::RenderingThreadManager::Instance();
        manager->BindBuffers();
        GLint vertexarray = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexarray);
        // A white material record (224 bytes, colour first) in the material block's binding.
        float record[56] = {1.0f, 1.0f, 1.0f, 1.0f};
        GLuint block = 0;
        glCreateBuffers(1, &block);
        glNamedBufferData(block, sizeof(record), record, GL_STATIC_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, block);
        glBindFramebuffer(GL_FRAMEBUFFER, buffer->GetFramebuffer());
        glViewport(0, 0, N, N);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glUseProgram(program->program);
        program->SetUniform("ProjectionViewMatrix", Mat4());
        program->SetUniform("EntityMatrix", Mat4());
        program->SetUniform("CurrentTime", 0.0f);
        glBindVertexArray(static_cast<GLuint>(vertexarray));
        glDrawElementsBaseVertex(GL_TRIANGLES, rm->indexcount, GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(std::uintptr_t(rm->indexbase) * 4), rm->vertexbase);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, 0);
        glDeleteBuffers(1, &block);
        return buffer->GetPixmap(0);
    });
    ASSERT_TRUE(drawn);
    // Pixel centres: the triangle covers x, y in clip space from -0.5 with x + y < 0.
    int covered = 0, wrong = 0;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
        {
            const float cx = (x + 0.5f) / N * 2.0f - 1.0f, cy = (y + 0.5f) / N * 2.0f - 1.0f;
            const bool inside = cx > -0.5f && cy > -0.5f && cx + cy < 0.0f;
            const bool edge = std::abs(cx + 0.5f) < 0.07f || std::abs(cy + 0.5f) < 0.07f || std::abs(cx + cy) < 0.1f;
            if (edge) continue;
            // The pixmap's rows go up from the framebuffer's bottom row, as GL reads them.
            const std::uint8_t* p = drawn->pixels->Data() + (y * N + x) * 4;
            const bool red = p[0] > 250 && p[1] < 5 && p[2] < 5;
            const bool black = p[0] < 5 && p[1] < 5 && p[2] < 5;
            covered += inside && red;
            wrong += inside ? !red : !black;
        }
    EXPECT_GT(covered, 60);
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE([&] {
        for (auto& l : Posted())
            if (l.find("Error") != std::string::npos) return true;
        return false;
    }()) << ::testing::PrintToString(Printed());
}
