// Game pads through a fake backend: dead zones, triggers, hit flags, rumble, the script forms.
#include <cmath>

#include "ErrorSupport.h"
#include "LuaTestSupport.h"
#include "Platform/Fake/FakeGamePad.h"
#include "Scripting/VirtualMachine.h"
#include "Window/GamePad.h"

using namespace Korvelund;
using Korvelund::Platform::FakeGamePad;
using Korvelund::Platform::GamePadRawState;
using Korvelund::Testing::ErrorOf;
using Korvelund::Testing::LuaFails;
using Korvelund::Testing::LuaRun;

namespace
{
    // Swaps in a fake backend for each test. The pad table belongs to the engine and outlives a
    // test, which is why SetUp has to empty it through reads.
    class GamePadTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            fake = std::make_shared<FakeGamePad>();
            Platform::SetGamePadBackend(fake);
            // Every slot read once with nothing in it: the table starts empty.
            for (int i = 0; i < Platform::GamePadSlots; ++i) GamePad(i).GetConnected();
        }
        void TearDown() override { Platform::SetGamePadBackend(nullptr); }

        // The reference points into the fake's slot: writing through it changes what the next poll
        // reads. It must not be used once the slot has been reset.
        GamePadRawState& Plug(int slot)
        {
            fake->pads[slot] = GamePadRawState{};
            return *fake->pads[slot];
        }

        std::shared_ptr<FakeGamePad> fake;
    };
}

TEST_F(GamePadTest, TriggersReadFromThirtyToFullAsZeroToOne)
{
    auto& raw = Plug(0);
    GamePad pad(0);
    struct Case
    {
        int raw;
        float value;
    };
    // The value is (raw - 30) / 225, clamped: 31 gives 1 / 225, 142 gives 112 / 225 or about
    // 0.498, and 255 gives 1.
    const Case cases[] = {{0, 0.0f}, {30, 0.0f}, {31, 0.0044444446f}, {255, 1.0f}, {142, 112 * 0.0044444446f}};
    for (const auto& c : cases)
    {
        raw.righttrigger = static_cast<std::uint8_t>(c.raw);
        // The left trigger runs the opposite way, so reading the wrong trigger shows up: at raw 30
        // the right one gives 0 and the left one (225 - 30) / 225.
        raw.lefttrigger = static_cast<std::uint8_t>(255 - c.raw);
        const Vec2 right = pad.GetAxisPosition(GAMEPADAXIS_RTRIGGER);
        EXPECT_FLOAT_EQ(right.x, c.value) << c.raw;
        EXPECT_EQ(right.y, right.x) << c.raw;
        const float left = std::clamp((255 - c.raw - 30) * 0.0044444446f, 0.0f, 1.0f);
        EXPECT_FLOAT_EQ(pad.GetAxisPosition(GAMEPADAXIS_LTRIGGER).x, left) << c.raw;
    }
}

TEST_F(GamePadTest, SticksHaveDeadZonesAndClampAtFullDeflection)
{
    auto& raw = Plug(1);
    GamePad pad(1);
    struct Case
    {
        int raw;
        float left;  // dead zone 7849
        float right; // dead zone 8689
    };
    // The scale is 1 / (32767 - dead zone) and multiplies the whole raw value, not the part beyond
    // the dead zone. The left stick therefore jumps from 0 at 7848 to about 0.315 at 7849 and
    // reaches 1 at 24918, after which the clamp holds it.
    const Case cases[] = {
        {0, 0.0f, 0.0f},
        {7848, 0.0f, 0.0f},
        {-7848, 0.0f, 0.0f},
        {7849, 7849 * 4.0131632e-5f, 0.0f},
        {-8689, -8689 * 4.0131632e-5f, -8689 * 4.153169e-5f},
        {20000, 20000 * 4.0131632e-5f, 20000 * 4.153169e-5f},
        {32767, 1.0f, 1.0f},
        {-32768, -1.0f, -1.0f},
    };
    for (const auto& c : cases)
    {
        raw.leftx = raw.rightx = static_cast<std::int16_t>(c.raw);
        // Negating -32768 gives 32768, which a 16-bit value can't hold; one less gives 32767.
        raw.lefty = raw.righty = static_cast<std::int16_t>(-c.raw - (c.raw == -32768 ? 1 : 0));
        const Vec2 l = pad.GetAxisPosition(GAMEPADAXIS_LSTICK), r = pad.GetAxisPosition(GAMEPADAXIS_RSTICK);
        EXPECT_FLOAT_EQ(l.x, c.left) << c.raw;
        EXPECT_FLOAT_EQ(r.x, c.right) << c.raw;
        if (c.raw != -32768)
        {
            EXPECT_FLOAT_EQ(l.y, -c.left) << c.raw;
            EXPECT_FLOAT_EQ(r.y, -c.right) << c.raw;
        }
    }
    raw.leftx = 7849;
    EXPECT_NEAR(pad.GetAxisPosition(GAMEPADAXIS_LSTICK).x, 0.315f, 0.001f);
}

TEST_F(GamePadTest, AHeldButtonIsAHitOnceAndDownWhileHeld)
{
    auto& raw = Plug(0);
    GamePad pad(0);
    raw.buttons = Platform::GamePadA;
    EXPECT_TRUE(pad.ButtonHit(GAMEPADBUTTON_A));
    // Reading a hit clears it, and a button that is merely still held doesn't set it again.
    EXPECT_FALSE(pad.ButtonHit(GAMEPADBUTTON_A));
    EXPECT_TRUE(pad.ButtonDown(GAMEPADBUTTON_A));
    EXPECT_FALSE(pad.ButtonDown(GAMEPADBUTTON_B));
    // Released and pressed again between two polls' reads: a new hit.
    raw.buttons = 0;
    // This read lets the pad see the release; without it the next press would look like the same
    // hold.
    EXPECT_FALSE(pad.ButtonDown(GAMEPADBUTTON_A));
    raw.buttons = Platform::GamePadA;
    // The first poll records the press and the second finds it held; the hit has to outlast both
    // until it is asked for.
    pad.GetConnected();
    pad.GetConnected();
    EXPECT_TRUE(pad.ButtonHit(GAMEPADBUTTON_A));
    EXPECT_FALSE(pad.ButtonHit(GAMEPADBUTTON_A));
}

TEST_F(GamePadTest, EveryButtonReadsItsOwnBit)
{
    auto& raw = Plug(2);
    GamePad pad(2);
    for (int button = GAMEPADBUTTON_DPADUP; button <= GAMEPADBUTTON_Y; ++button)
    {
        // Button codes start at 512, so code 512 is bit 0 and 527 is bit 15. Each bit is checked
        // against all sixteen codes.
        raw.buttons = static_cast<std::uint16_t>(1u << (button - 512));
        for (int other = GAMEPADBUTTON_DPADUP; other <= GAMEPADBUTTON_Y; ++other)
            EXPECT_EQ(pad.ButtonDown(static_cast<GamePadButton>(other)), other == button) << button << " " << other;
    }
}

// The right trigger has its own axis: it never stands for the X and Y buttons.
TEST_F(GamePadTest, TheRightTriggerLeavesTheXAndYButtonsAsRead)
{
    auto& raw = Plug(0);
    GamePad pad(0);
    raw.buttons = Platform::GamePadX;
    raw.righttrigger = 0;
    EXPECT_TRUE(pad.ButtonDown(GAMEPADBUTTON_X));
    EXPECT_FALSE(pad.ButtonDown(GAMEPADBUTTON_Y));
    raw.buttons = 0;
    // A full trigger with no button bit set must leave both buttons up.
    raw.righttrigger = 255;
    EXPECT_FALSE(pad.ButtonDown(GAMEPADBUTTON_X));
    EXPECT_FALSE(pad.ButtonDown(GAMEPADBUTTON_Y));
    EXPECT_FLOAT_EQ(pad.GetAxisPosition(GAMEPADAXIS_RTRIGGER).x, 1.0f);
}

TEST_F(GamePadTest, FlushClearsTheHitsWithoutPolling)
{
    auto& raw = Plug(3);
    GamePad pad(3);
    raw.buttons = Platform::GamePadStart | Platform::GamePadB;
    // Polls once so that both hits are recorded before the flush.
    pad.GetConnected();
    const auto reads = fake->reads.size();
    pad.Flush();
    // The fake logs its reads, so an unchanged count proves that Flush did not poll.
    EXPECT_EQ(fake->reads.size(), reads);
    EXPECT_FALSE(pad.ButtonHit(GAMEPADBUTTON_START));
    EXPECT_FALSE(pad.ButtonHit(GAMEPADBUTTON_B));
    // Flush drops the hits but leaves a held button down, and the polls after it don't take the
    // hold for a new press.
    EXPECT_TRUE(pad.ButtonDown(GAMEPADBUTTON_B));
}

TEST_F(GamePadTest, AnUnpluggedPadReadsReleasedAndLosesItsHits)
{
    auto& raw = Plug(0);
    GamePad pad(0);
    raw.buttons = Platform::GamePadY;
    raw.leftx = 32767;
    raw.righttrigger = 255;
    ASSERT_TRUE(pad.GetConnected());
    // From here on raw refers to a pad that is gone, so the test no longer touches it.
    fake->pads[0].reset();
    EXPECT_FALSE(pad.GetConnected());
    EXPECT_FALSE(pad.ButtonDown(GAMEPADBUTTON_Y));
    EXPECT_EQ(pad.GetAxisPosition(GAMEPADAXIS_LSTICK).x, 0.0f);
    EXPECT_EQ(pad.GetAxisPosition(GAMEPADAXIS_RTRIGGER).x, 0.0f);
    // The new pad has nothing pressed, so a hit here could only be left over from the old one.
    Plug(0);
    EXPECT_FALSE(pad.ButtonHit(GAMEPADBUTTON_Y));
}

TEST_F(GamePadTest, RumbleSendsTheNearestClampedSpeeds)
{
    Plug(1);
    GamePad pad(1);
    struct Case
    {
        float left, right;
        std::uint16_t l, r;
    };
    // Speeds are clamped to 0 to 1, scaled by 65535 and rounded: 0.5 gives 32767.5 and so 32768,
    // 0.25 gives 16383.75 and so 16384, and 1e-6 rounds to 0. NaN counts as 0.
    const Case cases[] = {{1.5f, -0.2f, 65535, 0}, {0.5f, 1.0f, 32768, 65535}, {0.0f, NAN, 0, 0}, {1e-6f, 0.25f, 0, 16384}};
    for (const auto& c : cases)
    {
        fake->vibrations.clear();
        pad.Rumble(c.left, c.right);
        ASSERT_EQ(fake->vibrations.size(), 1u);
        EXPECT_EQ(fake->vibrations[0].slot, 1);
        EXPECT_EQ(fake->vibrations[0].left, c.l) << c.left;
        EXPECT_EQ(fake->vibrations[0].right, c.r) << c.right;
    }
}

// A pad with no slot has no entry in the table: Flush and Rumble leave everything alone.
TEST_F(GamePadTest, FlushAndRumbleOfAPadWithoutSlotDoNothing)
{
    auto& raw = Plug(0);
    raw.buttons = Platform::GamePadA;
    // Records a hit in slot 0, which a flush that strayed into that slot would lose; the last
    // check reads it.
    GamePad(0).GetConnected();
    GamePad none;
    EXPECT_EQ(none.index, -1);
    const auto reads = fake->reads.size();
    none.Flush();
    none.Rumble(1.0f, 1.0f);
    // An index past the last slot is ignored by Rumble just as -1 is, while the queries raise an
    // error for it.
    GamePad(7).Rumble(1.0f, 1.0f);
    EXPECT_TRUE(fake->vibrations.empty());
    EXPECT_EQ(fake->reads.size(), reads);
    EXPECT_TRUE(GamePad(0).ButtonHit(GAMEPADBUTTON_A));
}

TEST_F(GamePadTest, QueriesCheckTheIndexThenTheButtonOrAxis)
{
    Plug(0);
    // Valid slots are 0 to 3, so 4 is the first one beyond them.
    GamePad none, pad(0), far(4);
    EXPECT_EQ(ErrorOf([&] { none.GetConnected(); }), "Controller index out of range.");
    EXPECT_EQ(ErrorOf([&] { far.ButtonDown(GAMEPADBUTTON_A); }), "Controller index out of range.");
    // Both the index and the button are wrong here; the index error must win.
    EXPECT_EQ(ErrorOf([&] { none.ButtonHit(static_cast<GamePadButton>(600)); }), "Controller index out of range.");
    EXPECT_EQ(ErrorOf([&] { none.GetAxisPosition(static_cast<GamePadAxis>(3)); }), "Controller index out of range.");
    // 511 and 528 lie just outside the button codes 512 to 527, as 7 and 12 lie just outside the
    // axis codes 8 to 11.
    EXPECT_EQ(ErrorOf([&] { pad.ButtonDown(static_cast<GamePadButton>(511)); }), "Button index out of range.");
    EXPECT_EQ(ErrorOf([&] { pad.ButtonHit(static_cast<GamePadButton>(528)); }), "Button index out of range.");
    EXPECT_EQ(ErrorOf([&] { pad.GetAxisPosition(static_cast<GamePadAxis>(7)); }), "Axis index out of range.");
    EXPECT_EQ(ErrorOf([&] { pad.GetAxisPosition(static_cast<GamePadAxis>(12)); }), "Axis index out of range.");
    // Bits 10 and 11 are valid indices without a name.
    EXPECT_FALSE(pad.ButtonDown(static_cast<GamePadButton>(522)));
    EXPECT_FALSE(pad.ButtonHit(static_cast<GamePadButton>(523)));
}

TEST_F(GamePadTest, GetGamePadsListsTheConnectedSlots)
{
    EXPECT_TRUE(GetGamePads().empty());
    Plug(0);
    Plug(2);
    auto pads = GetGamePads();
    ASSERT_EQ(pads.size(), 2u);
    // The list is packed but each pad keeps its slot number, so position 1 holds slot 2.
    EXPECT_EQ(pads[0]->index, 0);
    EXPECT_EQ(pads[1]->index, 2);
    // Each call makes new pad objects, so pads have to be told apart by index, not by pointer.
    EXPECT_NE(GetGamePads()[0], pads[0]);
}

TEST_F(GamePadTest, ScriptsPollPadsAndRumble)
{
    auto& raw = Plug(1);
    raw.buttons = Platform::GamePadLeftShoulder;
    raw.righttrigger = 255;
    raw.lefty = 32767;
    lua_State* L = GetLuaState();
    // LuaRun gives an empty text when the script runs through; a failed assert would give its
    // message.
    EXPECT_EQ(LuaRun(L, R"(
        local pads = GetGamePads()
        assert(#pads == 1)
        local p = pads[1]
        assert(p:GetConnected())
        assert(p:ButtonHit(GAMEPADBUTTON_LSHOULDER) and not p:ButtonHit(GAMEPADBUTTON_LSHOULDER))
        assert(p:ButtonDown(GAMEPADBUTTON_LSHOULDER) and not p:ButtonDown(GAMEPADBUTTON_RSHOULDER))
        local t = p:GetAxisPosition(GAMEPADAXIS_RTRIGGER)
        assert(t.x == 1 and t.y == 1)
        assert(p:GetAxisPosition(GAMEPADAXIS_LSTICK).y == 1)
        p:Flush()
        p:Rumble(1.5, -0.2)
        assert(GAMEPADBUTTON_DPADUP == 512 and GAMEPADBUTTON_Y == 527 and GAMEPADAXIS_RTRIGGER == 8 and GAMEPADAXIS_LSTICK == 11)
        local none = GamePadClass.new()
        none:Flush()
        none:Rumble(1, 1)
    )"), "");
    // A single entry shows that the script's pad without a slot sent no rumble.
    ASSERT_EQ(fake->vibrations.size(), 1u);
    EXPECT_EQ(fake->vibrations[0].left, 65535);
    EXPECT_EQ(fake->vibrations[0].right, 0);
    EXPECT_EQ(LuaFails(L, "GamePadClass.new():ButtonDown(GAMEPADBUTTON_A)"), "Controller index out of range.");
    EXPECT_EQ(LuaFails(L, "GetGamePads()[1]:GetAxisPosition(2)"), "Axis index out of range.");
}
