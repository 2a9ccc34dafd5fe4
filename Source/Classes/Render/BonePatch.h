// A change of the shared bone data on its way to the rendering thread, in one byte buffer: a
// header (the data's size in bytes, whether the patch carries all of it, the number of spans),
// the changed byte ranges in ascending order, then their bytes one after another. A whole patch
// has no spans and carries size bytes.
#pragma once
#include <cstdint>
#include <cstring>

namespace Korvelund::Render
{
    struct BoneSpan
    {
        std::uint32_t offset = 0;
        std::uint32_t bytes = 0;
    };

    struct BonePatchHeader
    {
        std::uint32_t size = 0;
        std::uint32_t whole = 0;
        std::uint32_t spans = 0;
    };

    // The bytes a patch of that many spans and payload bytes takes.
    constexpr std::uint64_t BonePatchBytes(std::uint64_t spans, std::uint64_t payload)
    {
        return sizeof(BonePatchHeader) + spans * sizeof(BoneSpan) + payload;
    }

    // A patch read in place: false when the bytes do not hold one (a span out of order or past the
    // size, or fewer bytes than it claims).
    struct BonePatchView
    {
        BonePatchHeader header;
        const std::uint8_t* spans = nullptr;
        const std::uint8_t* payload = nullptr;

        BoneSpan Span(std::uint32_t i) const
        {
            BoneSpan s;
            std::memcpy(&s, spans + std::size_t(i) * sizeof(BoneSpan), sizeof(BoneSpan));
            return s;
        }

        bool Read(const std::uint8_t* data, std::uint64_t length)
        {
            if (!data || length < sizeof(BonePatchHeader)) return false;
            std::memcpy(&header, data, sizeof(header));
            if (header.whole) return header.spans == 0 && BonePatchBytes(0, header.size) <= length && Set(data);
            if (BonePatchBytes(header.spans, 0) > length) return false;
            Set(data);
            std::uint64_t payloadbytes = 0, end = 0;
            for (std::uint32_t i = 0; i < header.spans; ++i)
            {
                const BoneSpan s = Span(i);
                if (s.offset < end || std::uint64_t(s.offset) + s.bytes > header.size) return false;
                end = std::uint64_t(s.offset) + s.bytes;
                payloadbytes += s.bytes;
            }
            return BonePatchBytes(header.spans, payloadbytes) <= length;
        }

    private:
        bool Set(const std::uint8_t* data)
        {
            spans = data + sizeof(BonePatchHeader);
            payload = spans + std::size_t(header.spans) * sizeof(BoneSpan);
            return true;
        }
    };
}
