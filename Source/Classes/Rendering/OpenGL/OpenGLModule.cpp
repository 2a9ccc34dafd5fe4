// The OpenGL module's entry point.
#include "Rendering/OpenGL/OpenGLModule.h"

#include "Platform/EngineModule.h"
#include "Rendering/OpenGL/OpenGLDevice.h"

namespace Korvelund::Render
{
    namespace
    {
        // The macro below names the table, whose one entry makes a new device, owned by the
        // caller, on each call.
        std::shared_ptr<Device> MakeDevice() { return std::make_shared<OpenGLDevice>(); }
        const OpenGLModule table{&MakeDevice};
    }
}

KORVELUND_ENGINE_MODULE(opengl, Korvelund::Render::table)
