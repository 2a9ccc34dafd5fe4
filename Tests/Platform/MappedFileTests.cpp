// Mapped files: the bytes of the file without a copy, only what the file holds, private
// writes, and a truncation while mapped that reads zeros instead of ending the process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "Platform/FileSystem.h"
#include "Platform/MappedFile.h"

using namespace Korvelund::Platform;
namespace fs = std::filesystem;

namespace
{
    class MappedFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            char pattern[] = "/tmp/Korvelund-Mapped-XXXXXX";
            root = mkdtemp(pattern);
        }
        void TearDown() override
        {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
        std::string At(const std::string& name) const { return (root / name).string(); }
        // A file of n bytes, byte i being i * 7 + 3 (mod 256).
        std::string Patterned(const std::string& name, std::size_t n) const
        {
            std::string bytes(n, '\0');
            for (std::size_t i = 0; i < n; ++i) bytes[i] = char(i * 7 + 3);
            std::ofstream(At(name), std::ios::binary) << bytes;
            return bytes;
        }

        fs::path root;
    };

    struct Opened
    {
        File* file = nullptr;
        explicit Opened(const std::string& path) : file(FileOpen(path, FileMode::Read)) {}
        ~Opened()
        {
            if (file) FileClose(file);
        }
    };
}

TEST_F(MappedFileTest, AMappingHoldsTheFilesBytesAndOnlyWhatTheFileHas)
{
    const std::string bytes = Patterned("f.bin", 300000);
    Opened f(At("f.bin"));
    ASSERT_NE(f.file, nullptr);
    // The whole file, and a shorter start of it.
    for (const std::uint64_t length : {std::uint64_t(300000), std::uint64_t(5000), std::uint64_t(1)})
    {
        FileMapping* m = MapFile(f.file, length);
        ASSERT_NE(m, nullptr) << length;
        EXPECT_EQ(MappedLength(m), length);
        EXPECT_EQ(std::memcmp(MappedBytes(m), bytes.data(), std::size_t(length)), 0) << length;
        EXPECT_FALSE(MappingLost(m));
        UnmapFile(m);
    }
    // More than the file holds, or nothing at all, maps nothing.
    EXPECT_EQ(MapFile(f.file, 300001), nullptr);
    EXPECT_EQ(MapFile(f.file, 0), nullptr);
    EXPECT_EQ(MapFile(nullptr, 10), nullptr);
    // The position of the handle is not the mapping's business.
    char first[4] = {};
    ASSERT_EQ(FileRead(f.file, first, 4), 4u);
    EXPECT_EQ(std::memcmp(first, bytes.data(), 4), 0);
    UnmapFile(nullptr);
}

TEST_F(MappedFileTest, WritesToTheMemoryNeverReachTheFile)
{
    const std::string bytes = Patterned("w.bin", 10000);
    Opened f(At("w.bin"));
    FileMapping* m = MapFile(f.file, 10000);
    ASSERT_NE(m, nullptr);
    std::memset(MappedBytes(m), 0xAB, 10000);
    EXPECT_EQ(MappedBytes(m)[9999], 0xAB);
    UnmapFile(m);
    std::ifstream in(At("w.bin"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

TEST_F(MappedFileTest, PagesATruncationTookReadAsZerosAndTheRestStays)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::string bytes = Patterned("t.bin", 64 * page + 123);
    // Two mappings of the file: one truncated from a page and a half, one to nothing.
    for (const std::size_t kept : {page + page / 2, std::size_t(0)})
    {
        Patterned("t.bin", bytes.size());
        Opened f(At("t.bin"));
        FileMapping* m = MapFile(f.file, bytes.size());
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(truncate(At("t.bin").c_str(), off_t(kept)), 0);
        const std::uint8_t* p = MappedBytes(m);
        // Every byte is read, and where the file still is, it is the file's.
        std::size_t zeros = 0, same = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            if (p[i] == 0) ++zeros;
            if (i < kept && p[i] == std::uint8_t(bytes[i])) ++same;
        }
        EXPECT_EQ(same, kept);
        EXPECT_GE(zeros, bytes.size() - ((kept + page - 1) / page) * page);
        EXPECT_TRUE(MappingLost(m));
        // Writing there goes on as well.
        MappedBytes(m)[bytes.size() - 1] = 5;
        EXPECT_EQ(p[bytes.size() - 1], 5);
        UnmapFile(m);
    }
}

namespace
{
    void ExitSeven(int) { _exit(7); }
}

TEST_F(MappedFileTest, ABusErrorOutsideTheMappingsReachesTheHandlerBefore)
{
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    Patterned("other.bin", 4 * page);
    Patterned("mapped.bin", 4 * page);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::signal(SIGBUS, ExitSeven);
            Opened f(At("mapped.bin"));
            FileMapping* m = MapFile(f.file, 4 * page);
            if (m == nullptr) _exit(1);
            // A mapping of someone else's, cut short: the fault is not ours to mend.
            const int fd = open(At("other.bin").c_str(), O_RDWR);
            auto* other = static_cast<volatile std::uint8_t*>(mmap(nullptr, 4 * page, PROT_READ, MAP_PRIVATE, fd, 0));
            // This process ends without TearDown: its folder goes now (the open files stay).
            std::error_code ec;
            fs::remove_all(root, ec);
            if (ftruncate(fd, 0) != 0) _exit(2);
            (void)other[3 * page];
            _exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}
