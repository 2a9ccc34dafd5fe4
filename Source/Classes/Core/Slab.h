// Memory in pieces of one size cut from 2 MiB chunks (on huge pages where the kernel allows), so
// that objects made one after another and walked together lie side by side on few pages. A chunk
// goes back to the system when its last piece is freed, except the slab's last chunk. Any thread
// may allocate and free. Under AddressSanitizer callers take their memory from the heap instead.
#pragma once
#include <cstddef>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define KORVELUND_SLAB_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVELUND_SLAB_HEAP 1
#endif
#endif

namespace Korvelund::Core
{
    class Slab
    {
    public:
        static constexpr std::size_t ChunkBytes = std::size_t(2) << 20;
        // Pieces start on a cache line.
        static constexpr std::size_t Alignment = 64;
        // Larger pieces belong on the heap.
        static constexpr std::size_t MaxPieceBytes = ChunkBytes / 8;
        // False where the heap keeps its checks (the sanitizers' builds).
#ifdef KORVELUND_SLAB_HEAP
        static constexpr bool Enabled = false;
#else
        static constexpr bool Enabled = true;
#endif

        // Raises std::bad_alloc for pieces over MaxPieceBytes.
        explicit Slab(std::size_t piecebytes);
        Slab(const Slab&) = delete;
        Slab& operator=(const Slab&) = delete;

        void* Allocate();
        // A piece of any slab.
        static void Release(void* piece);

        // Chunks held and pieces handed out (for tests), and pieces handed out by every slab.
        std::size_t ChunkCount();
        std::size_t LiveCount();
        static std::size_t TotalLiveCount();

        // The head of each chunk, at its start.
        struct Chunk;

    private:
        Chunk* NewChunk();
        void Unlink(Chunk* c);
        void Link(Chunk* c);

        std::mutex mutex;
        const std::size_t piecebytes;
        // Chunks with a free piece, most recently freed into first.
        Chunk* withroom = nullptr;
        std::size_t chunks = 0;
        std::size_t live = 0;
    };
}
