/*
 * Holds the factory slot for mesh twins, empty until assigned and never destroyed.
 */
#include "Render/CullingSurfaceLink.h"

namespace Korvelund::Render
{
    std::function<std::shared_ptr<CullingSurfaceLink>()>& CullingSurfaceLink::Maker()
    {
        static auto* maker = new std::function<std::shared_ptr<CullingSurfaceLink>()>();
        return *maker;
    }
}
