// OpenGL contexts through EGL: on the X display when there is one (so window contexts share
// the main context's objects), surfaceless with none, so headless runs render too. The main
// context is made on the thread that calls StartGL; window surfaces get their own contexts
// sharing its objects. Entry points are resolved by libepoxy in the callers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/NativeWindow.h"

namespace Korvelund::Platform
{
    // Opens the display connection (XInitThreads first) when $DISPLAY is set, so GL start-up
    // finds it. Main thread, before the rendering thread's first GL call.
    void PrepareGL();

    struct GLStartOptions
    {
        int major = 4;
        int minor = 5;
        bool debug = true;
    };

    // Makes the main context current on the calling thread; false with the reason in error.
    bool StartGL(const GLStartOptions& options, std::string& error);
    void StopGL();
    bool MakeMainGLCurrent();
    // The current context's handle (null when none), and whether contexts live on the X display.
    void* CurrentGLContext();
    void* MainGLContext();
    bool GLOnDisplay();
    // The EGL client and display extension strings, and the platform the display uses.
    std::string GLPlatformInfo();
    // The largest EGL_SAMPLES of a window-capable config (0 with no display).
    int MaxWindowGLSamples();

    // A window's drawing context: its own context, sharing the main context's objects.
    class GLSurface
    {
    public:
        virtual ~GLSurface() = default;
        virtual bool MakeCurrent() = 0;
        virtual bool SwapBuffers() = 0;
        virtual void SetSwapInterval(int interval) = 0;
        virtual void* Context() const = 0;
        virtual int Samples() const = 0;
        // The surface's size as the driver sees it.
        virtual bool Size(int& width, int& height) const = 0;
    };

    // Null with the reason in error (no display, no config, the window is gone).
    std::unique_ptr<GLSurface> CreateWindowGLSurface(NativeWindow window, int samples, std::string& error);

    // The CPU clock of the calling thread, readable from any thread while it lives, and its time.
    std::uint64_t CurrentThreadCPUClock();
    std::uint64_t ThreadCPUTimeNanoseconds(std::uint64_t clock);
}
