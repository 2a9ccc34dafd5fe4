// The SDL2 game-pad backend against SDL's virtual controllers: slots, the button word, the
// stick and trigger ranges, and rumble reaching the device.
#include <SDL.h>

#include "Platform/GamePad.h"

using namespace Korvelund::Platform;

namespace
{
    // Passed as the pad's user data and filled in by RecordRumble, so a test can tell both that a
    // request arrived and which motor strengths it carried.
    struct Rumbles
    {
        int calls = 0;
        Uint16 low = 0, high = 0;
    };

    // Has the signature SDL wants for a virtual device's Rumble callback. The 0 it returns tells
    // SDL that the rumble worked.
    int RecordRumble(void* data, Uint16 low, Uint16 high)
    {
        auto* r = static_cast<Rumbles*>(data);
        ++r->calls;
        r->low = low;
        r->high = high;
        return 0;
    }

    // A virtual controller with SDL's standard layout; detached when it goes.
    class VirtualPad
    {
    public:
        // Failure does not throw: device stays negative or joystick stays null, and a test must
        // check Ok() before it uses the pad.
        explicit VirtualPad(Rumbles* rumbles = nullptr)
        {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.name = "test pad";
            desc.userdata = rumbles;
            // Without a callback SDL treats the virtual device as one that cannot rumble.
            if (rumbles) desc.Rumble = &RecordRumble;
            device = SDL_JoystickAttachVirtualEx(&desc);
            // The attach returns a device index, which SDL may shift as devices come and go. Pads
            // here are nested in scopes, so the last attached goes first and the index kept for
            // the destructor still fits.
            if (device >= 0) joystick = SDL_JoystickOpen(device);
        }
        ~VirtualPad()
        {
            // The handle is closed before its device is taken away. Both checks let a half-built
            // pad be destroyed.
            if (joystick) SDL_JoystickClose(joystick);
            if (device >= 0) SDL_JoystickDetachVirtual(device);
        }
        bool Ok() const { return joystick != nullptr; }
        // SDL takes up a value set on a virtual device at its next joystick update, so the tests
        // look at it through a later GetState.
        void Axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(joystick, a, v); }
        void Button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0); }

    private:
        int device = -1;
        SDL_Joystick* joystick = nullptr;
    };

    class GamePadBackendTest : public ::testing::Test
    {
    protected:
        // A skip in SetUp also keeps the test body from running. A real pad would take a slot and
        // shift the numbers the tests expect.
        void SetUp() override
        {
            backend = SystemGamePadBackend();
            GamePadRawState s;
            // Starts SDL's controller subsystem; the machine has no pad of its own.
            for (int i = 0; i < GamePadSlots; ++i)
                if (backend->GetState(i, s)) GTEST_SKIP() << "a game pad is plugged in";
            // Checked only after the polls, because it is the first GetState that starts the
            // subsystem.
            if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) GTEST_SKIP() << "no game-controller subsystem";
        }
        std::shared_ptr<GamePadBackend> backend;
    };
}

TEST_F(GamePadBackendTest, AVirtualPadTakesTheFirstSlotAndLeavesItWhenUnplugged)
{
    GamePadRawState s;
    {
        VirtualPad pad;
        ASSERT_TRUE(pad.Ok()) << SDL_GetError();
        EXPECT_TRUE(backend->GetState(0, s));
        // One pad fills one slot: the next one must report nothing rather than repeat the first.
        EXPECT_FALSE(backend->GetState(1, s));
        {
            VirtualPad second;
            ASSERT_TRUE(second.Ok());
            EXPECT_TRUE(backend->GetState(1, s));
        }
        // The second pad was detached at the end of its scope. The first must stay in slot 0, not
        // move or vanish with it.
        EXPECT_FALSE(backend->GetState(1, s));
        EXPECT_TRUE(backend->GetState(0, s));
    }
    EXPECT_FALSE(backend->GetState(0, s));
    // Indexes on either side of the slots are answered with false, like an empty slot.
    EXPECT_FALSE(backend->GetState(-1, s));
    EXPECT_FALSE(backend->GetState(4, s));
}

TEST_F(GamePadBackendTest, ButtonsBecomeTheirBitsAndAxesTheClassicRanges)
{
    VirtualPad pad;
    ASSERT_TRUE(pad.Ok()) << SDL_GetError();
    struct Case
    {
        SDL_GameControllerButton button;
        std::uint16_t bit;
    };
    // The guide button has no bit in the word, so pressing it must leave all of it zero.
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, GamePadDPadUp},         {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GamePadDPadDown},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GamePadDPadLeft},     {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GamePadDPadRight},
        {SDL_CONTROLLER_BUTTON_START, GamePadStart},            {SDL_CONTROLLER_BUTTON_BACK, GamePadBack},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, GamePadLeftThumb},    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, GamePadRightThumb},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, GamePadLeftShoulder}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, GamePadRightShoulder},
        {SDL_CONTROLLER_BUTTON_A, GamePadA},                    {SDL_CONTROLLER_BUTTON_B, GamePadB},
        {SDL_CONTROLLER_BUTTON_X, GamePadX},                    {SDL_CONTROLLER_BUTTON_Y, GamePadY},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0},
    };
    GamePadRawState s;
    for (const auto& c : cases)
    {
        pad.Button(c.button, true);
        ASSERT_TRUE(backend->GetState(0, s));
        // Compares the whole word, not just the one bit, so a stray bit or a button still held
        // from the round before fails too.
        EXPECT_EQ(s.buttons, c.bit) << c.button;
        pad.Button(c.button, false);
    }

    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    // The vertical axes change sign, since SDL counts down as positive and the state counts up.
    // Negating -32768 gives 32768, which 16 signed bits cannot hold, so the expected value is
    // 32767. The other way 32767 fits and becomes exactly -32767.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768); // up in SDL's terms
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 1234);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);  // down
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    // A virtual trigger's own range is the full signed one.
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    ASSERT_TRUE(backend->GetState(0, s));
    EXPECT_EQ(s.leftx, -32768);
    EXPECT_EQ(s.lefty, 32767);
    EXPECT_EQ(s.rightx, 1234);
    EXPECT_EQ(s.righty, -32767);
    // Triggers end up in 0 to 255: the top of the raw range, 32767, gives 255 and the bottom,
    // -32768, gives 0.
    EXPECT_EQ(s.lefttrigger, 255);
    EXPECT_EQ(s.righttrigger, 0);
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    ASSERT_TRUE(backend->GetState(0, s));
    // Raw 0 is the middle of the signed range, so it means half pulled. Half of 255 is 127.5,
    // hence the tolerance of one for rounding.
    EXPECT_NEAR(s.righttrigger, 128, 1);
}

TEST_F(GamePadBackendTest, VibrationReachesThePadInTheSlot)
{
    // Declared before the pad so that it is destroyed after it; the device holds its address until
    // it is detached.
    Rumbles rumbles;
    VirtualPad pad(&rumbles);
    ASSERT_TRUE(pad.Ok()) << SDL_GetError();
    EXPECT_TRUE(backend->SetVibration(0, 65535, 0));
    EXPECT_EQ(rumbles.calls, 1);
    // The low and high strengths arrive unscaled and in their order.
    EXPECT_EQ(rumbles.low, 65535);
    EXPECT_EQ(rumbles.high, 0);
    EXPECT_FALSE(backend->SetVibration(1, 1, 1));
    EXPECT_FALSE(backend->SetVibration(-1, 1, 1));
    // Still one call: the refused slots must not pass their request on to the pad in slot 0.
    EXPECT_EQ(rumbles.calls, 1);
}
