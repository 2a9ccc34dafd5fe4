// The peer of GuiTilesBenchmark: Dear ImGui (Debian's libimgui-dev) with its OpenGL 3 backend
// drawing an equivalent window (the same 500 widgets at the same places: buttons and labels of
// 74 x 24 in rows of 11, a list box of 200 rows at (900, 20) of 360 x 680) at 1280 x 720 on the
// engine's rendering thread, its llvmpipe context through EGL, into a colour texture. One
// button's caption changes each pass, as in the engine's benchmark. ImGui rebuilds the whole
// window every frame: its main-thread part is NewFrame, the widgets and Render; its frame adds the
// backend's draw and waits for the driver to finish.
#include "RenderThreadSupport.h"

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Korvelund;

namespace
{
    constexpr int W = 1280, H = 720;
    const char* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    struct Peer
    {
        GLuint framebuffer = 0, colour = 0;
        bool ok = false;

        Peer()
        {
            BenchmarkSupport::Manager();
            IMGUI_CHECKVERSION();
            ImGui::CreateContext();
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(float(W), float(H));
            io.IniFilename = nullptr;
            // The engine's interfaces draw text at 12 pixels with DejaVu Sans.
            io.Fonts->AddFontFromFileTTF(DejaVu, 12.0f);
            BenchmarkSupport::OnRenderThread([this] {
                glCreateTextures(GL_TEXTURE_2D, 1, &colour);
                glTextureStorage2D(colour, 1, GL_RGBA8, W, H);
                glCreateFramebuffers(1, &framebuffer);
                glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0);
                ok = glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                     ImGui_ImplOpenGL3_Init("#version 450");
                // Its programs and the font texture.
                if (ok) ImGui_ImplOpenGL3_NewFrame();
            });
        }
        ~Peer()
        {
            BenchmarkSupport::OnRenderThread([this] {
                if (ok) ImGui_ImplOpenGL3_Shutdown();
                glDeleteFramebuffers(1, &framebuffer);
                glDeleteTextures(1, &colour);
            });
            ImGui::DestroyContext();
        }

        // The window with the changed caption when changed is set.
        void Build(bool changed)
        {
            ImGuiIO& io = ImGui::GetIO();
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(float(W), float(H)));
            ImGui::Begin("Widgets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
            ImGui::SetCursorPos(ImVec2(900, 20));
            if (ImGui::BeginListBox("##list", ImVec2(360, 680)))
            {
                char row[32];
                for (int i = 0; i < 200; ++i)
                {
                    std::snprintf(row, sizeof row, "Row %d", i);
                    ImGui::Selectable(row, i == 0);
                }
                ImGui::EndListBox();
            }
            char id[48];
            for (int i = 0; i < 499; ++i)
            {
                const float x = float(10 + (i % 11) * 80), y = float(10 + (i / 11) * 30);
                ImGui::SetCursorPos(ImVec2(x, y));
                if (i % 2 == 0)
                {
                    // The first button's caption is the one the engine's benchmark changes.
                    std::snprintf(id, sizeof id, "%s##%d", i == 0 && changed ? "Changed" : "Button", i);
                    ImGui::Button(id, ImVec2(74, 24));
                }
                else
                    ImGui::TextUnformatted("Label");
            }
            ImGui::End();
            ImGui::Render();
        }

        // Pixels of the last frame that are not the clear colour (the window's background
        // covers the target: a backend that drew nothing shows 0).
        double Covered()
        {
            std::vector<std::uint8_t> pixels(std::size_t(W) * H * 4);
            BenchmarkSupport::OnRenderThread([&] { glGetTextureImage(colour, 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(pixels.size()), pixels.data()); });
            std::size_t covered = 0;
            for (std::size_t i = 0; i < pixels.size(); i += 4) covered += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0;
            return double(covered) / double(std::size_t(W) * H);
        }

        void Draw()
        {
            BenchmarkSupport::OnRenderThread([this] {
                glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                glViewport(0, 0, W, H);
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_NewFrame();
                ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
                glFinish();
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
            });
        }
    };

    Peer& Shared()
    {
        static Peer peer;
        return peer;
    }

    void ImGuiRebuildAfterOneChange(benchmark::State& state)
    {
        Peer& p = Shared();
        if (!p.ok)
        {
            state.SkipWithError("ImGui's OpenGL 3 backend did not start");
            return;
        }
        int n = 0;
        for (auto _ : state) p.Build(++n % 2);
        state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    }
    BENCHMARK(ImGuiRebuildAfterOneChange)->Unit(benchmark::kMicrosecond);

    void ImGuiFrameAfterOneChange(benchmark::State& state)
    {
        Peer& p = Shared();
        if (!p.ok)
        {
            state.SkipWithError("ImGui's OpenGL 3 backend did not start");
            return;
        }
        for (int i = 0; i < 3; ++i)
        {
            p.Build(i % 2);
            p.Draw();
        }
        int n = 0;
        for (auto _ : state)
        {
            p.Build(++n % 2);
            p.Draw();
        }
        state.counters["covered"] = p.Covered();
    }
    BENCHMARK(ImGuiFrameAfterOneChange)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_MAIN();
