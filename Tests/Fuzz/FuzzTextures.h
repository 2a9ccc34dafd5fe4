// What the texture-file fuzz targets share: the input as a stream, and the check of a loaded image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Core/Buffer.h"
#include "Files/BufferStream.h"
#include "FuzzSupport.h"
#include "Graphics/Pixmap.h"

namespace KorvelundFuzz
{
    inline std::shared_ptr<Korvelund::BufferStream> StreamOf(const std::uint8_t* data, std::size_t size)
    {
        auto buffer = Korvelund::CreateBuffer(size);
        if (size) buffer->PokeMem(0, data, size);
        return Korvelund::CreateBufferStream(buffer);
    }

    // A loaded image holds exactly its size in its format.
    inline void CheckImage(const Korvelund::Pixmap& p)
    {
        FUZZ_CHECK(p.pixels != nullptr);
        FUZZ_CHECK(p.pixels->GetSize() == Korvelund::GetImageDataSize(p.size.x, p.size.y, 1, p.format));
        FUZZ_CHECK(p.blocksize == Korvelund::GetFormatBlockSize(p.format));
    }
}
