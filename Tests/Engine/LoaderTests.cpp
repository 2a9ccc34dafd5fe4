// The loader base and the engine's loader lists.
#include <gtest/gtest.h>

#include "Core/Buffer.h"
#include "Engine/GameEngine.h"
#include "Engine/Loader.h"
#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/TempFolder.h"

using namespace Korvelund;

namespace
{
    class LoaderTest : public KorvelundTest::TempFolderTest
    {
    };

    std::shared_ptr<Buffer> Counting(std::uint64_t n)
    {
        auto buffer = CreateBuffer(n);
        // Only the low byte of the index is stored, so from byte 256 on the values start again at
        // 0.
        for (std::uint64_t i = 0; i < n; ++i) buffer->PokeByte(i, std::uint8_t(i));
        return buffer;
    }
}

TEST_F(LoaderTest, ThePlainLoaderWithoutAPluginRefusesEveryAsset)
{
    Core::Loader loader;
    EXPECT_TRUE(loader.extensions.empty());
    // A readable stream and a real asset are refused just like the null pair below.
    EXPECT_FALSE(loader.Load(CreateBufferStream(Counting(8)), std::make_shared<Object>(), 0));
    EXPECT_FALSE(loader.Load(nullptr, nullptr, 0));
}

TEST_F(LoaderTest, LoadersAreAppendedToTheListOfTheirKindOnly)
{
    // The lists are shared by the whole process and may hold loaders already, so the test compares
    // with the sizes found at its start.
    auto models = Core::GetLoaders(Core::LoaderKind::Model).size();
    auto sounds = Core::GetLoaders(Core::LoaderKind::Sound).size();
    auto loader = std::make_shared<Core::Loader>();
    Core::AddLoader(Core::LoaderKind::Model, loader);
    // Null is not added, which is why the list grows by one only.
    Core::AddLoader(Core::LoaderKind::Model, nullptr);
    auto list = Core::GetLoaders(Core::LoaderKind::Model);
    ASSERT_EQ(list.size(), models + 1);
    EXPECT_EQ(list.back(), loader);
    EXPECT_EQ(Core::GetLoaders(Core::LoaderKind::Sound).size(), sounds);
    // Compares addresses: the engine hands out the one registry and not a copy.
    EXPECT_EQ(Core::GameEngine::Get()->Loaders().get(), &Core::LoaderRegistry::Get());
}
