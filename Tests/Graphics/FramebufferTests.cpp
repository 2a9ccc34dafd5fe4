// Framebuffers of windows and texture buffers: creation rules, sizes, attachments, captures
// delivered one a frame, and what the bare script objects answer. Window cases need a display
// (DISPLAY) and are skipped without one.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <thread>

#include "Core/Buffer.h"
#include "Events/Event.h"
#include "Graphics/Framebuffer.h"
#include "Graphics/Pixmap.h"
#include "Graphics/PixmapTestSupport.h"
#include "Graphics/TextureBuffer.h"
#include "Graphics/TextureWriter.h"
#include "Graphics/TextureTestSupport.h"
#include "LuaTestSupport.h"
#include "Render/RenderContext.h"
#include "Scripting/VirtualMachine.h"
#include "TextureFileTestSupport.h"
#include "Window/Window.h"

using namespace Korvelund;
using Korvelund::Testing::Printed;
using Korvelund::Testing::RecordedCommands;
using ::testing::ElementsAre;

namespace
{
    // KORVELUND_TEST_SINGLETHREADED=1 starts the engine with its multithreading off.
    const bool mode = [] {
        // Runs during static initialization, so the option is set before a SetUp in this file
        // first asks for the engine. The null test comes first because building a std::string from
        // a null pointer is undefined. A value such as "true" or "01" leaves multithreading alone.
        if (const char* s = std::getenv("KORVELUND_TEST_SINGLETHREADED"); s && std::string(s) == "1")
            Core::GameEngine::Options().multithreaded = false;
        // The last argument 0 means an existing value is kept, so a caller who exports
        // LIBGL_ALWAYS_SOFTWARE=0 still gets the hardware driver. Mesa reads the variable when it
        // loads, hence the setting this early.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        return true;
    }();

    // Asks the engine rather than the environment, so the tests branch on the mode that is really
    // in force.
    bool Multithreaded() { return Core::GameEngine::Get()->multithreaded; }

    // The helpers are static and keep no state between tests. Tests that need a window check
    // HasDisplay() before OpenWindow(), while texture buffer tests run without a display.
    class FramebufferTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Core::GameEngine::Get(); }

        static bool HasDisplay()
        {
            // An empty DISPLAY counts as no display, the same as an unset one.
            const char* display = std::getenv("DISPLAY");
            return display && *display;
        }
        static std::shared_ptr<Window> OpenWindow(int width, int height, int style)
        {
            auto w = CreateWindow("Framebuffer", 40, 40, width, height, nullptr, style);
            // X11 maps and sizes windows asynchronously, so events are pumped for at least 300 ms
            // (30 rounds of 10 ms) before the window is handed out. A window that could not be
            // made skips the wait, and the caller gets the null pointer to assert on.
            for (int i = 0; w && i < 30; ++i)
            {
                PeekEvent();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return w;
        }
        static void Step(int n = 1)
        {
            for (int i = 0; i < n; ++i) RecordedCommands::Sync();
        }
        // A pixmap of distinct bytes in the format.
        static std::shared_ptr<Pixmap> Pattern(int w, int h, int format)
        {
            auto p = CreatePixmap(w, h, format);
            const auto bytes = p->pixels->GetSize();
            // The factor 7 changes neighbouring bytes, and i / 64 keeps the pattern from repeating
            // every 256 bytes. In a 256 pixel wide RGBA pixmap, row 1 starts at byte 1024 and gets
            // (7168 + 16) & 255 = 16, while row 0 starts with 0, so a capture shifted by one row
            // fails the comparison.
            for (std::uint64_t i = 0; i < bytes; ++i) p->pixels->PokeByte(i, std::uint8_t((i * 7 + i / 64) & 0xff));
            // Overwrites the bytes above with floats from 0 up to but not including 1, since
            // arbitrary bytes could form NaNs or huge values. A row of 256 pixels holds 1024
            // floats, not a multiple of 977, so row 1 starts at 47 / 977 rather than at 0 again.
            if (format == TEXTURE_RGBA32)
                for (std::uint64_t i = 0; i < bytes / 4; ++i) p->pixels->PokeFloat(i * 4, float(i % 977) / 977.0f);
            return p;
        }
    };
}

TEST_F(FramebufferTest, WindowlessOrOddSampleRequestsGiveNothingSilently)
{
    // Placed before the display check, so the null window case is tested on headless machines too.
    // The inner expectation checks the result, the outer one that nothing is printed.
    EXPECT_EQ(Printed([] { EXPECT_EQ(CreateFramebuffer(nullptr, 1), nullptr); }), "");
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    auto w = OpenWindow(64, 48, WINDOW_TITLEBAR);
    ASSERT_NE(w, nullptr);
    // A sample count of 3 is refused, while the tests below get framebuffers with 1 and 4.
    EXPECT_EQ(Printed([&] { EXPECT_EQ(CreateFramebuffer(w, 3), nullptr); }), "");
    EXPECT_EQ(w->GetFramebuffer(), nullptr);
}

TEST_F(FramebufferTest, AWindowKeepsAWeakLinkToItsNewestFramebuffer)
{
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    auto w = OpenWindow(64, 48, WINDOW_TITLEBAR);
    // Must exist before the framebuffer is created, or the Initialize command checked below would
    // be missed.
    RecordedCommands commands;
    auto first = CreateFramebuffer(w, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetFramebuffer(w), first);
    EXPECT_EQ(first->GetSize(), w->ClientSize());
    EXPECT_EQ(first->GetWindow(), w);
    auto names = commands.Names(first->GetRenderBuffer().get());
    // ElementsAre compares the whole list, so a second command queued by creation would fail here
    // as well.
    EXPECT_THAT(names, ElementsAre("RenderContext::Initialize"));
    auto second = CreateFramebuffer(w, 4);
    EXPECT_EQ(GetFramebuffer(w), second);
    // The newer framebuffer takes over the window's link, but the older one still knows its
    // window.
    EXPECT_EQ(first->GetWindow(), w);
    // This was the last strong reference, so the window's link expires. It does not fall back to
    // the first framebuffer, although that one is still alive.
    second.reset();
    EXPECT_EQ(w->GetFramebuffer(), nullptr);
    // A resizable window is refused under multithreading only.
    auto resizable = OpenWindow(64, 48, WINDOW_TITLEBAR | WINDOW_RESIZABLE);
    std::shared_ptr<Framebuffer> made;
    // Printed returns the text that was output, so the framebuffer leaves the lambda through a
    // captured variable.
    std::string out = Printed([&] { made = CreateFramebuffer(resizable, 1); });
    if (Multithreaded())
    {
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(out, "Error: Cannot create a framebuffer on a resizable window when multithreading is enabled.\n");
    }
    else
        EXPECT_NE(made, nullptr);
}

TEST_F(FramebufferTest, ResizingTellsTheContextAndGetSizeFollowsTheWindow)
{
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    auto w = OpenWindow(64, 48, WINDOW_TITLEBAR);
    auto framebuffer = CreateFramebuffer(w, 1);
    ASSERT_NE(framebuffer, nullptr);
    const iVec2 before = framebuffer->GetSize();
    if (Multithreaded())
    {
        // Written as try and catch because the message is compared too; the failure added after
        // SetShape reports a resize that went through.
        try
        {
            w->SetShape(40, 40, 200, 150);
            ADD_FAILURE() << "no error";
        }
        catch (const std::exception& e)
        {
            EXPECT_STREQ(e.what(), "Cannot change the size of a window that has a framebuffer in a multithreaded application.");
        }
        EXPECT_EQ(framebuffer->GetSize(), before);
        // Passing the window's present size back changes the position alone, which must not throw.
        // The rest of the test covers the single-threaded mode, hence the return.
        w->SetShape(60, 60, w->GetSize().x, w->GetSize().y); // moving alone is allowed
        return;
    }
    RecordedCommands commands;
    w->SetShape(40, 40, 200, 150);
    // The expected size is read from the window instead of assumed to be 200 x 150, because
    // SetShape and the client area need not agree on a window with a title bar.
    const iVec2 now = w->ClientSize();
    EXPECT_NE(now, before);
    EXPECT_EQ(framebuffer->GetSize(), now);
    EXPECT_EQ(framebuffer->size, now);
    auto recorded = commands.Take(framebuffer->GetRenderBuffer().get());
    // Contains accepts further commands around the resize. A client area of 200 x 150 would need
    // the entry "RenderContext::SetSize(200,150)".
    EXPECT_THAT(recorded, ::testing::Contains("RenderContext::SetSize(" + std::to_string(now.x) + "," + std::to_string(now.y) + ")"));
}

TEST_F(FramebufferTest, ThreeCapturesArriveOneAFrameAndAreCollectedOnce)
{
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    auto w = OpenWindow(64, 48, WINDOW_TITLEBAR);
    auto framebuffer = CreateFramebuffer(w, 1);
    ASSERT_NE(framebuffer, nullptr);
    auto* manager = Render::RenderingThreadManager::Get();
    // The context is bound by a queued command, and the lambda keeps its own reference to it until
    // that command has run. The Step that follows lets the binding take effect before captures are
    // requested.
    manager->AddCommand([manager, context = framebuffer->GetRenderBuffer()] { manager->SetFramebuffer(context); });
    Step();
    // The three requests are made before a frame is stepped, so they compete for the same frame
    // and have to be spread over several.
    for (int i = 0; i < 3; ++i) framebuffer->Capture();
    std::vector<std::size_t> counts;
    std::vector<std::shared_ptr<Pixmap>> all;
    for (int frame = 0; frame < 5; ++frame)
    {
        Render::StepFrame(); // one frame
        auto taken = framebuffer->GetCaptures();
        counts.push_back(taken.size());
        all.insert(all.end(), taken.begin(), taken.end());
    }
    // Counts values instead of fixing their order, as the delay before the first capture may
    // differ. The counts 0, 1, 1, 1, 0 pass; 0, 2, 1, 0, 0 fail because two captures came in one
    // frame.
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 1u), 3) << ::testing::PrintToString(counts);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 0u), 2);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->format, TEXTURE_RGBA);
    EXPECT_EQ(all[0]->size, w->ClientSize());
    EXPECT_TRUE(framebuffer->GetCaptures().empty());
    // Unbinds the context while the framebuffer still exists, and the Step makes sure this has run
    // before the test's locals are destroyed.
    manager->AddCommand([manager] { manager->SetFramebuffer(nullptr); });
    Step();
}

TEST_F(FramebufferTest, CapturesAreKeptUntilCollectedThenTheListIsEmpty)
{
    auto buffer = CreateTextureBuffer(16, 16, 1, false, 0);
    ASSERT_NE(buffer, nullptr);
    buffer->Capture();
    buffer->Capture();
    // Steps well past both requests without collecting in between, so the two captures have to
    // wait in the list together.
    Step(4);
    EXPECT_EQ(buffer->GetCaptures().size(), 2u);
    EXPECT_TRUE(buffer->GetCaptures().empty());
}

TEST_F(FramebufferTest, TextureBuffersMakeTheirAttachmentsAndRefuseOddRequests)
{
    // Zero color attachments without a depth attachment leaves nothing to render to. The next two
    // requests fall outside the six color slots on either side, 7 and -1.
    EXPECT_EQ(CreateTextureBuffer(64, 64, 0, false, 0), nullptr);
    EXPECT_EQ(CreateTextureBuffer(64, 64, 7, true, 0), nullptr);
    EXPECT_EQ(CreateTextureBuffer(64, 64, -1, true, 0), nullptr);
    RecordedCommands commands;
    auto buffer = CreateTextureBuffer(64, 32, 3, true, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetSize(), iVec2(64, 32));
    // This is the number of slots, not of textures: it is 6 although three are filled.
    EXPECT_EQ(buffer->CountColorAttachments(), 6);
    std::set<Texture*> distinct;
    for (int i = 0; i < 3; ++i)
    {
        auto t = buffer->GetColorAttachment(i);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->format, TEXTURE_RGBA16);
        EXPECT_EQ(t->GetClampMode(), TEXTURECLAMP_U | TEXTURECLAMP_V);
        EXPECT_EQ(t->GetFilter(), TEXTUREFILTER_NEAREST);
        distinct.insert(t.get());
    }
    EXPECT_EQ(distinct.size(), 3u);
    // Slots 3 to 5 exist but are empty and answer null, whereas the indices 6 and -1 checked below
    // lie outside the range and throw.
    for (int i = 3; i < 6; ++i) EXPECT_EQ(buffer->GetColorAttachment(i), nullptr);
    ASSERT_NE(buffer->GetDepthAttachment(), nullptr);
    EXPECT_EQ(buffer->GetDepthAttachment()->format, TEXTURE_DEPTH);
    EXPECT_THROW(buffer->GetColorAttachment(6), std::exception);
    EXPECT_THROW(buffer->GetColorAttachment(-1), std::exception);
    auto names = commands.Names(buffer->GetRenderBuffer().get());
    // The order matters: the buffer is initialized first, then gets its three color textures and
    // its depth texture last.
    EXPECT_THAT(names, ElementsAre("RenderBuffer::Initialize", "RenderBuffer::SetColorAttachment", "RenderBuffer::SetColorAttachment",
                                   "RenderBuffer::SetColorAttachment", "RenderBuffer::SetDepthAttachment"));
    // The same texture again queues nothing; one of another size changes nothing.
    EXPECT_TRUE(buffer->SetColorAttachment(buffer->GetColorAttachment(0), 0));
    auto other = CreateTexture(TEXTURE_2D, 32, 32);
    EXPECT_FALSE(buffer->SetColorAttachment(other, 1));
    // The size fits here, but slot 6 does not exist. Setting reports that by returning false,
    // unlike GetColorAttachment, which throws.
    EXPECT_FALSE(buffer->SetColorAttachment(CreateTexture(TEXTURE_2D, 64, 32), 6));
    EXPECT_FALSE(buffer->SetDepthAttachment(other, 0));
    // Slots fill from the first without a gap, as the counterpart keeps them.
    EXPECT_EQ(Printed([&] { EXPECT_FALSE(buffer->SetColorAttachment(CreateTexture(TEXTURE_2D, 64, 32), 4)); }),
              "Error: Color attachment 5 cannot be set while attachment 4 is empty\n");
    EXPECT_TRUE(buffer->SetColorAttachment(CreateTexture(TEXTURE_2D, 64, 32), 3));
    // One command for the whole group of calls: the repeated texture and the refused ones queued
    // nothing, and the creation commands were already taken by the earlier Names call.
    EXPECT_THAT(commands.Names(buffer->GetRenderBuffer().get()), ElementsAre("RenderBuffer::SetColorAttachment"));
    EXPECT_EQ(buffer->GetColorAttachment(1)->size.x, 64);
}

TEST_F(FramebufferTest, AttachedTexturesCaptureAsTheirPixmaps)
{
    for (int format : {int(TEXTURE_RGBA), int(TEXTURE_RGBA32)})
    {
        auto pixmap = Pattern(256, 256, format);
        auto texture = CreateTexture(TEXTURE_2D, 256, 256, format, {pixmap}, 1, 0, TEXTUREFILTER_NEAREST);
        ASSERT_NE(texture, nullptr);
        auto buffer = CreateTextureBuffer(256, 256, 1, false, 0);
        ASSERT_NE(buffer, nullptr);
        ASSERT_TRUE(buffer->SetColorAttachment(texture, 0));
        buffer->Capture();
        std::vector<std::shared_ptr<Pixmap>> captures;
        // A capture arrives some steps after the request, so this polls up to four times and stops
        // at the first delivery. If none comes, the size assertion below fails instead of the loop
        // hanging.
        for (int i = 0; i < 4 && captures.empty(); ++i)
        {
            Step();
            captures = buffer->GetCaptures();
        }
        ASSERT_EQ(captures.size(), 1u) << format;
        const auto& captured = captures[0];
        EXPECT_EQ(captured->format, format);
        ASSERT_EQ(captured->size, pixmap->size);
        // Equal byte counts are asserted before the memcmp, which would otherwise read past the
        // end of a shorter capture.
        ASSERT_EQ(captured->pixels->GetSize(), pixmap->pixels->GetSize());
        EXPECT_EQ(std::memcmp(captured->pixels->Data(), pixmap->pixels->Data(), pixmap->pixels->GetSize()), 0) << format;
    }
}

// A reloaded texture gets a new counterpart: the buffers it is attached to capture the new
// pixels, and one whose size it no longer has says so.
TEST_F(FramebufferTest, ABufferFollowsItsReloadedTexture)
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/Korvelund-Buffer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    struct Removed
    {
        std::filesystem::path path;
        // Deletes the folder on every way out of the test, including the early return of a failed
        // ASSERT. It is declared before the texture and the buffer, so it is destroyed after them.
        ~Removed() { std::filesystem::remove_all(path); }
    } removed{folder};
    const WString path = WString((folder / "attached.dds").string());
    auto capture = [](const std::shared_ptr<TextureBuffer>& buffer) -> std::shared_ptr<Pixmap> {
        buffer->Capture();
        std::vector<std::shared_ptr<Pixmap>> captures;
        for (int i = 0; i < 4 && captures.empty(); ++i)
        {
            Step();
            captures = buffer->GetCaptures();
        }
        // Anything but exactly one capture becomes null, which the callers assert on.
        return captures.size() == 1 ? captures[0] : nullptr;
    };
    auto first = Pattern(32, 32, TEXTURE_RGBA);
    ASSERT_TRUE(SaveTexture(path, TEXTURE_2D, {first}, 1, SAVE_QUIET));
    auto texture = LoadTexture(path, LOAD_QUIET | LOAD_UNMANAGED);
    ASSERT_NE(texture, nullptr);
    auto buffer = CreateTextureBuffer(32, 32, 1, false, 0);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->SetColorAttachment(texture, 0));
    auto before = capture(buffer);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(Testing::BytesOf(before), Testing::BytesOf(first));

    auto second = CreatePixmap(32, 32, TEXTURE_RGBA);
    // One plain color differs from the pattern of the first file, so a capture that still shows
    // the old pixels cannot pass.
    second->Fill(0x11223344);
    ASSERT_TRUE(SaveTexture(path, TEXTURE_2D, {second}, 1, SAVE_QUIET));
    // The buffer is not given the texture again after the reload; the next capture has to find the
    // new pixels by itself.
    ASSERT_TRUE(texture->Reload(LOAD_QUIET));
    auto after = capture(buffer);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(Testing::BytesOf(after), Testing::BytesOf(second));

    // A file of another size: the texture reloads, the buffer cannot take it.
    ASSERT_TRUE(SaveTexture(path, TEXTURE_2D, {CreatePixmap(16, 16, TEXTURE_RGBA)}, 1, SAVE_QUIET));
    // The reload itself succeeds even though the buffer cannot take the result, and the mismatch
    // is reported as printed text only.
    std::string printed = Printed([&] { EXPECT_TRUE(texture->Reload(LOAD_QUIET)); });
    EXPECT_THAT(printed, ::testing::HasSubstr("Error: Reloaded texture of 16 x 16 no longer fits its texture buffer of 32 x 32"));
    // A buffer that let the texture go is not told.
    ASSERT_TRUE(buffer->SetColorAttachment(CreateTexture(TEXTURE_2D, 32, 32), 0));
    ASSERT_TRUE(SaveTexture(path, TEXTURE_2D, {second}, 1, SAVE_QUIET));
    EXPECT_EQ(Printed([&] { EXPECT_TRUE(texture->Reload(LOAD_QUIET)); }), "");
    // The texture lists the buffers it is attached to. Replacing it in the slot above must have
    // removed this entry, which is why the last reload printed nothing.
    EXPECT_TRUE(texture->buffers.empty());
}

TEST_F(FramebufferTest, TexturesThatCannotBeRenderedToAreRefusedAndNoTextureEmptiesASlot)
{
    auto pixmap = Pattern(16, 16, TEXTURE_RGBA);
    auto texture = CreateTexture(TEXTURE_2D, 16, 16, TEXTURE_RGBA, {pixmap}, 1, 0, TEXTUREFILTER_NEAREST);
    auto buffer = CreateTextureBuffer(16, 16, 1, false, 0);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->SetColorAttachment(texture, 0));
    struct Case
    {
        int format;
        const char* line;
    } refused[] = {{TEXTURE_BC1, "Error: Texture format 131 cannot be rendered to (block-compressed)\n"},
                   {TEXTURE_BC7, "Error: Texture format 145 cannot be rendered to (block-compressed)\n"},
                   {TEXTURE_DEPTH, "Error: Texture format -1002 cannot be rendered to as a color attachment (depth)\n"}};
    for (const auto& c : refused)
    {
        // Creating these textures succeeds; the refusal comes when they are attached. Slot 1 is
        // empty and slot 0 occupied, so both situations must print the same line and leave the
        // slot as it was.
        auto t = CreateTexture(TEXTURE_2D, 16, 16, c.format, {}, 1, 0, TEXTUREFILTER_NEAREST);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(Printed([&] { EXPECT_FALSE(buffer->SetColorAttachment(t, 1)); }), c.line);
        EXPECT_EQ(Printed([&] { EXPECT_FALSE(buffer->SetColorAttachment(t, 0)); }), c.line);
    }
    EXPECT_EQ(buffer->GetColorAttachment(0), texture);
    EXPECT_EQ(buffer->GetColorAttachment(1), nullptr);
    // The buffer still captures its slot.
    auto capture = [&] {
        buffer->Capture();
        std::vector<std::shared_ptr<Pixmap>> captures;
        for (int i = 0; i < 4 && captures.empty(); ++i)
        {
            Step();
            captures = buffer->GetCaptures();
        }
        return captures;
    };
    auto captures = capture();
    ASSERT_EQ(captures.size(), 1u);
    // The pixels must still be those of the first texture, so a refused one has not disturbed the
    // rendering side either.
    EXPECT_EQ(std::memcmp(captures[0]->pixels->Data(), pixmap->pixels->Data(), pixmap->pixels->GetSize()), 0);
    // No texture empties a slot, the last one first.
    ASSERT_TRUE(buffer->SetColorAttachment(CreateTexture(TEXTURE_2D, 16, 16), 1));
    EXPECT_EQ(Printed([&] { EXPECT_FALSE(buffer->SetColorAttachment(nullptr, 0)); }),
              "Error: Color attachment 1 cannot be emptied while attachment 2 is set\n");
    EXPECT_TRUE(buffer->SetColorAttachment(nullptr, 1));
    EXPECT_EQ(buffer->GetColorAttachment(1), nullptr);
    EXPECT_EQ(capture().size(), 1u);
    EXPECT_TRUE(buffer->SetColorAttachment(nullptr, 0));
    EXPECT_EQ(buffer->GetColorAttachment(0), nullptr);
    // Emptying a slot that is already empty counts as success.
    EXPECT_TRUE(buffer->SetColorAttachment(nullptr, 0));
}

TEST_F(FramebufferTest, ScriptsMakeBuffersAndBareObjectsAnswerNothing)
{
    Lua::State L;
    Core::InitLuaBindings(L);
    // LuaRun returns the error text, so a failed assert in the script shows up as a mismatch here.
    // Scripts count attachments from 1: GetColorAttachment(2) is index 1 in C++, and 7 is the
    // first one out of range. The objects made with new() have no rendering side behind them, and
    // their methods must answer zero sizes, false, nil or empty lists instead of raising errors.
    EXPECT_EQ(Testing::LuaRun(L, R"(
        local a = CreateTextureBuffer(32, 16)
        assert(a:GetSize().x == 32 and a.size.y == 16)
        assert(a:GetColorAttachment() == a:GetColorAttachment(1) and a:GetColorAttachment(1) ~= nil)
        assert(a:GetDepthAttachment() ~= nil and a:GetDepthAttachment().format == TEXTURE_DEPTH)
        assert(CreateTextureBuffer(32, 16, 2):GetColorAttachment(2) ~= nil)
        assert(CreateTextureBuffer(32, 16, 2, false):GetDepthAttachment() == nil)
        assert(CreateTextureBuffer(32, 16, 1, true, 4) ~= nil)
        assert(CreateTextureBuffer(32, 16, 0, false) == nil and CreateTextureBuffer(32, 16, 7) == nil)
        assert(a:CountColorAttachments() == 6)
        local t = CreateTexture(TEXTURE_2D, 32, 16)
        assert(a:SetColorAttachment(t, 2) == true and a:GetColorAttachment(2) == t)
        assert(a:SetColorAttachment(CreateTexture(TEXTURE_2D, 8, 8)) == false)
        assert(a:SetColorAttachment(CreateTexture(TEXTURE_2D, 32, 16, TEXTURE_BC1), 2) == false and a:GetColorAttachment(2) == t)
        assert(a:SetColorAttachment(nil, 2) == true and a:GetColorAttachment(2) == nil)
        assert(a:SetColorAttachment(t, 2) == true)
        assert(a:SetDepthAttachment(t) == true)
        local ok, e = pcall(function() return a:GetColorAttachment(7) end)
        assert(not ok and tostring(e):find("Index out of range.", 1, true), tostring(e))
        a:Capture()
        assert(#a:GetCaptures() == 0)
        assert(CreateFramebuffer(nil) == nil)

        local bare = TextureBufferClass.new()
        assert(bare:GetSize().x == 0 and bare.size.y == 0)
        assert(bare:SetColorAttachment(t) == false and bare:SetDepthAttachment(t) == false)
        assert(bare:GetColorAttachment(1) == nil and bare:GetDepthAttachment() == nil)
        bare:Capture()
        assert(#bare:GetCaptures() == 0)
        local plain = FramebufferClass.new()
        assert(plain:GetSize().x == 0 and plain.size.x == 0 and plain.window == nil)
        plain:Capture()
        assert(#plain:GetCaptures() == 0)
        assert(plain:debug().size.x == 0)
    )"), "");
    // Returns instead of skipping, because the script above has already been checked and the test
    // should count as passed without a display.
    if (!HasDisplay()) return;
    auto w = OpenWindow(64, 48, WINDOW_TITLEBAR);
    Lua::SetGlobal(L, "win", w);
    EXPECT_EQ(Testing::LuaRun(L, R"(
        local f = CreateFramebuffer(win)
        assert(f and f.window == win and f:GetSize().x > 0)
        assert(f:debug().window == win)
    )"), "");
}

TEST_F(FramebufferTest, ScriptsReachAWindowsFramebufferAsItsOwnClass)
{
    if (!HasDisplay()) GTEST_SKIP() << "no display";
    auto w = OpenWindow(64, 48, WINDOW_TITLEBAR);
    ASSERT_NE(w, nullptr);
    // This state belongs to the engine and outlives the test, unlike the local one in the previous
    // test, so the globals set here have to be cleared at the end.
    lua_State* L = GetLuaState();
    Lua::SetGlobal(L, "window", w);
    EXPECT_EQ(Testing::LuaRun(L, "assert(window:GetFramebuffer() == nil and window.framebuffer == nil)"), "");
    auto fb = CreateFramebuffer(w, 1);
    ASSERT_NE(fb, nullptr);
    Lua::SetGlobal(L, "fb", fb);
    // Comparing with == shows that the method and the property both lead to the very framebuffer
    // stored in fb.
    EXPECT_EQ(Testing::LuaRun(L, R"(
        assert(window:GetFramebuffer() == fb and window.framebuffer == fb)
        assert(window.framebuffer:GetSize().x == fb:GetSize().x)
    )"), "");
    // Scripts may hold references of their own. Clearing both globals and collecting garbage drops
    // them before fb.reset() gives up the reference held here.
    Testing::LuaRun(L, "window = nil fb = nil collectgarbage()");
    fb.reset();
    // Runs the state once more after the framebuffer was let go, to show that it still works
    // without an error.
    EXPECT_EQ(Testing::LuaRun(L, ""), "");
}
