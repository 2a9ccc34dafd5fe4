// Plug-in libraries built by the tests: loading and its failures, the info, texture loading
// and saving, pixmap conversion, archives, mesh filters, the model loader bridge, scripts.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Engine/Loader.h"
#include "Engine/Plugin.h"
#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/Package.h"
#include "Files/Paths.h"
#include "Files/TempFolder.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureWriter.h"
#include "LuaTestSupport.h"
#include "PluginSDK/Memory.h"
#include "PluginSDK/Model.h"
#include "PluginSDK/Texture.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using Korvelund::Testing::LuaEval;

namespace
{
    // The folder of the test libraries; the macro must be defined for the compile.
    const std::string Dir = KORVELUND_TEST_PLUGINS;

    // A plug-in stays loaded as long as a shared pointer to it lives, so each test loads what it
    // needs and the library goes when its last pointer does.
    class Plugins : public KorvelundTest::TempFolderTest
    {
    protected:
        // Loads a test plug-in by name (no extension) and gives what was printed.
        std::shared_ptr<Core::Plugin> Load(const std::string& name, int flags, std::string& printed)
        {
            // GoogleTest allows one capture of stdout at a time, so no caller may have one open
            // when it calls this.
            testing::internal::CaptureStdout();
            auto p = Core::LoadPlugin(WString(Dir + "/" + name), flags);
            printed = testing::internal::GetCapturedStdout();
            return p;
        }
        // For tests that need the plug-in and not its messages. It can only record a failure,
        // since a fatal assertion cannot be used in a function that returns a value; callers
        // assert the pointer themselves.
        std::shared_ptr<Core::Plugin> Load(const std::string& name)
        {
            std::string printed;
            auto p = Load(name, LOAD_QUIET, printed);
            EXPECT_TRUE(p) << name << ": " << printed;
            return p;
        }
        // The caller names R, and the parameter types are deduced from the arguments. Nothing
        // checks the cast, so both must match the export exactly: a std::size_t passed for an int
        // would call it with the wrong signature.
        template <class R, class... A> R Call(Core::Plugin& p, const char* name, A... a)
        {
            auto f = reinterpret_cast<R (*)(A...)>(p.GetFunction(name));
            EXPECT_TRUE(f) << name;
            return f(a...);
        }
        // A QTEX file: 8-bit RGBA levels, each filled with its level number.
        static std::string Qtex(int w, int h, int levels)
        {
            std::string bytes = "QTEX";
            // The tag and three ints in the machine's byte order make a header of 16 bytes.
            for (int v : {w, h, levels}) bytes.append(reinterpret_cast<const char*>(&v), 4);
            // Sides halve and stop at 1. Qtex(8, 8, 3) holds 256 bytes of '0', 64 of '1' and 16 of
            // '2', so the first byte of a loaded image tells which level it came from.
            for (int i = 0; i < levels; ++i, w = std::max(w / 2, 1), h = std::max(h / 2, 1))
                bytes.append(std::size_t(w) * h * 4, char('0' + i));
            return bytes;
        }
        // Copies exactly the string's bytes, with no terminating zero.
        static std::shared_ptr<Buffer> BufferOf(const std::string& bytes)
        {
            auto b = CreateBuffer(bytes.size());
            std::memcpy(b->Data(), bytes.data(), bytes.size());
            return b;
        }
    };

    bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}

TEST_F(Plugins, APathWithoutExtensionLoadsTheSharedLibraryAndReadsItsInfo)
{
    std::string printed;
    auto p = Load("Importer", LOAD_DEFAULT, printed);
    ASSERT_TRUE(p) << printed;
    EXPECT_TRUE(Contains(printed, "Loading plugin \"")) << printed;
    // The extension is added and the path made absolute.
    EXPECT_EQ(p->path, RealPath(WString(Dir + "/Importer.so")));
    EXPECT_EQ(p->title, WString(u"Qtex Importer \u00e9"));
    EXPECT_EQ(p->author, WString(u"Tests"));
    EXPECT_EQ(p->description, "Reads and writes QTEX textures");
    EXPECT_FALSE(p->threadsafe);
    EXPECT_TRUE(p->LoadTextureExport && p->SaveTextureExport && p->ConvertPixmapExport);
    // This library takes no part in model loading; the Filter library covers that.
    EXPECT_FALSE(p->LoadModel);
    EXPECT_EQ(p->GetFunction("NoSuchExport"), nullptr);
    auto all = Core::GetPlugins();
    EXPECT_NE(std::find(all.begin(), all.end(), p), all.end());
    // The list holds shared pointers, so it must be emptied here, and engines below likewise, or
    // p.reset() would not be the last release and nothing would be unloaded.
    all.clear();
    auto engines = Core::GameEngine::Get()->GetPlugins();
    EXPECT_NE(std::find(engines.begin(), engines.end(), p), engines.end());
    engines.clear();

    testing::internal::CaptureStdout();
    // The refusal is printed even with LOAD_QUIET, and the library stays loaded.
    EXPECT_FALSE(p->Reload(LOAD_QUIET));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Plugins cannot be reloaded.\n");
    EXPECT_TRUE(p->IsLoaded());

    testing::internal::CaptureStdout();
    // Kept only to compare addresses once the plug-in is gone; it is not dereferenced after the
    // reset.
    Core::Plugin* raw = p.get();
    p.reset();
    EXPECT_TRUE(Contains(testing::internal::GetCapturedStdout(), "Unloading plugin \"")) << raw;
    for (const auto& alive : Core::GetPlugins()) EXPECT_NE(alive.get(), raw);
}

TEST_F(Plugins, ARelativePathIsTakenFromTheCurrentFolder)
{
    std::filesystem::create_directories(Abs("Plugins"));
    // The copy lies in the test's own folder, so the relative path below reaches it only while
    // that is the current folder.
    std::filesystem::copy_file(Dir + "/Importer.so", Abs("Plugins/Importer.so"));
    testing::internal::CaptureStdout();
    auto p = Core::LoadPlugin(u"Plugins/Importer");
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(p) << printed;
    // The plug-in keeps the resolved path, while the messages show the path as it was given, with
    // the extension added.
    EXPECT_EQ(p->path, RealPath(WString(Abs("Plugins/Importer.so"))));
    EXPECT_TRUE(Contains(printed, "Loading plugin \"Plugins/Importer.so\"")) << printed;
    testing::internal::CaptureStdout();
    p.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unloading plugin \"Plugins/Importer.so\".\n");
}

TEST_F(Plugins, LibrariesThatAreNoPluginsAreReportedAndUnloaded)
{
    struct Case
    {
        const char* name;
        int flags;
        std::vector<std::string> lines;   // printed
        std::vector<std::string> absent;  // not printed
    };
    // LOAD_QUIET does not silence everything. NoInfo and Missing print nothing with it, but
    // BadInfo still prints its text and loses only the warning, ArrayInfo keeps the warning, and a
    // missing ReadStream or folder is reported as well.
    const Case cases[] = {
        {"NoInfo", LOAD_DEFAULT, {"Error: Plugin info function not found.", "Error: Failed to load plugin \""}, {"Unloading"}},
        {"NoInfo", LOAD_QUIET, {}, {"Error: Plugin info function not found.", "Loading plugin", "Failed to load plugin"}},
        {"BadInfo", LOAD_QUIET, {"{\"plugin\": {"}, {"Warning: Invalid plugin information."}},
        {"BadInfo", LOAD_DEFAULT, {"{\"plugin\": {", "Warning: Invalid plugin information."}, {}},
        {"ArrayInfo", LOAD_QUIET, {"Warning: Invalid plugin information."}, {"Failed to load plugin"}},
        {"NoReadStream", LOAD_QUIET, {"Error: Required plugin function ReadStream is missing."}, {}},
        {"Missing", LOAD_DEFAULT, {"Error: Failed to load library \"", "Error: Failed to load plugin \""}, {}},
        {"Missing", LOAD_QUIET, {}, {"Error"}},
        {"NoSuchFolder/Importer", LOAD_QUIET, {"Folder does not exist."}, {}},
    };
    for (const auto& c : cases)
    {
        std::string printed;
        // Every case must give null, whether or not it prints anything.
        EXPECT_FALSE(Load(c.name, c.flags, printed)) << c.name;
        for (const auto& line : c.lines) EXPECT_TRUE(Contains(printed, line)) << c.name << " lacks " << line << ": " << printed;
        for (const auto& line : c.absent) EXPECT_FALSE(Contains(printed, line)) << c.name << " has " << line << ": " << printed;
    }
    // The libraries that failed were unloaded again.
    std::ifstream maps("/proc/self/maps");
    // On Linux this file names every library mapped into the process, so one left loaded would
    // show up by name. Missing is not looked for, as there is no library behind it.
    std::string mapped((std::istreambuf_iterator<char>(maps)), {});
    for (const char* name : {"NoInfo.so", "BadInfo.so", "ArrayInfo.so", "NoReadStream.so"})
        EXPECT_FALSE(Contains(mapped, name)) << name;
    // Another extension is kept, and only shared libraries are loaded.
    std::filesystem::copy_file(Dir + "/Importer.so", Abs("Importer.dll"));
    std::string printed;
    testing::internal::CaptureStdout();
    // The file is a copy of a library that loads under its own name, so the extension alone causes
    // the refusal.
    EXPECT_FALSE(Core::LoadPlugin(WString(Abs("Importer.dll"))));
    printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(printed, "Error: Failed to load library \"")) << printed;
}

TEST_F(Plugins, InfoRules)
{
    // 1500 bytes of info: asked with 1023, then with 1500; "threadSafe" as a string is ignored.
    auto longinfo = Load("LongInfo");
    ASSERT_TRUE(longinfo);
    EXPECT_EQ(std::string(Call<const char*>(*longinfo, "InfoCalls")), "1023;1500;");
    EXPECT_EQ(longinfo->title, WString(u"long"));
    // Longer than the 1023 of the first request, so this text can only have come whole from the
    // second one.
    EXPECT_EQ(longinfo->description.size(), 1431u);
    EXPECT_FALSE(longinfo->threadsafe);
    // "vexilPlugin" wins over "plugin".
    auto archive = Load("Archive");
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->title, WString(u"PAK0 archives"));
    EXPECT_TRUE(archive->threadsafe);
    // Model extensions from objects only; a model loader is registered for a model plug-in.
    auto filter = Load("Filter");
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->modelextensions, (std::vector<std::string>{"tri", "tr1"}));
    EXPECT_EQ(filter->filter, "reverse;grow");
    auto loaders = Core::GetLoaders(Core::LoaderKind::Model);
    ASSERT_FALSE(loaders.empty());
    // New loaders go to the end of the list, so the last one belongs to the plug-in just loaded.
    // It refers to the plug-in weakly and does not keep it loaded.
    EXPECT_EQ(loaders.back()->plugin.lock(), filter);
    // The same names as in modelextensions, converted to WString.
    EXPECT_EQ(loaders.back()->extensions, (std::vector<WString>{u"tri", u"tr1"}));
}

TEST_F(Plugins, ATextureLoaderReadsAFormatTheEngineDoesNotKnow)
{
    auto p = Load("Importer");
    ASSERT_TRUE(p);
    Put("picture.qtex", Qtex(8, 8, 3));
    auto pixmap = LoadPixmap(WString(Abs("picture.qtex")), LOAD_UNMANAGED);
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->size, iVec2(8, 8));
    EXPECT_EQ(pixmap->format, 37);
    // The fill character of the first level: the full-size image was read.
    EXPECT_EQ(pixmap->pixels->PeekByte(0), '0');
    // Level and minimum-size rules.
    auto bytes = BufferOf(Qtex(8, 8, 3));
    struct Case
    {
        int level, minimum;
        iVec2 size;
        char fill;
    };
    // The three levels are 8x8, 4x4 and 2x2. Level 5 is past the end and gives the last one; a
    // minimum of 3 passes over 2x2 and gives 4x4; a minimum of 100 fits no level and gives the
    // full image.
    const Case cases[] = {{0, 0, {8, 8}, '0'}, {1, 0, {4, 4}, '1'}, {5, 0, {2, 2}, '2'}, {0, 3, {4, 4}, '1'}, {0, 100, {8, 8}, '0'}};
    for (const auto& c : cases)
    {
        auto image = p->LoadTexture(bytes, u"x.qtex", c.level, 0, 0, c.minimum);
        ASSERT_TRUE(image) << c.level << " " << c.minimum;
        EXPECT_EQ(image->size, c.size) << c.level << " " << c.minimum;
        EXPECT_EQ(image->pixels->PeekByte(0), std::uint8_t(c.fill));
    }
    // Bytes it does not take: null, and every context it made is gone again.
    EXPECT_FALSE(p->LoadTexture(BufferOf("nothing here at all"), u"x", 0, 0, 0, 0));
    // Counts the contexts alive now; the next line counts those ever made, so the 0 cannot come
    // from a counter that never moved. Six loads have succeeded by then.
    EXPECT_EQ(Call<int>(*p, "ImporterContexts"), 0);
    EXPECT_GT(Call<int>(*p, "ImporterContextsMade"), 5);
    // Without the plug-in the file is unknown.
    p.reset();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadPixmap(WString(Abs("picture.qtex")), LOAD_UNMANAGED | LOAD_QUIET));
    testing::internal::GetCapturedStdout();
}

TEST_F(Plugins, TextureRecordsWithWrongSizesOrHeadersGiveNothing)
{
    // No library is behind this object: reading a texture record needs only the stream.
    Core::Plugin reader;
    static const std::uint8_t pixels[1024] = {};
    // Builds a record with one 16x16 level. Four bytes a pixel make 16 * 16 * 4 = 1024, so any
    // other size contradicts the header.
    auto record = [&](std::uint32_t magic, int version, int size) {
        PluginSDK::GTFTexture t;
        t.magic = magic;
        t.version = version;
        t.width = t.height = 16;
        t.format = 37;
        t.mipmaplist.resize(1);
        t.mipmaplist[0].size = size;
        t.mipmaplist[0].data = pixels;
        PluginSDK::MemWriter w;
        t.Write(w);
        auto b = CreateBuffer(w.GetSize());
        std::memcpy(b->Data(), w.Data(), w.GetSize());
        return CreateBufferStream(b);
    };
    // The correct record comes first, so that each refusal below can be put down to the one value
    // changed.
    EXPECT_TRUE(reader.ReadTexture(record(PluginSDK::GTFMagic, 202, 1024), 0, 0, 0, 0));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(reader.ReadTexture(record(PluginSDK::GTFMagic, 202, 1000), 0, 0, 0, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: Texture reader expected mipmap to be a size of 1024 but was given a size of 1000\n");
    // Unlike a wrong size, a wrong magic, another version and a short record are refused without a
    // word; the capture runs over all three.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(reader.ReadTexture(record(0x12345678, 202, 1024), 0, 0, 0, 0));
    EXPECT_FALSE(reader.ReadTexture(record(PluginSDK::GTFMagic, 201, 1024), 0, 0, 0, 0));
    // Cut short: the entries are not all there.
    auto cut = record(PluginSDK::GTFMagic, 202, 1024);
    // Shrinks the buffer underneath the stream, so the record ends before its entries do.
    cut->data->Resize(50);
    EXPECT_FALSE(reader.ReadTexture(cut, 0, 0, 0, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Plugins, TexturesAreSavedThroughThePluginsRules)
{
    auto p = Load("Importer");
    ASSERT_TRUE(p);
    // A full chain down to 1x1, so a dropped level shows in the count that the plug-in reports.
    std::vector<std::shared_ptr<Pixmap>> levels = {CreatePixmap(4, 4, 44), CreatePixmap(2, 2, 44), CreatePixmap(1, 1, 44)};
    // The export describes the last save as extension, size, format, number of levels and flags.
    // Copying it into a string keeps the text apart from the plug-in's own memory.
    auto last = [&] { return std::string(Call<const char*>(*p, "ImporterLastSave")); };
    // One level, converted to the rule's format.
    ASSERT_TRUE(SaveTexture(WString(Abs("a.qtex")), TEXTURE_2D, levels, 1, SAVE_DEFAULT));
    // The rule turned format 44 into 37 and cut three levels to one.
    EXPECT_EQ(last(), "qtex 4x4 37 1 0");
    std::string bytes = Slurp(Abs("a.qtex"));
    EXPECT_EQ(bytes.substr(0, 4), "QTEX");
    // The header of 16 bytes and one level of 4 * 4 * 4 = 64.
    EXPECT_EQ(bytes.size(), 16u + 64u);
    // Mipmaps kept and the format allowed: unchanged.
    ASSERT_TRUE(SaveTexture(WString(Abs("a.qtm")), TEXTURE_2D, levels, 1, SAVE_DEFAULT));
    EXPECT_EQ(last(), "qtm 4x4 44 3 0");
    // An upper-case rule never matches; the plug-in still gets the call and gives nothing.
    EXPECT_FALSE(SaveTexture(WString(Abs("a.qup")), TEXTURE_2D, levels, 1, SAVE_DEFAULT));
    // Format 44 and all three levels arrive untouched, which shows that no rule was applied.
    EXPECT_EQ(last(), "qup 4x4 44 3 0");
    // R8G8 sets bit 1024, also when the rule converts.
    ASSERT_TRUE(SaveTexture(WString(Abs("b.qtx")), TEXTURE_2D, {CreatePixmap(4, 4, 16)}, 1, SAVE_DEFAULT));
    EXPECT_EQ(last(), "qtx 4x4 37 1 1024");
    // The failed save has to release its context too.
    EXPECT_EQ(Call<int>(*p, "ImporterContexts"), 0);
}

TEST_F(Plugins, PluginsConvertPixmapsFirst)
{
    auto p = Load("Importer");
    ASSERT_TRUE(p);
    auto rgba = CreatePixmap(2, 2, 37);
    rgba->pixels->PokeByte(0, 9);
    auto bgra = rgba->Convert(44);
    ASSERT_TRUE(bgra);
    // Formats 37 and 44 have bytes 0 and 2 of a pixel swapped, so the 9 moves from 0 to 2.
    EXPECT_EQ(bgra->pixels->PeekByte(2), 9);
    // The test never stores 0x7F itself, so this value is the sign that the plug-in did the
    // conversion.
    EXPECT_EQ(bgra->pixels->PeekByte(3), 0x7F);
    // A pair it refuses: the engine's own route, no destination made by the plug-in.
    EXPECT_FALSE(p->ConvertPixmap(bgra, 37, nullptr));
    // The same pair as the refused call, now through Convert, which falls back to the engine and
    // brings the 9 back to byte 0.
    auto back = bgra->Convert(37);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels->PeekByte(0), 9);
}

TEST_F(Plugins, APluginArchiveFormatIsReadThroughTheFileFunctions)
{
    auto p = Load("Archive");
    ASSERT_TRUE(p);
    // After the tag line each entry is a size, a space, a name, a line break and that many bytes,
    // with nothing in between. In "hello3 readme" the five bytes of hello end the first entry and
    // the 3 is already the size of the next.
    Put("game/data.pak", "PAK0\n5 textures/a.txt\nhello3 readme\nabc");
    Put("game/refuse.pak", "PAK0\n1 x\ny");
    {
        testing::internal::CaptureStdout();
        // The package must stay alive while the file functions are used; the end of this block
        // releases it, and the count of open archives falls back to 0.
        auto package = LoadPackage(WString(Abs("game/data.pak")));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(package);
        EXPECT_FALSE(package->IsZip());
        EXPECT_EQ(Call<int>(*p, "ArchivesOpen"), 1);
        // The contents appear in the folder that holds the archive, as if unpacked there; 1 means
        // a file and 2 a folder.
        EXPECT_EQ(FileType(WString(Abs("game/textures/a.txt"))), 1);
        // The archive has no entry for this folder; it follows from the path of a.txt.
        EXPECT_EQ(FileType(WString(Abs("game/textures"))), 2);
        EXPECT_EQ(FileSize(WString(Abs("game/readme"))), 3u);
        EXPECT_EQ(LoadString(WString(Abs("game/textures/a.txt"))), "hello");
        // Listing the folder on disk includes the names from the package.
        auto listed = LoadDir(WString(Abs("game")));
        EXPECT_NE(std::find(listed.begin(), listed.end(), WString(u"readme")), listed.end());
        EXPECT_NE(std::find(listed.begin(), listed.end(), WString(u"textures")), listed.end());
        auto names = package->LoadDir(u"");
        // Top-level names only, with readme first although the archive stores it second.
        EXPECT_EQ(names, (std::vector<WString>{u"readme", u"textures"}));
        // The pattern matches whatever the case of the letters, and the result keeps the stored
        // spelling.
        EXPECT_EQ(package->FindFiles(u"*.TXT"), (std::vector<WString>{u"textures/a.txt"}));
        testing::internal::CaptureStdout();
        // The plug-in only reads archives, so adding a file gives 0 and a message.
        EXPECT_EQ(package->AddFile(u"new.txt", CreateBuffer(1), -1), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: This plugin does not support writing files to packages\n");
    }
    EXPECT_EQ(Call<int>(*p, "ArchivesOpen"), 0);
    // A file the plug-in refuses ends the load without a message.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadPackage(WString(Abs("game/refuse.pak")), LOAD_QUIET));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Plugins, ASuccessfulFilterReadsVerticesAndIndicesBackAndAnswersTrue)
{
    auto p = Load("Filter");
    ASSERT_TRUE(p);
    std::vector<std::uint8_t> vertices(3 * Core::PluginMeshArrays::VertexSize);
    // Counting bytes make a copied vertex recognisable.
    for (std::size_t i = 0; i < vertices.size(); ++i) vertices[i] = std::uint8_t(i);
    std::vector<std::uint32_t> indices = {0, 1, 2};
    // The braces pass the two vectors to be changed in place: the results are read from the same
    // variables afterwards.
    ASSERT_TRUE(p->FilterMesh("reverse", {vertices, indices, 3}));
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{2, 1, 0}));
    // Works on the output of the filter before. Three vertices become six, and the indices are
    // repeated with 3 added: 2, 1, 0 is followed by 5, 4, 3.
    ASSERT_TRUE(p->FilterMesh("grow", {vertices, indices, 3}));
    ASSERT_EQ(vertices.size(), 6 * Core::PluginMeshArrays::VertexSize);
    // Byte 1 of vertex 3 equals byte 1 of vertex 0, so the added vertices are copies.
    EXPECT_EQ(vertices[3 * Core::PluginMeshArrays::VertexSize + 1], 1);
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{2, 1, 0, 5, 4, 3}));
    // A filter that fails gives false, and the index count stays at 6.
    EXPECT_FALSE(p->FilterMesh("fail", {vertices, indices, 3}));
    EXPECT_EQ(indices.size(), 6u);
    // An object without a library has no filter to call and answers false.
    Core::Plugin none;
    EXPECT_FALSE(none.FilterMesh("reverse", {vertices, indices, 3}));
}

namespace
{
    // A model kind of the tests' own, read from a GMF2 image.
    class TestModel : public Asset
    {
    public:
        bool Reload(int) override { return false; }
        bool Load(std::shared_ptr<Stream> stream, int) override
        {
            // Only a stream over memory is accepted, because the reader below works directly on
            // the buffer, from its first byte and not from the stream's position.
            auto memory = std::dynamic_pointer_cast<BufferStream>(stream);
            if (!memory || !memory->data) return false;
            // Remembers whether the engine marks this stream as made by a plug-in, so the test can
            // tell it from the stream it passed in.
            trusted = Core::IsPluginOutput(stream.get());
            PluginSDK::MemReader reader(memory->data->Data(), memory->data->GetSize());
            return file.Load(reader, {}, {}, trusted);
        }
        std::shared_ptr<Asset> Copy() override { return nullptr; }
        PluginSDK::GMFFile file;
        bool trusted = false;
    };
}

TEST_F(Plugins, ThePluginsModelLoaderReadsTheContainerItReturns)
{
    // The registration outlasts the test, so the flag keeps it to one per process even when the
    // test is repeated.
    static bool registered = false;
    if (!registered)
        Core::RegisterPluginAssetKind(Core::PluginEntry::Model,
                                      [](const Object& o) { return dynamic_cast<const TestModel*>(&o) != nullptr; });
    registered = true;
    auto p = Load("Filter");
    ASSERT_TRUE(p);
    auto loader = Core::GetLoaders(Core::LoaderKind::Model).back();
    ASSERT_EQ(loader->plugin.lock(), p);
    // Four filler bytes come before the tag, and the stream is moved to 4, so the load succeeds
    // only if it starts at the current position.
    auto bytes = BufferOf("xxxxTRI1");
    auto stream = CreateBufferStream(bytes, u"shape.tri");
    stream->Seek(4);
    auto model = std::make_shared<TestModel>();
    ASSERT_TRUE(loader->Load(stream, model, 0));
    // The model was given the container that the plug-in returned, not the stream above.
    EXPECT_TRUE(model->trusted);
    ASSERT_EQ(model->file.meshes.size(), 1u);
    EXPECT_EQ(model->file.meshes[0]->vertices.size(), 3u);
    EXPECT_EQ(model->file.nodes[0]->name, u"triangle");
    // Bytes it does not take; another asset kind; then the plug-in gone.
    auto other = CreateBufferStream(BufferOf("nope"));
    EXPECT_FALSE(loader->Load(other, model, 0));
    // Any asset that is not a TestModel will do here; the registered check turns it away.
    EXPECT_FALSE(loader->Load(stream, std::make_shared<Core::Plugin>(), 0));
    // The mark belongs to the plug-in's own output, so the source stream does not carry it.
    EXPECT_FALSE(Core::IsPluginOutput(stream.get()));
    testing::internal::CaptureStdout();
    p.reset();
    testing::internal::GetCapturedStdout();
    // Back at the tag, so that the refusal comes from the missing plug-in and not from the
    // position. The loader itself is still alive; only its weak reference has expired.
    stream->Seek(4);
    EXPECT_FALSE(loader->Load(stream, model, 0));
}

TEST_F(Plugins, ScriptsLoadPluginsAndReadTheirInfo)
{
    lua_State* L = GetLuaState();
    const std::string path = Dir + "/Filter";
    // One capture covers all the scripts, including the unload messages that appear whenever Lua
    // collects a plug-in.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LuaEval(L, "local p = LoadPlugin('" + path + "') return p.title .. '|' .. p.description"),
              "Mesh filters|Filters meshes");
    EXPECT_EQ(LuaEval(L, "local p = LoadPlugin('" + path + "', LOAD_QUIET) return p ~= nil"), "true");
    // A failed load reaches a script as nil and raises no error.
    EXPECT_EQ(LuaEval(L, "return LoadPlugin('" + Dir + "/NoInfo', LOAD_QUIET) == nil"), "true");
    EXPECT_EQ(LuaEval(L, "local p = PluginClass.new() return '[' .. p.title .. ']'"), "[]");
    // The plug-ins held by the script locals go only when Lua collects them. Running it twice also
    // takes what the first run only finalised, so none stays loaded for the tests that follow.
    EXPECT_EQ(LuaEval(L, "collectgarbage() collectgarbage() return 1"), "1");
    testing::internal::GetCapturedStdout();
}
