// Scene classes that graphics records refer to before the layers that define them.
#pragma once

namespace Korvelund
{
    class Entity;
    class Face;
    class Mesh;
}
