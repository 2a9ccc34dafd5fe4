// The OpenGL module's table (libkorvelund-opengl.so): the whole backend, with its EGL
// contexts, reached through Render::Device once it is made.
#pragma once
#include <memory>

#include "Render/Device.h"

namespace Korvelund::Render
{
    struct OpenGLModule
    {
        std::shared_ptr<Device> (*makedevice)();
    };
}
