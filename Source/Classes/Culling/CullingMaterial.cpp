/*
 * Holds the values that CullingModel::Collect reads per surface: shadow gates light passes, sorted
 * picks the depth-sorted path.
 */
#include "Culling/CullingMaterial.h"

namespace Korvelund::Culling
{
    void CullingMaterial::SetColor(Vec4 value) { color = value; }

    void CullingMaterial::SetShadow(bool value) { shadow = value; }

    void CullingMaterial::SetSorted(bool value) { sorted = value; }

    void CullingMaterial::SetPipelineSettings(Render::RenderPipelineSettings value) { settings = std::move(value); }
}
