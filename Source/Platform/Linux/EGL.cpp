// EGL on the X display when one is open, on Mesa's surfaceless platform otherwise.
#include "Platform/GL.h"
#include "Platform/Display.h"

#include <epoxy/egl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "Platform/Linux/X11.h"

namespace Korvelund::Platform
{
    namespace
    {
        // The one display and main context of the process. StartGL fills it step by step, StopGL
        // puts it back to these defaults, and the window surfaces read the display from it, so
        // they must be destroyed before StopGL.
        struct State
        {
            EGLDisplay display = EGL_NO_DISPLAY;
            EGLContext context = EGL_NO_CONTEXT;
            EGLConfig config = nullptr;
            // Stays EGL_NO_SURFACE when the display can make a context current without a surface.
            EGLSurface pbuffer = EGL_NO_SURFACE;
            bool x11 = false;
            bool surfaceless = false;
            // Kept from StartGL, so that window contexts are created with the same version and
            // debug setting as the main one they share with.
            GLStartOptions options;
        };
        State state;

        // Matches whole words in a space-separated list. A plain strstr would also find a name
        // that is merely the start or the end of a longer one, so both neighbours are checked and
        // the search goes on after a false hit. A null list, which eglQueryString gives on
        // failure, has no tokens.
        bool HasToken(const char* list, const char* name)
        {
            if (!list) return false;
            const std::size_t n = std::strlen(name);
            for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
            {
                if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
            }
            return false;
        }

        // eglGetError reports the latest EGL call on this thread and resets the code, so this must
        // run before any other EGL call, StopGL included.
        std::string EGLErrorText(const char* what)
        {
            char code[32];
            std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
            return std::string(what) + " (EGL error " + code + ")";
        }

        std::vector<EGLint> ContextAttributes(const GLStartOptions& o)
        {
            // No EGL_CONTEXT_OPENGL_NO_ERROR_KHR: errors must stay defined and reportable.
            std::vector<EGLint> a = {EGL_CONTEXT_MAJOR_VERSION, o.major, EGL_CONTEXT_MINOR_VERSION, o.minor,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT};
            if (o.debug)
            {
                a.push_back(EGL_CONTEXT_OPENGL_DEBUG);
                a.push_back(EGL_TRUE);
            }
            // EGL reads pairs up to this terminator, so it has to come last, after the optional
            // debug pair.
            a.push_back(EGL_NONE);
            return a;
        }

        // Configs that can draw into a window of the visual (any visual when 0), fewest samples
        // at or above the wish first, then the most below it.
        EGLConfig ChooseConfig(EGLint surfacetype, int samples, VisualID visual)
        {
            // The sizes are minimums: configs with more than 8 bits a colour or 24 of depth also
            // pass.
            const EGLint attributes[] = {EGL_SURFACE_TYPE, surfacetype, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                         EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24,
                                         EGL_NONE};
            EGLint count = 0;
            // The first call, with no array, just counts; the second fills the array and sets
            // count to what it wrote.
            if (!eglChooseConfig(state.display, attributes, nullptr, 0, &count) || count <= 0) return nullptr;
            std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
            eglChooseConfig(state.display, attributes, configs.data(), count, &count);
            EGLConfig best = nullptr;
            EGLint bestsamples = -1;
            for (EGLint i = 0; i < count; ++i)
            {
                EGLint s = 0, vid = 0, alpha = 0;
                eglGetConfigAttrib(state.display, configs[i], EGL_SAMPLES, &s);
                eglGetConfigAttrib(state.display, configs[i], EGL_NATIVE_VISUAL_ID, &vid);
                eglGetConfigAttrib(state.display, configs[i], EGL_ALPHA_SIZE, &alpha);
                // The surface type alone does not tie a config to a window's visual, so the visual
                // is compared here. A visual of 0 lets all configs through.
                if (visual && static_cast<VisualID>(vid) != visual) continue;
                if (!best)
                {
                    best = configs[i];
                    bestsamples = s;
                    continue;
                }
                const bool fits = s <= samples, bestfits = bestsamples <= samples;
                // Prefers the most samples that do not exceed the wish, and failing that the
                // fewest above it. With a wish of 4, configs of 0, 2 and 8 samples give 2, while
                // 16 and 8 give 8. On a tie the earlier config stays, which keeps EGL's own
                // sorting.
                if ((fits && (!bestfits || s > bestsamples)) || (!fits && !bestfits && s < bestsamples))
                {
                    best = configs[i];
                    bestsamples = s;
                }
            }
            return best;
        }

        // A window's surface with its own context, which shares objects with the main one.
        // CreateWindowGLSurface fills the fields one by one, so the destructor must cope with a
        // surface or context that was not made.
        class WindowSurface final : public GLSurface
        {
        public:
            EGLSurface surface = EGL_NO_SURFACE;
            EGLContext context = EGL_NO_CONTEXT;
            int samples = 0;

            ~WindowSurface() override
            {
                // EGL puts off destroying a context or surface that is still current, so this
                // thread moves to the main context first.
                if (eglGetCurrentContext() == context) MakeMainGLCurrent();
                if (surface != EGL_NO_SURFACE) eglDestroySurface(state.display, surface);
                if (context != EGL_NO_CONTEXT) eglDestroyContext(state.display, context);
            }
            bool MakeCurrent() override
            {
                return eglMakeCurrent(state.display, surface, surface, context) == EGL_TRUE;
            }
            bool SwapBuffers() override
            {
                // The result is taken before the flush, which has to follow the swap to send what
                // the swap queued.
                const bool ok = eglSwapBuffers(state.display, surface) == EGL_TRUE;
                // The frame goes out now, not with the connection's next request.
                if (::Display* x = X11::Connection()) XFlush(x);
                return ok;
            }
            // EGL applies the interval to the surface that is current on the calling thread, so
            // MakeCurrent has to come first.
            void SetSwapInterval(int interval) override { eglSwapInterval(state.display, interval); }
            void* Context() const override { return context; }
            int Samples() const override { return samples; }
            bool Size(int& width, int& height) const override
            {
                // Read into locals, so that width and height stay untouched when either query
                // fails.
                EGLint w = 0, h = 0;
                if (!eglQuerySurface(state.display, surface, EGL_WIDTH, &w) ||
                    !eglQuerySurface(state.display, surface, EGL_HEIGHT, &h))
                    return false;
                width = w;
                height = h;
                return true;
            }
        };
    }

    bool StartGL(const GLStartOptions& options, std::string& error)
    {
        // A second start keeps the running context and ignores the new options; it just makes the
        // main context current again.
        if (state.context != EGL_NO_CONTEXT) return MakeMainGLCurrent();
        state.options = options;
        // Without a display, EGL lists its client extensions, which tell what platforms a display
        // can be made for. An EGL that lacks such a list gives null, and HasToken then finds
        // nothing.
        const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        ::Display* x = X11::Connection();
        if (x && (HasToken(client, "EGL_KHR_platform_x11") || HasToken(client, "EGL_EXT_platform_x11")))
        {
            state.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, x, nullptr);
            state.x11 = state.display != EGL_NO_DISPLAY;
        }
        // Surfaceless is tried only without an X connection. With one open, a missing EGL display
        // is an error, not a silent start without windows.
        if (state.display == EGL_NO_DISPLAY && !x && HasToken(client, "EGL_MESA_platform_surfaceless"))
            state.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (state.display == EGL_NO_DISPLAY)
        {
            error = x ? "No EGL display for the X display" : "No EGL display (no X display and no surfaceless platform)";
            return false;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(state.display, &major, &minor))
        {
            error = EGLErrorText("eglInitialize failed");
            // Nothing was initialized, so there is nothing for StopGL to terminate; dropping the
            // display is enough for a later call to ask for one again.
            state.display = EGL_NO_DISPLAY;
            return false;
        }
        // EGL starts each thread with OpenGL ES bound, so desktop OpenGL must be bound before
        // eglCreateContext.
        if (!eglBindAPI(EGL_OPENGL_API))
        {
            error = EGLErrorText("The EGL display offers no desktop OpenGL");
            StopGL();
            return false;
        }
        const char* extensions = eglQueryString(state.display, EGL_EXTENSIONS);
        state.surfaceless = HasToken(extensions, "EGL_KHR_surfaceless_context");
        // On X a config that serves windows and pbuffers is wanted first, then one for pbuffers
        // alone. The wish of 0 samples picks a config without multisampling where there is one, as
        // the main context draws to no window.
        state.config = ChooseConfig(state.x11 ? (EGL_WINDOW_BIT | EGL_PBUFFER_BIT) : EGL_PBUFFER_BIT, 0, 0);
        if (!state.config) state.config = ChooseConfig(EGL_PBUFFER_BIT, 0, 0);
        if (!state.config)
        {
            error = "No EGL config for OpenGL";
            StopGL();
            return false;
        }
        const auto attributes = ContextAttributes(options);
        state.context = eglCreateContext(state.display, state.config, EGL_NO_CONTEXT, attributes.data());
        if (state.context == EGL_NO_CONTEXT)
        {
            error = EGLErrorText(("Failed to create an OpenGL " + std::to_string(options.major) + "." +
                                  std::to_string(options.minor) + " core context")
                                     .c_str());
            StopGL();
            return false;
        }
        // Without surfaceless contexts something must be bound along with the context, and a 1x1
        // pbuffer is the least that will do.
        if (!state.surfaceless)
        {
            const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            state.pbuffer = eglCreatePbufferSurface(state.display, state.config, size);
            if (state.pbuffer == EGL_NO_SURFACE)
            {
                error = EGLErrorText("Failed to create a 1x1 pbuffer");
                StopGL();
                return false;
            }
        }
        if (!MakeMainGLCurrent())
        {
            // The text is made before StopGL, whose own EGL calls would replace the error code.
            // The other failures above keep the same order.
            error = EGLErrorText("eglMakeCurrent failed");
            StopGL();
            return false;
        }
        return true;
    }

    // Also the cleanup of a start that failed halfway, hence the test of each part. The context is
    // released first, so that destroying it takes effect at once, and the reset comes last because
    // the calls before it need the display.
    void StopGL()
    {
        if (state.display == EGL_NO_DISPLAY) return;
        eglMakeCurrent(state.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (state.pbuffer != EGL_NO_SURFACE) eglDestroySurface(state.display, state.pbuffer);
        if (state.context != EGL_NO_CONTEXT) eglDestroyContext(state.display, state.context);
        eglTerminate(state.display);
        state = State();
    }

    bool MakeMainGLCurrent()
    {
        if (state.context == EGL_NO_CONTEXT) return false;
        // On a surfaceless display pbuffer is EGL_NO_SURFACE, which binds the context with no
        // surface at all.
        return eglMakeCurrent(state.display, state.pbuffer, state.pbuffer, state.context) == EGL_TRUE;
    }

    void* CurrentGLContext() { return eglGetCurrentContext(); }
    void* MainGLContext() { return state.context; }
    bool GLOnDisplay() { return state.x11; }

    std::string GLPlatformInfo()
    {
        // Gives text such as "x11 EGL 1.5"; the version is left out while no display is open.
        std::string s = state.x11 ? "x11" : "surfaceless";
        if (state.display != EGL_NO_DISPLAY)
        {
            const char* v = eglQueryString(state.display, EGL_VERSION);
            if (v) s += std::string(" EGL ") + v;
        }
        return s;
    }

    // The highest count among all window configs, whatever their visual or colour sizes.
    // ChooseConfig is stricter, so a window may get fewer; its surface's Samples() tells the real
    // number.
    int MaxWindowGLSamples()
    {
        if (!state.x11) return 0;
        EGLint count = 0;
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        if (!eglChooseConfig(state.display, attributes, nullptr, 0, &count) || count <= 0) return 0;
        std::vector<EGLConfig> configs(static_cast<std::size_t>(count));
        eglChooseConfig(state.display, attributes, configs.data(), count, &count);
        EGLint best = 0;
        for (EGLint i = 0; i < count; ++i)
        {
            EGLint s = 0;
            eglGetConfigAttrib(state.display, configs[i], EGL_SAMPLES, &s);
            best = std::max(best, s);
        }
        return best;
    }

    std::unique_ptr<GLSurface> CreateWindowGLSurface(NativeWindow window, int samples, std::string& error)
    {
        ::Display* x = X11::Connection();
        if (!state.x11 || !x)
        {
            error = "No display for a window context";
            return nullptr;
        }
        XWindowAttributes wa;
        if (!window || !XGetWindowAttributes(x, static_cast<::Window>(window), &wa))
        {
            error = "The window does not exist";
            return nullptr;
        }
        // The config must match the visual the window was created with, or EGL refuses to make a
        // surface for it.
        EGLConfig config = ChooseConfig(EGL_WINDOW_BIT, samples, XVisualIDFromVisual(wa.visual));
        if (!config)
        {
            error = "No EGL config for the window's visual";
            return nullptr;
        }
        auto s = std::make_unique<WindowSurface>();
        // Stores what the config really has, which may be less or more than was asked for.
        eglGetConfigAttrib(state.display, config, EGL_SAMPLES, &s->samples);
        const auto attributes = ContextAttributes(state.options);
        // Sharing with the main context lets textures and buffers made in one be used in the
        // other. Container objects such as vertex arrays and framebuffers are not shared and must
        // be made per context.
        s->context = eglCreateContext(state.display, config, state.context, attributes.data());
        if (s->context == EGL_NO_CONTEXT)
        {
            error = EGLErrorText("Failed to create the window's context");
            return nullptr;
        }
        s->surface = eglCreateWindowSurface(state.display, config, static_cast<EGLNativeWindowType>(window), nullptr);
        if (s->surface == EGL_NO_SURFACE)
        {
            error = EGLErrorText("Failed to create the window's surface");
            return nullptr;
        }
        // The new context is not current yet; the caller has to call MakeCurrent before drawing.
        return s;
    }
}
