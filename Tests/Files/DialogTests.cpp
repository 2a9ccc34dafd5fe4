// File, folder and colour dialogs: filter parsing, start locations, extension completion and
// custom colours through a fake provider; the system provider against stand-in dialog programs.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "EnvScope.h"
#include "Files/Dialogs.h"
#include "LuaTestSupport.h"
#include "Platform/Dialogs.h"
#include "Platform/Fake/FakeDialogs.h"
#include "Scripting/VirtualMachine.h"
#include "TempFolder.h"

using namespace Korvelund;
using Korvelund::Platform::FakeDialogs;
using Korvelund::Platform::FileDialogAnswer;
using Korvelund::Platform::FileDialogKind;
using Korvelund::Testing::LuaRun;
using KorvelundTest::EnvScope;

namespace
{
    // The fake goes in after the temporary folder is made and comes out before that folder is torn
    // down, so it answers no request outside a test. Abs gives a path inside the folder.
    class DialogTest : public KorvelundTest::TempFolderTest
    {
    protected:
        void SetUp() override
        {
            TempFolderTest::SetUp();
            fake = std::make_shared<FakeDialogs>();
            Platform::SetDialogProvider(fake);
        }
        void TearDown() override
        {
            Platform::SetDialogProvider(nullptr);
            TempFolderTest::TearDown();
        }

        // Queues one confirmed answer. Each request uses up one, and a request with none left
        // counts as cancelled, which several tests rely on. filterindex is the type chosen in the
        // dialog, counted from 0; it need not be the one the request asked for.
        void Answer(std::vector<std::string> paths, int filterindex = 0)
        {
            FileDialogAnswer a;
            a.confirmed = true;
            a.paths = std::move(paths);
            a.filterindex = filterindex;
            fake->fileanswers.push_back(a);
        }

        std::shared_ptr<FakeDialogs> fake;
    };

    // Type 0 is Images, with png as its first extension; type 1 is All Files.
    const WString images = u"Images:png,jpg;All Files:*";
}

TEST(FileFilter, GroupsBecomeNamedPatternsInOrder)
{
    struct Case
    {
        const char* filter;
        std::vector<std::pair<std::string, std::string>> types;
    };
    // Each extension gets its own *. in front, and they are joined with semicolons. A group
    // without extensions still gives a bare *., and in Odd:a:b the text after the second colon is
    // ignored.
    const Case cases[] = {
        {"Images:png,jpg;All Files:*", {{"Images", "*.png;*.jpg"}, {"All Files", "*.*"}}},
        {"All Files:*", {{"All Files", "*.*"}}},
        {"Text", {{"Text", "*."}}},
        {"Odd:a:b", {{"Odd", "*.a"}}},
        {"Lua:lua;Compiled:luac,out", {{"Lua", "*.lua"}, {"Compiled", "*.luac;*.out"}}},
    };
    for (const auto& c : cases)
    {
        auto types = ParseFileFilter(WString(c.filter));
        ASSERT_EQ(types.size(), c.types.size()) << c.filter;
        for (std::size_t i = 0; i < types.size(); ++i)
        {
            EXPECT_EQ(types[i].name.ToUtf8String(), c.types[i].first) << c.filter;
            EXPECT_EQ(types[i].pattern.ToUtf8String(), c.types[i].second) << c.filter;
        }
    }
}

TEST_F(DialogTest, TheFilterReachesTheDialogAsItsTypes)
{
    Answer({Abs("a.png")});
    EXPECT_EQ(RequestFile(u"Öffnen", WString(), images, 1).ToUtf8String(), Abs("a.png"));
    ASSERT_EQ(fake->files.size(), 1u);
    // This refers into fake->files, so it is read before the next request adds to that list.
    const auto& r = fake->files[0];
    EXPECT_EQ(r.kind, FileDialogKind::Open);
    EXPECT_EQ(r.title, "Öffnen");
    EXPECT_EQ(r.filterindex, 1);
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].name, "Images");
    EXPECT_EQ(r.filters[0].patterns, (std::vector<std::string>{"*.png", "*.jpg"}));
    EXPECT_EQ(r.filters[1].name, "All Files");
    // Every file, not only names with a dot.
    EXPECT_EQ(r.filters[1].patterns, (std::vector<std::string>{"*"}));
    // The default filter.
    RequestFile(u"t");
    ASSERT_EQ(fake->files.size(), 2u);
    ASSERT_EQ(fake->files[1].filters.size(), 1u);
    EXPECT_EQ(fake->files[1].filters[0].name, "All Files");
}

TEST_F(DialogTest, ASavedNameWithoutADotGetsTheChosenTypesFirstExtension)
{
    std::filesystem::create_directories(Abs("my.folder"));
    struct Case
    {
        std::string chosen;
        int type;
        std::string result;
    };
    const Case cases[] = {
        {Abs("picture"), 0, Abs("picture.png")},
        {Abs("picture.jpg"), 0, Abs("picture.jpg")},
        {Abs("picture"), 1, Abs("picture")},         // All Files: the wildcard adds nothing
        {Abs("my.folder/picture"), 0, Abs("my.folder/picture")}, // a "." anywhere in the path
        {Abs("picture"), 5, Abs("picture")},         // no such type
    };
    for (const auto& c : cases)
    {
        Answer({c.chosen}, c.type);
        // The extension comes from the type in the answer and not from the 0 passed here: picture
        // with type 0 becomes picture.png, and with type 1 it stays as it is.
        EXPECT_EQ(RequestFile(u"Save", WString(), images, 0, true).ToUtf8String(), c.result) << c.chosen << " " << c.type;
        EXPECT_EQ(fake->files.back().kind, FileDialogKind::Save);
    }
    Answer({Abs("notes")});
    EXPECT_EQ(RequestFile(u"Save", WString(), u"Text:txt,md", 0, true).ToUtf8String(), Abs("notes.txt"));
    Answer({Abs("notes")});
    EXPECT_EQ(RequestFile(u"Save", WString(), u"Text", 0, true).ToUtf8String(), Abs("notes"));
}

TEST_F(DialogTest, TheStartPathGivesTheFolderAndTheSuggestedName)
{
    std::filesystem::create_directories(Abs("shots"));
    struct Case
    {
        std::string path;
        std::string folder;
        std::string filename;
    };
    // A path with a folder part is made absolute and its .. steps are resolved, so
    // shots/../shots/four.png starts in shots. The relative case works because the tests run with
    // the temporary folder as working directory.
    const Case cases[] = {
        {"picture.png", "", "picture.png"},                 // no folder part: the whole path is the name
        {Abs("shots/one.png"), Abs("shots"), "one.png"},
        {"shots/two.png", Abs("shots"), "two.png"},         // made absolute
        {Abs("missing/three.png"), "", "three.png"},        // a folder that is not there is skipped
        {Abs("shots/../shots/four.png"), Abs("shots"), "four.png"},
    };
    for (const auto& c : cases)
    {
        // No answer is queued, so the request is cancelled; the fake records what it was asked all
        // the same.
        RequestFile(u"Open", WString(c.path), images);
        const auto& r = fake->files.back();
        EXPECT_EQ(r.folder, c.folder) << c.path;
        EXPECT_EQ(r.filename, c.filename) << c.path;
    }
}

TEST_F(DialogTest, SeveralFilesComeBackWithoutCompletion)
{
    // The chosen type 0 would add .png to a saved name, but here a must stay a.
    Answer({Abs("a"), Abs("b.jpg")}, 0);
    auto files = RequestFiles(u"Pick", WString(), images, 0);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].ToUtf8String(), Abs("a"));
    EXPECT_EQ(files[1].ToUtf8String(), Abs("b.jpg"));
    EXPECT_EQ(fake->files.back().kind, FileDialogKind::OpenMultiple);
    EXPECT_TRUE(RequestFiles(u"Pick", WString(), images, 0).empty());
}

TEST_F(DialogTest, TheFolderPickerStartsInAnExistingAbsoluteFolder)
{
    std::filesystem::create_directories(Abs("Games/Demo"));
    Answer({Abs("Games/Demo")});
    EXPECT_EQ(RequestDir(u"Folder", WString(Abs("Games/Demo"))).ToUtf8String(), Abs("Games/Demo"));
    auto r = fake->files.back();
    EXPECT_EQ(r.kind, FileDialogKind::Folder);
    EXPECT_EQ(r.folder, Abs("Games"));
    EXPECT_EQ(r.filename, "Demo");
    EXPECT_TRUE(r.filters.empty());
    // Relative or missing folders are not given (the folder picker makes nothing absolute).
    for (const char* path : {"Games/Demo", "/no/such/folder/x"})
    {
        EXPECT_EQ(RequestDir(u"Folder", WString(path)), WString());
        EXPECT_EQ(fake->files.back().folder, "") << path;
        EXPECT_EQ(fake->files.back().filename, "") << path;
    }
}

TEST_F(DialogTest, ColoursStartFromTheGivenChannelsAndKeepTheCustomOnes)
{
    Platform::ColorDialogAnswer a;
    a.confirmed = true;
    a.color = 0x123456;
    a.custom[0] = 0x0000FF;
    a.custom[15] = 0xFF00FF00; // a stray top byte is dropped
    fake->coloranswers.push_back(a);
    // Channels go in as red, green and blue, but a colour is one number with red in the lowest
    // byte: 255, 128, 0 becomes 0x0080FF. The answer comes back in the same form.
    EXPECT_EQ(RequestColor(255, 128, 0), 0x123456);
    ASSERT_EQ(fake->colors.size(), 1u);
    EXPECT_EQ(fake->colors[0].initial, 0x0080FFu);
    EXPECT_EQ(fake->colors[0].custom[0], 0u);
    // Cancelled: -1, and the custom colours of the last call are offered again.
    EXPECT_EQ(RequestColor(300, -5, 7), -1);
    // Channels are held to 0 to 255: 300 becomes FF, -5 becomes 00 and 7 stays 07, which gives
    // 0x0700FF.
    EXPECT_EQ(fake->colors[1].initial, 0x0700FFu);
    EXPECT_EQ(fake->colors[1].custom[0], 0x0000FFu);
    EXPECT_EQ(fake->colors[1].custom[15], 0x00FF00u);
    auto custom = GetCustomColors();
    // The dialog is given 24-bit colours, but here they have FF as the top byte, so one that was
    // not set reads as 0xFF000000. The cancelled call has left them as they were.
    EXPECT_EQ(custom[0], 0xFF0000FFu);
    EXPECT_EQ(custom[1], 0xFF000000u);
    EXPECT_EQ(custom[15], 0xFF00FF00u);
}

TEST_F(DialogTest, ScriptsCountFileTypesFromOne)
{
    // 1 is the second type, counted from 0, so shot gets .raw. The script passes 2 for the same
    // type, which is why the request recorded below holds 1; leaving it out gives 0.
    Answer({Abs("shot")}, 1);
    lua_State* L = GetLuaState();
    EXPECT_EQ(LuaRun(L, R"(
        assert(RequestFile("Save", "", "Images:png,jpg;Raw:raw", 2, true):sub(-8) == "shot.raw")
        assert(RequestFile("Open") == "")
        assert(RequestDir() == "")
    )"), "");
    ASSERT_EQ(fake->files.size(), 3u);
    EXPECT_EQ(fake->files[0].filterindex, 1);
    EXPECT_EQ(fake->files[0].kind, FileDialogKind::Save);
    EXPECT_EQ(fake->files[1].filterindex, 0);
    EXPECT_EQ(fake->files[1].kind, FileDialogKind::Open);
    EXPECT_EQ(fake->files[2].title, "Open Folder");
    EXPECT_EQ(fake->files[2].kind, FileDialogKind::Folder);
}

TEST(DialogColor, ProgramsColourTextsAreRead)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::uint32_t color;
    };
    // #F80 doubles each digit to FF 88 00, and the long form keeps the high byte of each four
    // digits, so ffff 8080 0000 is FF 80 00. The numbers have red lowest and so read backwards.
    // rgba may carry an alpha, which is dropped, but a fourth value after rgb is refused, as is a
    // channel above 255. A space at the end is allowed.
    const Case cases[] = {
        {"#ff8000", true, 0x0080FF}, {"#F80", true, 0x0088FF},         {"#ffff80800000", true, 0x0080FF},
        {"rgb(1,2,3)", true, 0x030201}, {"rgba(10, 20, 30, 0.5)", true, 0x1E140A}, {"rgb(256,0,0)", false, 0},
        {"rgb(1,2)", false, 0},      {"#12345", false, 0},            {"#gg0000", false, 0},
        {"", false, 0},              {"rgb(1,2,3) ", true, 0x030201}, {"rgb(1,2,3,4)", false, 0},
    };
    for (const auto& c : cases)
    {
        std::uint32_t color = 0xDEAD;
        EXPECT_EQ(Platform::ParseDialogColor(c.text, color), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(color, c.color) << c.text;
        }
    }
}

namespace
{
    // The system provider with dialog programs that stand in for zenity and kdialog: each
    // writes its arguments, one a line, to a file and prints a preset answer.
    class SystemDialogTest : public KorvelundTest::TempFolderTest
    {
    protected:
        void SetUp() override
        {
            TempFolderTest::SetUp();
            // With no provider set, the system one serves and looks for its programs on PATH,
            // which the tests point at bin.
            Platform::SetDialogProvider(nullptr);
            std::filesystem::create_directories(Abs("bin"));
        }

        // The script replaces args on each run, so Arguments sees only the last call. Each
        // argument ends with a line of two dashes and not just a newline, since an argument can
        // contain newlines itself. Nothing but shell built-ins is used, as PATH is cut down to
        // bin. answer stands in single quotes, so it must not contain one, and it must bring its
        // own line end.
        void Program(const std::string& name, const std::string& answer, int status = 0)
        {
            const std::string path = Abs("bin/" + name);
            std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" << Abs("args")
                                << "'\nprintf '%s' '" << answer << "'\nexit " << status << "\n";
            ::chmod(path.c_str(), 0755);
        }

        // The arguments the last program was given.
        std::vector<std::string> Arguments()
        {
            std::vector<std::string> out;
            const std::string all = Slurp(Abs("args"));
            std::size_t start = 0, at;
            // The mark is 4 characters long, hence the step below. An argument that ends in a
            // newline, such as --separator=, comes back whole, because the match then starts at
            // the second newline.
            while ((at = all.find("\n--\n", start)) != std::string::npos)
            {
                out.push_back(all.substr(start, at - start));
                start = at + 4;
            }
            return out;
        }
    };
}

TEST_F(SystemDialogTest, WithoutAProgramOrWithDialogsOffEveryRequestIsCancelled)
{
    // On PATH in the first two cases, so those are cancelled by the settings and not for want of a
    // program.
    Program("zenity", "/x/y.png\n");
    struct Case
    {
        const char* nodialogs;
        const char* display;
        std::string path;
    };
    const Case cases[] = {
        {"1", ":0", Abs("bin")},     // switched off
        {"0", "", Abs("bin")},       // no display
        {"0", ":0", Abs("nothing")}, // neither program on PATH
    };
    for (const auto& c : cases)
    {
        // WAYLAND_DISPLAY is emptied as well, or a desktop session running the tests could count
        // as a display.
        EnvScope off("KORVELUND_NO_DIALOGS", c.nodialogs), display("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", ""),
            path("PATH", c.path);
        EXPECT_EQ(RequestFile(u"t", WString(), images, 0, true), WString()) << c.path;
        EXPECT_TRUE(RequestFiles(u"t", WString(), images, 0).empty());
        EXPECT_EQ(RequestDir(u"t"), WString());
        EXPECT_EQ(RequestColor(1, 2, 3), -1);
        // Without an args file, no program was even started.
        EXPECT_FALSE(std::filesystem::exists(Abs("args")));
    }
}

TEST_F(SystemDialogTest, ZenityGetsItsArgumentsAsAListAndItsAnswerIsRead)
{
    EnvScope on("KORVELUND_NO_DIALOGS", "0"), display("DISPLAY", ":0"), path("PATH", Abs("bin"));
    std::filesystem::create_directories(Abs("shots"));
    Program("zenity", Abs("shots/new") + "\n");
    // A title that a shell would take apart.
    const WString title = u"Save \"it\"; touch $HOME/x `id`";
    // Type 1 is asked for, and the arguments list All Files before Images: the requested type goes
    // first. The title arrives as one unchanged argument, which shows that no shell has read it.
    EXPECT_EQ(RequestFile(title, WString(Abs("shots/old.png")), images, 1, true).ToUtf8String(), Abs("shots/new"));
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--file-selection", "--title=" + title.ToUtf8String(), "--save",
                                                     "--confirm-overwrite", "--filename=" + Abs("shots/old.png"),
                                                     "--file-filter=All Files | *", "--file-filter=Images | *.png *.jpg"}));

    // One path a line, so the space in b c does not split it, and the last newline adds no empty
    // entry.
    Program("zenity", Abs("a") + "\n" + Abs("b c") + "\n");
    auto files = RequestFiles(u"Pick", WString(), u"Text:txt", 0);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].ToUtf8String(), Abs("b c"));
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--file-selection", "--title=Pick", "--multiple", "--separator=\n",
                                                     "--file-filter=Text | *.txt"}));

    Program("zenity", Abs("shots") + "\n");
    EXPECT_EQ(RequestDir(u"Where", WString(Abs("shots"))).ToUtf8String(), Abs("shots"));
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--file-selection", "--title=Where", "--directory", "--filename=" + Abs("shots")}));

    Program("zenity", "rgb(10,20,30)\n");
    EXPECT_EQ(RequestColor(1, 2, 3), 0x1E140A);
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--color-selection", "--color=rgb(1,2,3)"}));

    // Cancelled: status 1.
    Program("zenity", "", 1);
    EXPECT_EQ(RequestFile(u"t"), WString());
    EXPECT_EQ(RequestColor(1, 2, 3), -1);
}

TEST_F(SystemDialogTest, KdialogServesWhenZenityIsMissing)
{
    EnvScope on("KORVELUND_NO_DIALOGS", "0"), display("DISPLAY", ":0"), path("PATH", Abs("bin"));
    // bin holds only this program, so the search for zenity fails and the second choice is used.
    Program("kdialog", Abs("x.jpg") + "\n");
    EXPECT_EQ(RequestFile(u"Open", WString(), images, 0).ToUtf8String(), Abs("x.jpg"));
    // Without a start path the folder is given as a dot, and all types travel in one argument, one
    // a line.
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--title", "Open", "--getopenfilename", ".",
                                                     "Images (*.png *.jpg)\nAll Files (*)"}));
    Program("kdialog", "#0a141e\n");
    EXPECT_EQ(RequestColor(255, 0, 16), 0x1E140A);
    // The program gets red first: 255, 0, 16 is #ff0010, where the engine's own number would be
    // 0x1000FF.
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--getcolor", "--default", "#ff0010"}));
    Program("kdialog", "/somewhere\n");
    EXPECT_EQ(RequestDir(u"Dir").ToUtf8String(), "/somewhere");
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--title", "Dir", "--getexistingdirectory", "."}));
}
