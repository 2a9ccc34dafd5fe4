// What the texture-file fuzz targets share: the check of a loaded image.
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
    // A loaded image holds exactly its size in its format.
    inline void CheckImage(const Korvelund::Pixmap& p)
    {
        FUZZ_CHECK(p.pixels != nullptr);
        FUZZ_CHECK(p.pixels->GetSize() == Korvelund::GetImageDataSize(p.size.x, p.size.y, 1, p.format));
        FUZZ_CHECK(p.blocksize == Korvelund::GetFormatBlockSize(p.format));
    }
}
