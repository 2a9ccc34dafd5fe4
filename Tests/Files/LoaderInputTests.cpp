// The bytes a loader hands on: a view of a memory stream, a copy of what is left of any other.
#include <gtest/gtest.h>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "Files/FileSystem.h"
#include "Files/LoaderInput.h"
#include "Files/TempFolder.h"

using namespace Korvelund;

namespace
{
    class LoaderInputTest : public KorvelundTest::TempFolderTest
    {
    };

    // Byte i holds i modulo 256, so a byte read back shows which offset it came from.
    std::shared_ptr<Buffer> Counting(std::uint64_t n)
    {
        auto buffer = CreateBuffer(n);
        for (std::uint64_t i = 0; i < n; ++i) buffer->PokeByte(i, std::uint8_t(i));
        return buffer;
    }
}

TEST_F(LoaderInputTest, TheInputOfABufferStreamIsAViewFromItsPosition)
{
    auto buffer = Counting(64);
    auto stream = CreateBufferStream(buffer);
    stream->Seek(16);
    auto input = Core::LoaderInput(stream);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->GetSize(), 48u);
    // Comparing pointers rather than contents proves that nothing was copied: the view starts 16
    // bytes into the buffer's own block.
    EXPECT_EQ(input->Data(), buffer->Data() + 16);
    EXPECT_EQ(input->PeekByte(0), 16);
    stream->Seek(64);
    ASSERT_NE(Core::LoaderInput(stream), nullptr);
    // A stream at its end gives an input of size zero, not null.
    EXPECT_EQ(Core::LoaderInput(stream)->GetSize(), 0u);
}

TEST_F(LoaderInputTest, TheInputOfAFileStreamIsACopyOfWhatIsLeft)
{
    ASSERT_TRUE(Counting(1000)->Save(u"input.bin"));
    auto stream = ReadFile(u"input.bin");
    ASSERT_NE(stream, nullptr);
    stream->Seek(100);
    auto input = Core::LoaderInput(stream);
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(input->GetSize(), 900u);
    EXPECT_EQ(input->PeekByte(0), 100);
    // Index 899 of the copy is offset 999 of the file, which holds 999 - 3 * 256 = 231.
    EXPECT_EQ(input->PeekByte(899), std::uint8_t(999));
}
