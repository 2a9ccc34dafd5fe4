// The cached box and plane of Triangle and dTriangle.
#pragma once

namespace Korvelund::Detail
{
    // Recomputes the box and the plane from the vertices.
    template <class Tri> void RefreshTriangle(Tri& t)
    {
        t.bounds.min = Min(Min(t.V0, t.V1), t.V2);
        t.bounds.max = Max(Max(t.V0, t.V1), t.V2);
        t.bounds.Update();
        t.plane = decltype(t.plane)(t.V0, t.V1, t.V2);
    }
}
