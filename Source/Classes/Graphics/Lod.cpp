/*
 * Constructs a detail level and drops its mesh references on destruction.
 */
#include "Graphics/Lod.h"

#include "Graphics/Mesh.h"

namespace Korvelund
{
    Lod::Lod() = default;

    Lod::~Lod() { meshes.clear(); }
}
