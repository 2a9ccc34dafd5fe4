/*
 * Puts a key's position, rotation and scale by name into a fresh table for scripts.
 */
#include "Graphics/KeyFrame.h"

#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    Lua::Table KeyFrame::debug(Lua::ThisState ts) const
    {
        Lua::Table table(ts);
        table.Set("position", position);
        table.Set("rotation", rotation);
        table.Set("scale", scale);
        return table;
    }
}
