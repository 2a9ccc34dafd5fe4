// The clipboard on the session's display, against xclip as the other client.
#include <signal.h>

#include <future>
#include <fstream>

#include "Files/Clipboard.h"
#include "Platform/Clipboard.h"
#include "WindowTestSupport.h"

using namespace Korvelund;
using namespace KorvelundTest;

namespace
{
    class ClipboardTest : public BareWindowTest
    {
    protected:
        void SetUp() override
        {
            BareWindowTest::SetUp();
            Platform::SetClipboardProvider(nullptr);
        }

        // Runs a command on another thread while this one pumps, so the engine can answer it.
        static std::string WhilePumping(const std::string& command)
        {
            auto result = std::async(std::launch::async, [command] { return Shell(command); });
            EXPECT_TRUE(WaitUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000))
                << command;
            return result.get();
        }

        // xclip takes the clipboard with the bytes (a file) offered as the target.
        static void XclipOffers(const std::string& bytes, const std::string& target = "UTF8_STRING")
        {
            const std::string file = "/tmp/korvelund-clip-" + std::to_string(::getpid());
            std::ofstream(file, std::ios::binary) << bytes;
            Shell("xclip -i -selection clipboard -t " + target + " " + file + " >/dev/null");
            std::remove(file.c_str());
        }

        static std::string Utf8(const WString& w) { return w.ToUtf8String(); }
    };
}

TEST_F(ClipboardTest, TextSetHereIsReadHereAndByOtherClients)
{
    SetClipboardText(WString(u"n\u00e9"));
    EXPECT_EQ(Utf8(GetClipboardText()), "n\xc3\xa9");
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard"), "n\xc3\xa9");
    // Clients that ask for Latin-1 get it; characters beyond it become "?".
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard -t STRING"), "n\xe9");
    SetClipboardText(WString(u"\u20ac1"));
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard -t STRING"), "?1");
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard -t TEXT"), "\xe2\x82\xac" "1");
    const std::string targets = WhilePumping("xclip -o -selection clipboard -t TARGETS");
    for (const char* t : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "TEXT", "STRING"})
        EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;
    // A target the engine does not have is refused.
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard -t image/png"), "");
    // The narrow form: UTF-8, else Latin-1.
    EXPECT_TRUE(SetClipboardText(std::string("caf\xc3\xa9")));
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard"), "caf\xc3\xa9");
    EXPECT_TRUE(SetClipboardText(std::string("caf\xe9")));
    EXPECT_EQ(WhilePumping("xclip -o -selection clipboard"), "caf\xc3\xa9");
}

TEST_F(ClipboardTest, TextSetByAnotherClientIsRead)
{
    struct Case
    {
        std::string bytes;
        const char* target;
        std::string utf8;
    };
    const Case cases[] = {
        {"h\xc3\xa9llo w\xc3\xb6rld", "UTF8_STRING", "h\xc3\xa9llo w\xc3\xb6rld"},
        {"caf\xe9", "STRING", "caf\xc3\xa9"},           // Latin-1
        {"caf\xe9", "UTF8_STRING", "caf\xc3\xa9"},      // not UTF-8: read as Latin-1
        {std::string("ab\0cd", 5), "UTF8_STRING", "ab"}, // up to the first 0
        {"", "UTF8_STRING", ""},
    };
    for (const auto& c : cases)
    {
        XclipOffers(c.bytes, c.target);
        EXPECT_EQ(Utf8(GetClipboardText()), c.utf8) << c.target << " " << c.bytes;
    }
    // Taking the clipboard back ends xclip's ownership.
    SetClipboardText(WString(u"mine"));
    EXPECT_EQ(Utf8(GetClipboardText()), "mine");
}

TEST_F(ClipboardTest, LargeTextsGoInChunksBothWays)
{
    std::string big;
    for (int i = 0; big.size() < (3u << 20); ++i) big += "line " + std::to_string(i) + " \xc3\xa9\n";
    SetClipboardText(WString(big));
    const std::string out = WhilePumping("xclip -o -selection clipboard");
    EXPECT_EQ(out.size(), big.size());
    EXPECT_TRUE(out == big);

    std::string other = big.substr(0, 2u << 20);
    other[12345] = 'X';
    XclipOffers(other);
    const std::string in = Utf8(GetClipboardText());
    EXPECT_EQ(in.size(), other.size());
    EXPECT_TRUE(in == other);
}

TEST_F(ClipboardTest, AnOwnerThatDoesNotAnswerGivesAnEmptyTextAfterAWhile)
{
    // xclip in the foreground, stopped once it owns the clipboard.
    const std::string pid =
        Shell("printf stuck | xclip -quiet -i -selection clipboard >/dev/null 2>&1 & echo $!");
    ASSERT_FALSE(pid.empty());
    const pid_t p = std::stoi(pid);
    ASSERT_TRUE(WaitUntil([] { return Shell("xclip -o -selection clipboard") == "stuck"; }, 5000));
    ::kill(p, SIGSTOP);
    EXPECT_EQ(GetClipboardText(), WString());
    ::kill(p, SIGKILL);
    // The owner's window is gone with it: nothing is on the clipboard.
    ASSERT_TRUE(WaitUntil([] { return Shell("xclip -o -selection clipboard; echo $?") != "stuck0\n"; }, 5000));
    EXPECT_EQ(GetClipboardText(), WString());
}
