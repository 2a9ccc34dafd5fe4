// The texture loaders' list: the built-in loaders first, in their order, then what is added.
#include <gtest/gtest.h>

#include "Engine/Loader.h"
#include "Graphics/TextureLoaders/DDSTextureLoader.h"
#include "Graphics/TextureLoaders/FITextureLoader.h"
#include "Graphics/TextureLoaders/TEXTextureLoader.h"
#include "Graphics/TextureLoaders/TextureLoaderRegistry.h"

using namespace Korvelund;

TEST(TextureLoaderRegistry, TheBuiltInLoadersComeFirstAndAddedOnesAfterThem)
{
    auto before = Core::GetTextureLoaders();
    ASSERT_GE(before.size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<Core::DDSTextureLoader>(before[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<Core::TEXTextureLoader>(before[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<Core::FITextureLoader>(before[2]));

    auto loader = std::make_shared<Core::Loader>();
    Core::AddTextureLoader(loader);
    Core::AddTextureLoader(nullptr);
    auto after = Core::GetTextureLoaders();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), loader);
    // The list handed out earlier is a copy: it did not change.
    EXPECT_EQ(before.size() + 1, after.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    // The engine's lists of the other kinds are apart from it.
    for (auto kind : {Core::LoaderKind::Model, Core::LoaderKind::Sound, Core::LoaderKind::Material})
        for (const auto& other : Core::GetLoaders(kind)) EXPECT_NE(other, loader);
}
