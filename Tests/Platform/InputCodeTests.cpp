// The pure parts of the input: key codes of keysyms, click counting, smooth-scroll units and
// the readers of what drag sources send.
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Platform/DragDrop.h"
#include "Platform/Input.h"

using namespace Korvelund::Platform;

// The code depends on the key and not on the character: a shifted symbol gives the code of the US
// key it sits on. So the exclamation mark gives 49, the code of 1, and the right parenthesis gives
// 48, the code of 0.
TEST(InputCodes, KeysymsGiveTheVirtualKeysOfAUsLayout)
{
    struct Case
    {
        std::uint32_t keysym;
        int code;
    };
    // Both cases of a letter give its capital's ASCII code. Function keys count up from 112, so
    // F24 is 112 + 23 = 135. A keypad key follows Num Lock through its keysym: KP_0 is 96, while
    // KP_End is 35 like the plain End key. Left and right Shift share a code, but the two Super
    // keys do not. Keysyms without a key, such as eacute, zero and the largest value, give 0.
    const Case cases[] = {
        {XK_a, 65},          {XK_A, 65},          {XK_z, 90},           {XK_0, 48},         {XK_9, 57},
        {XK_exclam, 49},     {XK_parenright, 48}, {XK_F1, 112},         {XK_F12, 123},      {XK_F24, 135},
        {XK_KP_0, 96},       {XK_KP_9, 105},      {XK_KP_End, 35},      {XK_KP_Enter, 13},  {XK_KP_Add, 107},
        {XK_KP_Decimal, 110}, {XK_KP_Divide, 111}, {XK_Shift_L, 16},    {XK_Shift_R, 16},   {XK_Control_R, 17},
        {XK_Alt_L, 18},      {XK_ISO_Level3_Shift, 18}, {XK_Super_L, 91}, {XK_Super_R, 92}, {XK_Menu, 93},
        {XK_semicolon, 186}, {XK_colon, 186},     {XK_equal, 187},      {XK_comma, 188},    {XK_minus, 189},
        {XK_period, 190},    {XK_slash, 191},     {XK_grave, 192},      {XK_bracketleft, 219}, {XK_backslash, 220},
        {XK_bracketright, 221}, {XK_apostrophe, 222}, {XK_BackSpace, 8}, {XK_Tab, 9},       {XK_ISO_Left_Tab, 9},
        {XK_Return, 13},     {XK_Escape, 27},     {XK_space, 32},       {XK_Prior, 33},     {XK_Next, 34},
        {XK_Left, 37},       {XK_Down, 40},       {XK_Insert, 45},      {XK_Delete, 46},    {XK_Num_Lock, 144},
        {XK_Caps_Lock, 20},  {XK_Pause, 19},      {XK_Print, 44},       {XF86XK_AudioMute, 173},
        {XK_eacute, 0},      {0, 0},              {0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(KeysymToVirtualKey(c.keysym), c.code) << std::hex << c.keysym;
}

TEST(InputCodes, ControlBackspaceIsDeleteAndOtherCharactersPass)
{
    // Only Backspace held with Control turns 8 into 127. Control+C already arrives as the control
    // character 3 and must stay so.
    EXPECT_EQ(CharacterCode(8, XK_BackSpace, true), 127u);
    EXPECT_EQ(CharacterCode(8, XK_BackSpace, false), 8u);
    EXPECT_EQ(CharacterCode(3, XK_c, true), 3u);
    EXPECT_EQ(CharacterCode(0xE9, XK_eacute, false), 0xE9u);
}

TEST(InputCodes, PointerButtonsMapToTheEngineCodes)
{
    // The index is the X button number. The middle button, 2, gives 4 and the right one, 3, gives
    // 2. Buttons 4 to 7 are X's scrolling buttons and give 0, as do 0 and the unknown 10. Buttons
    // 8 and 9 give 6 and 5, in falling order.
    const int expected[] = {0, 1, 4, 2, 0, 0, 0, 0, 6, 5, 0};
    for (unsigned b = 0; b < 11; ++b) EXPECT_EQ(PointerButtonCode(b), expected[b]) << b;
}

TEST(InputCodes, ClicksPairWithinTheTimeAndDistanceAndAThirdNeverPairs)
{
    struct Press
    {
        int button, x, y;
        std::uint64_t time;
        // Whether this press completes a double click.
        bool twice;
    };
    struct Case
    {
        const char* name;
        std::vector<Press> presses;
    };
    // Both limits are inclusive: 1500 - 1000 = 500 and a move of 2 on each axis still pair, while
    // 501 or a move of 3 does not. A press that fails to pair for time, distance or button becomes
    // a new first press, so 1600 pairs with 1501. The third of a quick run is different: it
    // neither pairs nor starts a pair, so the press at 1300 is a first one again and 1400
    // completes it.
    const Case cases[] = {
        {"a double, a third, a fourth, a fifth",
         {{1, 10, 10, 1000, false}, {1, 10, 10, 1100, true}, {1, 10, 10, 1200, false}, {1, 10, 10, 1300, false},
          {1, 10, 10, 1400, true}}},
        {"at the limits", {{1, 10, 10, 1000, false}, {1, 12, 8, 1500, true}}},
        {"too late", {{1, 10, 10, 1000, false}, {1, 10, 10, 1501, false}, {1, 10, 10, 1600, true}}},
        {"too far", {{1, 10, 10, 1000, false}, {1, 13, 10, 1100, false}, {1, 13, 10, 1200, true}}},
        {"another button", {{1, 10, 10, 1000, false}, {2, 10, 10, 1100, false}, {2, 10, 10, 1200, true}}},
        {"time going back", {{1, 10, 10, 1000, false}, {1, 10, 10, 900, false}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new counter for each case, since it remembers earlier presses.
        ClickCounter counter;
        for (std::size_t i = 0; i < c.presses.size(); ++i)
        {
            const auto& p = c.presses[i];
            EXPECT_EQ(counter.Press(p.button, p.x, p.y, p.time), p.twice) << i;
        }
    }
}

TEST(InputCodes, SmoothScrollChangesBecomeWheelUnits)
{
    // The result is -120 * change / increment: 15 / 15 gives -120 and -7.5 / 15 gives 60.
    // Fractions of a notch are kept.
    EXPECT_DOUBLE_EQ(SmoothScrollDelta(15, 15), -120);
    EXPECT_DOUBLE_EQ(SmoothScrollDelta(-7.5, 15), 60);
    EXPECT_DOUBLE_EQ(SmoothScrollDelta(1, -1), 120) << "a negative increment turns the direction";
    // A zero increment would divide by zero, so it gives no scrolling.
    EXPECT_EQ(SmoothScrollDelta(5, 0), 0);
    EXPECT_EQ(SmoothScrollDelta(1e9, 1), 0) << "a reset valuator is no scrolling";
    EXPECT_EQ(SmoothScrollDelta(std::nan(""), 1), 0);
    EXPECT_EQ(SmoothScrollDelta(1, std::numeric_limits<double>::infinity()), 0);
}

TEST(DragDrop, UriListsGiveTheLocalFilesDecoded)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> paths;
    };
    // A list may end its lines with CRLF or LF, and the last line may have no end. Only an empty
    // host, localhost or the name passed in counts as local, and the scheme may be in capitals. A
    // line that does not qualify is dropped by itself: the one for the host other goes while its
    // neighbours stay. Escapes are decoded to raw bytes, so %C3%A9 gives the two bytes of one
    // UTF-8 letter. Broken escapes, a NUL whether escaped or raw, a query and a fragment each rule
    // a line out.
    const Case cases[] = {
        {"file:///tmp/a\r\nfile:///tmp/b\r\n", {"/tmp/a", "/tmp/b"}},
        {"file:///tmp/a\nfile:///tmp/b", {"/tmp/a", "/tmp/b"}},
        {"# comment\nfile:///x%20y%25z\n", {"/x y%z"}},
        {"FILE://localhost/a\nfile://myhost/b\nfile://other/c\n", {"/a", "/b"}},
        {"file:/single/slash\n", {"/single/slash"}},
        {"file:///%C3%A9\n", {"/\xC3\xA9"}},
        {"http://example.org/a\nfile:relative\nfile://\nfile://host\n", {}},
        {"file:///bad%2\nfile:///bad%zz\nfile:///nul%00\nfile:///q?x\nfile:///f#x\n", {}},
        {"", {}},
        {"\r\n\r\n\n", {}},
        {std::string("file:///a\0b\n", 12), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Dnd::ParseUriList(c.text, "myhost"), c.paths) << c.text;
}

TEST(DragDrop, PropertiesOfTheWrongShapeAreRefused)
{
    // Xlib hands over items of format 32 as longs, whatever the size of a long. Three items
    // therefore take sizeof(atoms) bytes, 24 where a long has 8, and not 12.
    const long atoms[3] = {5, 6, 7};
    Dnd::RawProperty p;
    p.type = 4;
    p.format = 32;
    p.items = 3;
    p.data = reinterpret_cast<const unsigned char*>(atoms);
    p.databytes = sizeof(atoms);
    ASSERT_TRUE(Dnd::ReadAtomList(p, 4, 10));
    EXPECT_EQ(*Dnd::ReadAtomList(p, 4, 10), (std::vector<std::uint64_t>{5, 6, 7}));
    EXPECT_FALSE(Dnd::ReadAtomList(p, 5, 10)) << "another type";
    EXPECT_FALSE(Dnd::ReadAtomList(p, 4, 2)) << "longer than allowed";
    // Each refusal starts from the good property and spoils one field, so that no other field can
    // be the cause.
    Dnd::RawProperty q = p;
    q.format = 8;
    EXPECT_FALSE(Dnd::ReadAtomList(q, 4, 10)) << "bytes";
    q = p;
    // Four longs would be read from the room of three.
    q.items = 4;
    EXPECT_FALSE(Dnd::ReadAtomList(q, 4, 10)) << "more items than data";
    q = p;
    q.after = 1;
    EXPECT_FALSE(Dnd::ReadAtomList(q, 4, 10)) << "not read whole";
    q = p;
    q.data = nullptr;
    EXPECT_FALSE(Dnd::ReadAtomList(q, 4, 10));

    const char text[] = "file:///a";
    Dnd::RawProperty t;
    t.type = 9;
    t.format = 8;
    // Nine characters, without the closing NUL of the array.
    t.items = 9;
    t.data = reinterpret_cast<const unsigned char*>(text);
    t.databytes = 9;
    EXPECT_EQ(Dnd::ReadText(t, 9, 100), std::optional<std::string>("file:///a"));
    // The limit is one less than the nine bytes, and the text is refused rather than cut.
    EXPECT_FALSE(Dnd::ReadText(t, 9, 8));
    t.format = 16;
    EXPECT_FALSE(Dnd::ReadText(t, 9, 100));
    t.format = 8;
    // Nine items are claimed but only four bytes are there.
    t.databytes = 4;
    EXPECT_FALSE(Dnd::ReadText(t, 9, 100));
}

TEST(DragDrop, MessagesAreReadWithTheirVersionAndSignedPoint)
{
    // The second field packs the version into its top byte and the flag for more types into bit 0,
    // so (5 << 24) | 1 reads as version 5 with more types. The last three fields hold types, and a
    // zero among them is skipped: 7, 0, 9 gives two.
    const long enter[5] = {0x123, (5L << 24) | 1, 7, 0, 9};
    auto e = Dnd::ParseEnter(enter);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->source, 0x123u);
    EXPECT_EQ(e->version, 5);
    EXPECT_TRUE(e->moretypes);
    EXPECT_EQ(e->types, (std::vector<std::uint64_t>{7, 9}));
    // Version 2 is too old and is refused.
    const long old[5] = {0x123, 2L << 24, 7, 0, 0};
    EXPECT_FALSE(Dnd::ParseEnter(old));
    const long nosource[5] = {0, 5L << 24, 7, 0, 0};
    EXPECT_FALSE(Dnd::ParseEnter(nosource));
    // Xlib may widen the fields with their sign.
    const long negative[5] = {-1, -1, -1, -1, -1};
    auto n = Dnd::ParseEnter(negative);
    ASSERT_TRUE(n);
    // Only the low 32 bits of a widened field count, so -1 is the window 0xFFFFFFFF and the top
    // byte gives version 255.
    EXPECT_EQ(n->source, 0xFFFFFFFFu);
    EXPECT_EQ(n->version, 255);

    // The point is packed as x in the high 16 bits and y in the low 16, both signed: 0xFFFE is -2.
    const long position[5] = {0x55, 0, (100L << 16) | 0xFFFE, 42, 3};
    auto p = Dnd::ParsePosition(position);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->x, 100);
    EXPECT_EQ(p->y, -2);
    EXPECT_EQ(p->time, 42u);
    // A drop carries its time in the third field, where a position message has it in the fourth.
    const long drop[5] = {0x55, 0, 77, 0, 0};
    ASSERT_TRUE(Dnd::ParseDrop(drop));
    EXPECT_EQ(Dnd::ParseDrop(drop)->time, 77u);
    // Without a source window the message is refused.
    const long none[5] = {};
    EXPECT_FALSE(Dnd::ParsePosition(none));
    EXPECT_FALSE(Dnd::ParseDrop(none));
    EXPECT_EQ(Dnd::ParseLeave(drop), 0x55u);
}

TEST(InputCodes, SmoothScrollValuatorsGiveTheirChangeSinceTheLastMotion)
{
    SmoothScroll s;
    EXPECT_EQ(s.Motion(7, {{3, 10}}), 0) << "an unknown device";
    // Each entry is the valuator's number, whether it is vertical, and its increment. Here 3 is
    // the wheel and 2 the horizontal axis.
    s.SetDevice(7, {{3, true, 15}, {2, false, 15}});
    EXPECT_TRUE(s.Scrolls(7));
    EXPECT_EQ(s.Motion(7, {{0, 100}, {3, 10}}), 0) << "the first values are only recorded";
    // 25 - 10 = 15, one whole increment.
    EXPECT_DOUBLE_EQ(s.Motion(7, {{3, 25}}), -120) << "one notch towards the user";
    // Measured from the last value and not from the first: 17.5 - 25 = -7.5.
    EXPECT_DOUBLE_EQ(s.Motion(7, {{3, 17.5}}), 60) << "half a notch back";
    EXPECT_EQ(s.Motion(7, {{2, 40}}), 0) << "horizontal scrolling is not the wheel";
    EXPECT_EQ(s.Motion(7, {{0, 5}, {1, 6}}), 0) << "plain motion";
    EXPECT_EQ(s.Motion(7, {{3, std::nan("")}}), 0);
    // Entering a window: the valuator moved elsewhere meanwhile.
    s.ResetPositions();
    // Only recorded again. Without the reset, the jump from 17.5 to 500 would come out as a scroll
    // of -3860.
    EXPECT_EQ(s.Motion(7, {{3, 500}}), 0);
    EXPECT_DOUBLE_EQ(s.Motion(7, {{3, 515}}), -120);
    s.Forget(7);
    EXPECT_FALSE(s.Knows(7));
    EXPECT_EQ(s.Motion(7, {{3, 530}}), 0);
    // A device with no scrolling valuators is still remembered, so Knows and Scrolls give
    // different answers for it.
    s.SetDevice(8, {});
    EXPECT_TRUE(s.Knows(8));
    EXPECT_FALSE(s.Scrolls(8));
}
