// The one header a game includes: it compiles on its own (this file includes it first) and it
// includes every public header of Source/Classes.
#include "Korvelund.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace
{
    const std::filesystem::path classes = std::filesystem::path(KORVELUND_SOURCE_DIR) / "Source/Classes";

    // Headers for the library's own .cpp files: the binding templates, the registrars of the
    // Bindings/ folders, Detail/ folders and the few below.
    bool IsPrivate(const std::string& header)
    {
        static const std::set<std::string> privateheaders = {
            "Animation/AnimBonePool.h",     // where a skeleton's twins are placed
            "Core/JsonEvents.h",            // the JSON reader of the table and material readers
            "Core/TableLua.h",              // the Lua side of tables
            "Core/TableStorage.h",          // the storage a parsed document is built in
            "Core/TextAlgorithms.h",        // shared by String.cpp and WString.cpp
            "Core/WritePrefetch.h",         // the frame walks' write prefetch
            "Entities/BoundsRecordPass.h",  // placement's scope for the bounds records
            "Entities/GltfWriting.h",       // shared by the glTF writers of the entity kinds
            "GUI/AnchoredAxis.h",           // shared by the layout and the layout loader
            "Graphics/FontCairoFace.h",     // the font's cairo faces, for Font.cpp
            "Graphics/FreeTypeHandles.h",   // the FreeType holders of Font.cpp and FontCairoFace.cpp
            "Graphics/MaterialFields.h",    // a material file's members, for the material's .cpp files
            "Graphics/PixmapInternal.h",    // shared by the pixmap's .cpp files
            "Graphics/RenderCommandGroup.h", // gathers a load's rendering commands into one
            "Graphics/Codecs/BlockTables.h", // shared by the block decoders
            "Graphics/Codecs/ImageFailure.h", // the readers' reason for the pixmap loader
            "Graphics/Codecs/ImageCodecs.h",  // the image-codecs module's table
            "Loaders/GLTFDocument.h",       // the glTF loader's parsed document, for its .cpp files
            "Math/MathText.h",              // text forms for the math types' .cpp files
            "Render/Device.h",              // the backend behind the counterparts
            "Render/ClipMatrices.h",        // the render cameras' and lights' GL projections
            "Render/HalfFloats.h",          // the node records' half-float packing
            "Render/Record.h",              // the counterparts' recording of their commands
            "Rendering/OpenGL/CameraPass.h", // the GL backend's own
            "Rendering/OpenGL/FrameDraw.h",
            "Rendering/OpenGL/GLFormat.h",
            "Rendering/OpenGL/GLNames.h",
            "Rendering/OpenGL/GPUBuffer.h",
            "Rendering/OpenGL/OpenGLDevice.h",
            "Rendering/OpenGL/OpenGLModule.h", // the GL module's table
            "Rendering/OpenGL/ReadBands.h",
            "Rendering/OpenGL/ReflectionChain.h",
            "Rendering/OpenGL/ShadowPools.h",
            "Rendering/OpenGL/SpirvReflection.h",
            "Rendering/OpenGL/SharedBuffers.h",
            "World/OctreeBoxes.h",          // the octree's box steps, for its node and the placement
            "World/WorldPickWalk.h",        // the world pick's octree walk, for World.cpp
        };
        if (header.starts_with("Scripting/Binding/") || privateheaders.count(header)) return true;
        std::filesystem::path path(header);
        for (auto it = path.begin(); it != path.end() && std::next(it) != path.end(); ++it)
            if (*it == "Bindings" || *it == "Detail") return true;
        return false;
    }

    std::set<std::string> Included()
    {
        std::ifstream in(std::filesystem::path(KORVELUND_SOURCE_DIR) / "Source/Korvelund.h");
        std::set<std::string> included;
        for (std::string line; std::getline(in, line);)
        {
            const std::string prefix = "#include \"";
            if (!line.starts_with(prefix)) continue;
            auto end = line.find('"', prefix.size());
            if (end != std::string::npos) included.insert(line.substr(prefix.size(), end - prefix.size()));
        }
        return included;
    }
}

TEST(KorvelundHeader, IncludesEveryPublicHeader)
{
    auto included = Included();
    ASSERT_FALSE(included.empty());
    int publicheaders = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(classes))
    {
        if (!entry.is_regular_file() || entry.path().extension() != ".h") continue;
        std::string header = entry.path().lexically_relative(classes).generic_string();
        if (IsPrivate(header))
        {
            EXPECT_EQ(included.count(header), 0u) << "Source/Korvelund.h includes the private header " << header;
            continue;
        }
        ++publicheaders;
        EXPECT_EQ(included.count(header), 1u)
            << header << " is missing from Source/Korvelund.h: include it there (or, when only the "
            << "library's own .cpp files may include it, add it to the private headers of " << __FILE__ << ")";
    }
    EXPECT_GT(publicheaders, 100);
}

TEST(KorvelundHeader, IncludesOnlyHeadersThatExist)
{
    for (const auto& header : Included())
        EXPECT_TRUE(std::filesystem::is_regular_file(classes / header)) << "Source/Korvelund.h includes " << header
                                                                         << ", which is not in Source/Classes";
}

TEST(KorvelundHeader, GivesTheEngineTypesAndFunctions)
{
    // A few names from different layers, used as a game uses them.
    Korvelund::Vec3 v(1, 2, 3);
    EXPECT_EQ(v.y, 2.0f);
    Korvelund::WString text(u"abc");
    EXPECT_EQ(text.size(), 3u);
    auto pixmap = Korvelund::CreatePixmap(4, 4);
    ASSERT_TRUE(pixmap);
    EXPECT_EQ(pixmap->size.x, 4);
    EXPECT_TRUE(Korvelund::CreateBuffer(16));
}
