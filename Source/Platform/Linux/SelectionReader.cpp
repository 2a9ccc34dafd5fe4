// The checks on another client's selection answer, apart from the connection that brings it.
#include "Platform/Clipboard.h"

#include <algorithm>

namespace Korvelund::Platform
{
    namespace
    {
        // Bytes per item as Xlib stores them; 0 for a format that does not exist.
        std::size_t Unit(int format)
        {
            switch (format)
            {
            case 8: return 1;
            case 16: return sizeof(short);
            case 32: return sizeof(long);
            default: return 0;
            }
        }

        // The items claimed fit the bytes that arrived.
        bool Consistent(const SelectionProperty& p)
        {
            const std::size_t unit = Unit(p.format);
            if (!unit || (p.size && !p.data)) return false;
            return p.items <= p.size / unit;
        }

        bool IsText(SelectionType t) { return t == SelectionType::Utf8 || t == SelectionType::Latin1; }
    }

    SelectionReader::Step SelectionReader::Begin(const SelectionProperty& p)
    {
        text = ClipboardText{};
        incremental = finished = false;
        incrtype = SelectionType::Other;
        if (!Consistent(p)) return Step::Failed;
        if (p.type == SelectionType::Incr)
        {
            if (p.format != 32) return Step::Failed;
            incremental = true;
            // The size announced (some owners give none) is only a hint: room is made for what
            // arrives, within the limit.
            long announced = 0;
            if (p.items) std::copy_n(p.data, sizeof announced, reinterpret_cast<unsigned char*>(&announced));
            if (announced > 0) text.bytes.reserve(std::min<std::size_t>({static_cast<std::size_t>(announced), limit, 1u << 20}));
            return Step::More;
        }
        if (!IsText(p.type) || p.format != 8 || p.truncated || p.items > limit) return Step::Failed;
        if (p.items) text.bytes.assign(reinterpret_cast<const char*>(p.data), static_cast<std::size_t>(p.items));
        text.latin1 = p.type == SelectionType::Latin1;
        finished = true;
        return Step::Done;
    }

    SelectionReader::Step SelectionReader::Next(const SelectionProperty& p)
    {
        if (!incremental || finished || !Consistent(p)) return Step::Failed;
        if (p.items == 0)
        {
            finished = true;
            text.latin1 = incrtype == SelectionType::Latin1;
            return Step::Done;
        }
        if (!IsText(p.type) || p.format != 8 || p.truncated) return Step::Failed;
        // Every chunk has the type of the first.
        if (incrtype == SelectionType::Other) incrtype = p.type;
        if (p.type != incrtype) return Step::Failed;
        if (p.items > limit - text.bytes.size()) return Step::Failed;
        text.bytes.append(reinterpret_cast<const char*>(p.data), static_cast<std::size_t>(p.items));
        return Step::More;
    }
}
