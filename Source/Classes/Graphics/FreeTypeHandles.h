// The FreeType library and face holders that fonts share: one library per process while any
// font holds it, and one face per loaded font file (copies of a font share it).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace Korvelund
{
    class FreeTypeLibrary
    {
    public:
        FreeTypeLibrary() = default;
        FreeTypeLibrary(const FreeTypeLibrary&) = delete;
        FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
        ~FreeTypeLibrary();

        // The live library, or a new one; null with FreeType's error number when it cannot start.
        static std::shared_ptr<FreeTypeLibrary> Acquire(int& error);

        FT_LibraryRec_* library = nullptr;
    };

    // One character of the face's character map, with its outline's extent in font units
    // (0 when unknown), read once per face.
    struct FaceCharacter
    {
        char32_t code = 0;
        unsigned index = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    class FreeTypeFace
    {
    public:
        FreeTypeFace() = default;
        FreeTypeFace(const FreeTypeFace&) = delete;
        FreeTypeFace& operator=(const FreeTypeFace&) = delete;
        ~FreeTypeFace();

        // The character map from its first character, in map order.
        const std::vector<FaceCharacter>& Characters();
        // The outline extents of the characters (unscaled), filled on first use.
        const std::vector<FaceCharacter>& Extents();

        FT_FaceRec_* face = nullptr;
        bool loaded = false;
        // Keeps the library alive while the face lives.
        std::shared_ptr<FreeTypeLibrary> library;

    private:
        std::vector<FaceCharacter> characters;
        bool scanned = false;
        bool measured = false;
    };
}
