// The table of the hull module (libkorvelund-hull.so): Bullet LinearMath's convex hull computer.
#pragma once
#include <vector>

namespace Korvelund::Detail
{
    struct HullComputer
    {
        // The hull of count points (x, y, z floats): its vertices (x, y, z per vertex, each one of
        // the input points) and its faces as vertex corner lists in walking order. False when the
        // computer fails.
        bool (*compute)(const float* coordinates, int count, std::vector<float>& vertices,
                        std::vector<std::vector<int>>& faces);
    };
}
