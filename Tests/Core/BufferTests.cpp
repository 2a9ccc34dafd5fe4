/*
 * Pins the byte-level contract of Buffer: bounds checks on typed and string access, resizing
 * within and past the capacity, static buffers over borrowed memory, and room reserved beyond the
 * size. Refusals are read as error texts through ErrorOf, and the tests then look at the bytes,
 * size or block pointer to see that a refused call changed nothing. Fills of 0xAB make stale bytes
 * visible wherever zeros are expected.
 */
#include "ErrorSupport.h"
#include <cstring>

#include "Core/Buffer.h"

using namespace Korvelund;

namespace
{
    using Testing::ErrorOf;
}

TEST(BufferTest, EmptyBufferHasNoMemoryAndRefusesEveryPeek)
{
    auto b = CreateBuffer(0);
    EXPECT_EQ(b->GetSize(), 0u);
    EXPECT_EQ(b->Data(), nullptr);
    EXPECT_EQ(ErrorOf([&] { b->PeekByte(0); }), "Illegal buffer offset.");
    EXPECT_EQ(ErrorOf([&] { b->PeekDouble(0); }), "Illegal buffer offset.");
    // Offset 0 is already the end here, and a string read at the end gives an empty string instead
    // of an error.
    EXPECT_EQ(b->PeekString(0), "");
}

TEST(BufferTest, TypedPokesAndPeeksAreLittleEndianAtAnyOffset)
{
    auto b = CreateBuffer(16);
    // Stored as 04 03 02 01 from byte 1, so the short read there takes 04 03 and gives 0x0304.
    b->PokeInt(1, 0x01020304);
    EXPECT_EQ(b->PeekByte(1), 0x04);
    EXPECT_EQ(b->PeekByte(4), 0x01);
    EXPECT_EQ(b->PeekShort(1), 0x0304);
    b->PokeDouble(7, -2.5);
    EXPECT_EQ(b->PeekDouble(7), -2.5);
    // Overwrites bytes 12 to 15, the tail of the double at 7 to 14, so the double has to be read
    // back first.
    b->PokeFloat(12, 1.25f);
    EXPECT_EQ(b->PeekFloat(12), 1.25f);
}

TEST(BufferTest, AccessesPastTheEndAreRefusedWithoutWriting)
{
    auto b = CreateBuffer(16);
    b->PokeInt(12, 7);
    EXPECT_EQ(b->PeekInt(12), 7);
    std::memset(b->Data(), 0xAB, 16);
    struct Case
    {
        const char* name;
        std::function<void()> access;
    };
    // Offsets near the top of the range wrap when a length is added: huge + 4 is 3, and 8 + (huge
    // - 4) is also 3. A check of offset + length against 16 would let both through.
    const std::uint64_t huge = ~0ull;
    const Case cases[] = {
        {"PokeInt 13", [&] { b->PokeInt(13, 1); }},
        {"PokeByte 16", [&] { b->PokeByte(16, 1); }},
        {"PeekShort 15", [&] { b->PeekShort(15); }},
        {"PeekInt huge", [&] { b->PeekInt(huge); }},
        {"PeekInt huge-1", [&] { b->PeekInt(huge - 1); }},
        {"PokeMem wraps", [&] { char c[4] = {}; b->PokeMem(8, c, huge - 4); }},
        {"PokeString needs the zero", [&] { b->PokeString(13, String("abc")); }},
        {"PokeWString needs the zero unit", [&] { b->PokeWString(10, WString(u"abc")); }},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.access), "Illegal buffer offset.") << c.name;
    EXPECT_EQ(b->PeekByte(13), 0xAB); // the refused writes left the bytes alone
    EXPECT_EQ(b->PeekByte(15), 0xAB);
    b->PokeMem(16, nullptr, 0); // length 0 is never refused
}

TEST(BufferTest, ResizeKeepsBytesAndCapacityAndFreesAtZero)
{
    auto b = CreateBuffer(100);
    for (int i = 0; i < 100; ++i) b->PokeByte(i, static_cast<std::uint8_t>(i));
    std::uint8_t* block = b->Data();
    // Resize returns false when the size is already the one asked for, and true when it changed.
    EXPECT_FALSE(b->Resize(100));
    EXPECT_TRUE(b->Resize(10));
    EXPECT_TRUE(b->Resize(100));
    EXPECT_EQ(b->Data(), block);
    EXPECT_EQ(b->GetCapacity(), 100u);
    // Bytes from 10 on were given up by the shrink, so just the first ten must survive, even
    // though the block is the same.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b->PeekByte(i), i);
    EXPECT_TRUE(b->Resize(0));
    EXPECT_EQ(b->Data(), nullptr);
    EXPECT_EQ(b->GetCapacity(), 0u);
}

TEST(BufferTest, FailedAllocationLeavesTheBufferAsItWas)
{
    auto b = CreateBuffer(8);
    b->PokeInt(4, 99);
    std::uint8_t* block = b->Data();
    const std::uint64_t n = 1ull << 62;
    EXPECT_EQ(ErrorOf([&] { b->Resize(n); }), "Buffer resize error (4611686018427387904)");
    EXPECT_EQ(b->GetSize(), 8u);
    EXPECT_EQ(b->GetCapacity(), 8u);
    EXPECT_EQ(b->Data(), block);
    EXPECT_EQ(b->PeekInt(4), 99);
    // Still refused at 8, so the size was not raised before the allocation failed.
    EXPECT_EQ(ErrorOf([&] { b->PeekInt(8); }), "Illegal buffer offset.");
}

TEST(BufferTest, StaticBufferNeverResizesAndLeavesItsMemory)
{
    std::uint8_t memory[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    auto owner = std::make_shared<Object>();
    std::weak_ptr<Object> watch = owner;
    auto b = CreateStaticBuffer(memory, 8, owner);
    // From here the buffer holds the last reference to the owner, which keeps whatever backs the
    // memory alive until the buffer goes.
    owner.reset();
    EXPECT_FALSE(watch.expired());
    // Asking for the current size is no resize, so it returns false without the static buffer's
    // error.
    EXPECT_FALSE(b->Resize(8));
    EXPECT_EQ(ErrorOf([&] { b->Resize(9); }), "Cannot resize static bank.");
    b->PokeByte(0, 42);
    b.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(memory[0], 42);
    EXPECT_EQ(memory[7], 8);
    EXPECT_EQ(CreateStaticBuffer(nullptr, 8), nullptr);
}

TEST(BufferTest, StringsStopAtTheirTerminator)
{
    auto b = CreateBuffer(3);
    EXPECT_EQ(ErrorOf([&] { b->PokeString(0, String("abc")); }), "Illegal buffer offset.");
    b->Resize(4);
    b->PokeString(0, String("abc"));
    EXPECT_EQ(b->PeekByte(3), 0);
    EXPECT_EQ(b->PeekString(1), "bc");
    b->PokeByte(3, 'd');
    EXPECT_EQ(b->PeekString(0), "abcd"); // no zero: up to the end
    EXPECT_EQ(b->PeekString(4), "");
}

TEST(BufferTest, PeekWStringCountsUnits)
{
    auto b = CreateBuffer(16);
    b->Clear();
    b->PokeWString(6, WString(u"h\u00e9"));
    // PokeWString takes a byte offset but PeekWString counts 16-bit units: unit 3 is byte 6, where
    // the text was written.
    EXPECT_EQ(b->PeekWString(3), WString(u"h\u00e9"));
    EXPECT_EQ(b->PeekWString(4), WString(u"\u00e9"));
    EXPECT_EQ(b->PeekWString(15), WString());
    // No zero unit before the end.
    for (int i = 0; i < 16; ++i) b->PokeByte(i, 'x');
    // Unlike PeekString, which stops at the end of the buffer, a wide read that finds no zero unit
    // is an error.
    EXPECT_EQ(ErrorOf([&] { b->PeekWString(6); }), "Illegal buffer offset.");
}

TEST(BufferTest, AlignGrowsToTheNextMultiple)
{
    auto b = CreateBuffer(9);
    EXPECT_TRUE(b->Align(4));
    EXPECT_EQ(b->GetSize(), 12u);
    b->Resize(8);
    // 8 is already a multiple of 4: the size stays, and the result is still true. False is for an
    // alignment of 0.
    EXPECT_TRUE(b->Align(4));
    EXPECT_EQ(b->GetSize(), 8u);
    EXPECT_FALSE(b->Align(0));
}

TEST(BufferTest, CopyToRefusesOverlapAndCopiesOtherwise)
{
    auto b = CreateBuffer(16);
    for (int i = 0; i < 16; ++i) b->PokeByte(i, static_cast<std::uint8_t>(i));
    // Source bytes 0 to 7 and destination bytes 4 to 11 share 4 to 7. With length 4 the ranges
    // only touch, and the copy goes ahead.
    EXPECT_EQ(ErrorOf([&] { b->CopyTo(0, b, 4, 8); }), "Memory copy overlap.");
    b->CopyTo(0, b, 4, 4);
    EXPECT_EQ(b->PeekInt(4), b->PeekInt(0));
    auto d = CreateBuffer(4);
    EXPECT_EQ(ErrorOf([&] { b->CopyTo(0, d, 1, 4); }), "Illegal buffer offset.");
    EXPECT_EQ(ErrorOf([&] { b->CopyTo(13, d, 0, 4); }), "Illegal buffer offset.");
    b->CopyTo(12, d, 0, 4);
    EXPECT_EQ(d->PeekInt(0), b->PeekInt(12));
    // Two views of one block overlap too.
    auto view = CreateStaticBuffer(b->Data() + 2, 8, b);
    // The view starts at byte 2 of b, so its first four bytes are b's 2 to 5 and meet the
    // destination 4 to 7. Comparing buffer pointers or offsets alone would miss this.
    EXPECT_EQ(ErrorOf([&] { view->CopyTo(0, b, 4, 4); }), "Memory copy overlap.");
}

namespace
{
    // Checks the half-open range from `from` up to but not including `to`.
    bool Zero(Buffer& b, std::uint64_t from, std::uint64_t to)
    {
        for (std::uint64_t i = from; i < to; ++i)
            if (b.PeekByte(i) != 0) return false;
        return true;
    }
}

TEST(BufferTest, NewAndAddedBytesAreZero)
{
    // A block freed just before comes back first: it still holds its old bytes.
    for (std::uint64_t n : {64ull, 1000ull, 100000ull})
    {
        {
            auto old = CreateBuffer(n);
            std::memset(old->Data(), 0xAB, n);
        }
        auto b = CreateBuffer(n);
        EXPECT_TRUE(Zero(*b, 0, n)) << n;
    }
    // Growing within the capacity, past it, and through Align.
    auto b = CreateBuffer(16);
    std::memset(b->Data(), 0xAB, 16);
    b->Resize(4);
    // Bytes 4 to 11 still hold 0xAB in the block after the shrink, so growing has to clear them
    // even though nothing is allocated. Byte 3 was never given up and keeps its value.
    b->Resize(12);
    EXPECT_EQ(b->PeekByte(3), 0xAB);
    EXPECT_TRUE(Zero(*b, 4, 12));
    b->Resize(1);
    EXPECT_TRUE(b->Align(16));
    EXPECT_TRUE(Zero(*b, 1, 16));
    b->Resize(100000);
    EXPECT_EQ(b->PeekByte(0), 0xAB);
    EXPECT_TRUE(Zero(*b, 1, 100000));
}

TEST(BufferTest, ReservedRoomGrowsGeometricallyAndStaysOutOfTheBytes)
{
    auto b = CreateBuffer(3);
    b->PokeByte(2, 7);
    // Reserve asks for free bytes after the current size, not for a total capacity, and leaves the
    // size alone.
    b->Reserve(10);
    EXPECT_EQ(b->GetSize(), 3u);
    EXPECT_GE(b->RoomSize(), 10u);
    EXPECT_EQ(b->PeekByte(2), 7);
    // Bytes written into the room count only once extended; the rest read as zero when grown into.
    std::memset(b->Room(), 0xAB, b->RoomSize());
    b->Extend(2);
    EXPECT_EQ(b->GetSize(), 5u);
    EXPECT_EQ(b->PeekByte(4), 0xAB);
    // Bytes 5 to 8 were filled with 0xAB through Room but not extended over, so growing clears
    // them.
    b->Resize(9);
    for (int i = 5; i < 9; ++i) EXPECT_EQ(b->PeekByte(i), 0) << i;
    EXPECT_EQ(ErrorOf([&] { b->Extend(b->RoomSize() + 1); }), "Illegal buffer offset.");
    // Small reservations one after another double the block rather than adding to it.
    std::uint64_t before = b->GetCapacity();
    // One byte more than the free room forces a new block, which must be at least twice the old
    // capacity.
    b->Reserve(b->RoomSize() + 1);
    EXPECT_GE(b->GetCapacity(), 2 * before);
    EXPECT_EQ(ErrorOf([&] { CreateStaticBuffer(b->Data(), 4)->Reserve(1); }), "Cannot resize static bank.");
}
