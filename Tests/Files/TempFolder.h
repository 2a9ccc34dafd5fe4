// A temporary folder that a test works in: made at the start, the working directory while
// the test runs, removed with everything in it at the end.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Engine/GameEngine.h"

namespace KorvelundTest
{
    class TempFolderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Korvelund::Core::GameEngine::Get();
            old = std::filesystem::current_path();
            char pattern[] = "/tmp/Korvelund-Files-XXXXXX";
            root = mkdtemp(pattern);
            std::filesystem::current_path(root);
        }
        void TearDown() override
        {
            auto* engine = Korvelund::Core::GameEngine::Get();
            engine->firstiosystems.clear();
            engine->lastiosystems.clear();
            std::filesystem::current_path(old);
            std::error_code ec;
            // Read-only folders made by a test are writable again before they go.
            for (auto& e : std::filesystem::recursive_directory_iterator(root, ec))
                if (!e.is_symlink()) std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
            std::filesystem::remove_all(root, ec);
        }
        // Writes a file (and its folders) below the root.
        std::string Put(const std::string& relative, const std::string& bytes = "x")
        {
            std::filesystem::path p = root / relative;
            std::filesystem::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << bytes;
            return p.string();
        }
        std::string Abs(const std::string& relative) const { return (root / relative).string(); }
        static std::string Slurp(const std::string& path)
        {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }

        std::filesystem::path root;
        std::filesystem::path old;
    };
}
