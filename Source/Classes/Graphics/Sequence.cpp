#include "Graphics/Sequence.h"

#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    Lua::Table Sequence::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Object::debug(ts);
        Lua::Table keys(ts);
        for (std::size_t i = 0; i < keyframes.size(); ++i) keys.Set(static_cast<int>(i + 1), keyframes[i]);
        table.Set("keyframes", keys);
        table.Set("name", std::string(name.ToUtf8String()));
        table.Set("speed", speed);
        return table;
    }
}
