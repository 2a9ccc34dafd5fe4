/*
 * Carries out the renderer's work in OpenGL: it starts the driver, creates and fills textures,
 * reads them back, builds framebuffers, draws and presents window frames, and deletes what others
 * have released. The main context owns the shared work, while windows have contexts of their own;
 * a method that switches to a window normally leaves the main context current afterwards. Driver
 * messages gather in one error list, which CollectErrors hands over and empties. Objects released
 * elsewhere wait in the manager's queues until DeleteQueuedObjects takes them. Start must succeed
 * before the other calls, since they rely on its capabilities and manager pointer.
 */
#include "Rendering/OpenGL/OpenGLDevice.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Buffer.h"
#include "Culling/VisibilityList.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureFormat.h"
#include "Platform/GL.h"
#include "Render/RenderBuffer.h"
#include "Render/RenderContext.h"
#include "Render/RenderMaterial.h"
#include "Render/RenderPipelineSettings.h"
#include "Render/RenderTexture.h"
#include "Render/RenderThreadResult.h"
#include "Rendering/OpenGL/CameraPass.h"
#include "Rendering/OpenGL/FrameDraw.h"
#include "Rendering/OpenGL/GLFormat.h"
#include "Rendering/OpenGL/GLNames.h"
#include "Rendering/OpenGL/ShadowPools.h"
#include "Rendering/OpenGL/SharedBuffers.h"
#include "Window/Window.h"

namespace Korvelund::Render
{
    namespace
    {
        // At most this many driver messages a frame; the rest are counted in one line.
        constexpr std::size_t MaxErrorsPerFrame = 64;

        // The driver calls this from inside the GL call that caused the message, because
        // SetUpContext asks for synchronous output. It can therefore append to the device's list
        // without a lock. The user pointer is the device given at registration, so the device must
        // outlive its contexts.
        void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length, const GLchar* message,
                                       const void* user)
        {
            if (type != GL_DEBUG_TYPE_ERROR && severity != GL_DEBUG_SEVERITY_HIGH) return;
            auto* device = static_cast<OpenGLDevice*>(const_cast<void*>(user));
            // The list may grow to 65 entries here, one above the limit, which is how
            // CollectErrors can tell that there were too many.
            if (device->errors.size() > MaxErrorsPerFrame) return;
            // A length that is not positive means the text is taken up to its terminating zero.
            std::string text = length > 0 ? std::string(message, static_cast<std::size_t>(length)) : std::string(message);
            while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
            device->errors.push_back("Error: OpenGL: " + text);
        }

        // Type 1 and any unlisted type end as a plain 2D texture. The sample flag has no effect on
        // volumes and cube maps; InitializeTexture turns those combinations down before it asks.
        GLenum TargetOf(int type, bool multisampled)
        {
            switch (type)
            {
            case 2: return GL_TEXTURE_3D;
            case 3: return GL_TEXTURE_CUBE_MAP;
            case 4: return multisampled ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_ARRAY;
            case 5: return GL_TEXTURE_CUBE_MAP_ARRAY;
            default: return multisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
            }
        }

        std::string Hex(unsigned v)
        {
            char s[16];
            std::snprintf(s, sizeof s, "0x%04X", v);
            return s;
        }

        int GetInt(GLenum name)
        {
            // Starts at 0 because GL leaves the variable untouched when it rejects a query, so an
            // unknown limit reads as 0.
            GLint v = 0;
            glGetIntegerv(name, &v);
            return v;
        }
    }

    // Wrap modes, filters and anisotropy of a texture object or a sampler.
    template <class SetInt, class SetFloat>
    void OpenGLDevice::SetSampling(const RenderTexture& t, float anisotropy, SetInt seti, SetFloat setf) const
    {
        // The caller's two setters decide where the values go: ApplyClampMode writes them to the
        // texture object, GetHandle to a separate sampler. Keeping the rules in one place makes
        // both paths sample alike.
        seti(GL_TEXTURE_WRAP_S, t.clampu ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        seti(GL_TEXTURE_WRAP_T, t.clampv ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        seti(GL_TEXTURE_WRAP_R, t.clampw ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        // Cubic filtering counts as linear.
        const bool linear = t.filter != 0;
        seti(GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
        // A mipmap filter is chosen only when there is more than one level; a single-level texture
        // needs none.
        seti(GL_TEXTURE_MIN_FILTER, t.mipcount > 1 ? (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST)
                                                   : (linear ? GL_LINEAR : GL_NEAREST));
        // The test also keeps the clamp valid, as its lower bound must not exceed its upper one.
        // With a driver maximum of 8, a request for 16 becomes 8 and a request for 0 becomes 1.
        if (caps.maxanisotropy > 1) setf(GL_TEXTURE_MAX_ANISOTROPY, std::clamp(anisotropy, 1.0f, caps.maxanisotropy));
    }

    OpenGLDevice::OpenGLDevice() = default;
    OpenGLDevice::~OpenGLDevice() = default;

    // The order matters: a context must exist before anything is queried, the extension set must
    // be filled before HasExtension is asked, and the debug flag must be set before SetUpContext
    // reads it. A failure leaves the reason in error.
    bool OpenGLDevice::Start(RenderingThreadManager& m, std::string& error)
    {
        manager = &m;
        Platform::GLStartOptions options;
        if (!Platform::StartGL(options, error)) return false;
        const int version = epoxy_gl_version();
        // The version is ten times the major number plus the minor, so 45 means 4.5 and splits
        // back into 4 and 5 for the message. An OpenGL ES context is refused whatever its number.
        if (version < 45 || !epoxy_is_desktop_gl())
        {
            error = "OpenGL 4.5 core is required; the driver gives " + std::to_string(version / 10) + "." +
                    std::to_string(version % 10);
            Platform::StopGL();
            return false;
        }
        // A core profile has no single extension string, so the names are fetched by index. The
        // set then answers HasExtension without going back to the driver.
        const int count = GetInt(GL_NUM_EXTENSIONS);
        for (int i = 0; i < count; ++i)
            if (auto* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))))
                extensions.insert(e);
        // Scaled once more by ten, so 4.5 is kept as 450.
        caps.glversion = version * 10;
        caps.vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
        caps.renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // These two renderers rasterise on the processor, so they get their own limit for flushing
        // within a pass.
        if (caps.renderer.find("llvmpipe") != std::string::npos || caps.renderer.find("softpipe") != std::string::npos)
            passflushindices = SoftwarePassFlushIndices;
        caps.version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        caps.maxtexturesize = GetInt(GL_MAX_TEXTURE_SIZE);
        caps.max3dtexturesize = GetInt(GL_MAX_3D_TEXTURE_SIZE);
        caps.maxcubetexturesize = GetInt(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
        caps.maxarraylayers = GetInt(GL_MAX_ARRAY_TEXTURE_LAYERS);
        caps.maxcolorsamples = GetInt(GL_MAX_COLOR_TEXTURE_SAMPLES);
        caps.maxdepthsamples = GetInt(GL_MAX_DEPTH_TEXTURE_SAMPLES);
        caps.maxwindowsamples = Platform::MaxWindowGLSamples();
        // Either extension will do, as both use the same query value; from 4.6 on the feature is
        // part of the core.
        if (version >= 46 || HasExtension("GL_ARB_texture_filter_anisotropic") ||
            HasExtension("GL_EXT_texture_filter_anisotropic"))
        {
            GLfloat a = 1;
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &a);
            caps.maxanisotropy = a;
        }
        caps.maxsamples = GetInt(GL_MAX_SAMPLES);
        if (caps.vendor.find("Intel") != std::string::npos)
            caps.vendorcode = 3;
        else if (caps.vendor.find("Nvidia") != std::string::npos || caps.vendor.find("NVIDIA") != std::string::npos)
            caps.vendorcode = 2;
        else if (caps.vendor.find("AMD") != std::string::npos)
            caps.vendorcode = 1;
        caps.multiview = HasExtension("GL_OVR_multiview");
        if (caps.multiview) caps.maxviews = GetInt(0x9631); // GL_MAX_VIEWS_OVR
        caps.cubicfiltering = HasExtension("GL_IMG_texture_filter_cubic");
        // Widened before the multiplication: 8388608 kilobytes times 1024 is 8589934592, which
        // does not fit in 32 bits.
        if (HasExtension("GL_NVX_gpu_memory_info"))
            caps.videomemory = static_cast<std::uint64_t>(GetInt(0x9048)) * 1024; // total available, kilobytes
        // Without bindless handles textures are bound to units (the bound-texture path).
        caps.bindlesstextures = HasExtension("GL_ARB_bindless_texture");
        caps.spirv = version >= 46 || HasExtension("GL_ARB_gl_spirv");
        debugoutput = HasExtension("GL_KHR_debug") || version >= 43;
        caps.debugoutput = debugoutput;
        SetUpContext();
        // A core profile cannot draw without a vertex array bound. This one belongs to the main
        // context; CreateContext makes another for each window.
        glCreateVertexArrays(1, &vertexarray);
        NoteGLName(GLKind::VertexArray, vertexarray);
        glBindVertexArray(vertexarray);
        sharedbuffers = std::make_unique<SharedBuffers>();
        return true;
    }

    void OpenGLDevice::UpdateBuffers(RenderingThreadManager& m)
    {
        // The shared buffers exist only once Start has finished, so this and the forwarding calls
        // below do nothing before that.
        if (sharedbuffers) sharedbuffers->Update(m);
    }

    void OpenGLDevice::BindBuffers(RenderingThreadManager&)
    {
        // Sets up the main context's vertex array; DrawFrame does the same with a window's own
        // array when it draws there.
        if (sharedbuffers) sharedbuffers->Bind(vertexarray);
    }

    void OpenGLDevice::UpdateBones(RenderingThreadManager& m, const Buffer& data)
    {
        if (sharedbuffers) sharedbuffers->UpdateBones(m, data);
    }

    void OpenGLDevice::WriteBones(RenderingThreadManager& m, const Buffer& data, const BoneSpan* spans, std::size_t count)
    {
        if (sharedbuffers) sharedbuffers->WriteBones(m, data, spans, count);
    }

    void OpenGLDevice::UploadVisibilityList(RenderingThreadManager&, const VisibilityListLink& list,
                                            const VisibilityListLink* previous)
    {
        if (sharedbuffers) sharedbuffers->UploadVisibilityList(list, previous);
    }

    void OpenGLDevice::ApplyPipelineSettings(const RenderPipelineSettings& s, int normalattachment)
    {
        // Any other count leaves the patch size as it was. The remaining settings are written on
        // every call, so they do not carry over from the previous pipeline.
        if (s.verticesperprimitive == 3 || s.verticesperprimitive == 4)
            glPatchParameteri(GL_PATCH_VERTICES, s.verticesperprimitive);
        // Values that are not GL's own fall back to the defaults.
        const GLenum mode = s.polygonmode == GL_POINT || s.polygonmode == GL_LINE ? GLenum(s.polygonmode) : GL_FILL;
        // An exempt pipeline is filled even when points or lines were asked for.
        glPolygonMode(GL_FRONT_AND_BACK, s.wireframeexempt ? GL_FILL : mode);
        glFrontFace(s.frontface == GL_CW ? GL_CW : GL_CCW);
        if (s.blend)
        {
            glEnable(GL_BLEND);
            // Eight is also the number of colour attachments MakeFramebuffer handles, so each
            // possible output gets its own blend rule.
            for (GLuint i = 0; i < 8; ++i)
                if (int(i) == normalattachment)
                {
                    // Source times one plus destination times zero: the attachment with normals
                    // takes the new value unmixed even while blending is on, since a mix of two
                    // normals would be neither surface's direction.
                    glBlendFuncSeparatei(i, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
                    glBlendEquationSeparatei(i, GL_FUNC_ADD, GL_FUNC_ADD);
                }
                else
                {
                    // Colour is mixed by source alpha, while alpha keeps the larger of the two
                    // values, as GL_MAX ignores the factors. White at alpha 0.25 over black at
                    // alpha 0.5 gives colour 0.25 and leaves alpha at 0.5.
                    glBlendFuncSeparatei(i, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
                    glBlendEquationSeparatei(i, GL_FUNC_ADD, GL_MAX);
                }
        }
        else
            glDisable(GL_BLEND);
        glCullFace(GL_BACK);
        if (s.cullbackfaces)
            glEnable(GL_CULL_FACE);
        else
            glDisable(GL_CULL_FACE);
        // With the depth test off GL writes no depth either, so such a pipeline leaves the depth
        // buffer as it was.
        if (s.depthtest)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
    }

    void OpenGLDevice::BindMaterialTextures(const RenderMaterial& material)
    {
        // Slots 0-7 on units 16-23 (the units the shaders' samplers name); empty slots unbind.
        // The units above belong to the shadow and probe pools.
        GLuint names[RenderMaterial::BoundTextureSlots];
        for (int k = 0; k < RenderMaterial::BoundTextureSlots; ++k)
        {
            const auto& t = material.textures[std::size_t(k)];
            // Name 0 unbinds the unit, so a slot that is empty, invalid or multisampled cannot go
            // on showing the previous material's texture.
            names[k] = t && t->IsValid() && !t->samples ? t->texture : 0;
        }
        // Binds the whole range in one call, each texture to the target it was created with.
        glBindTextures(RenderMaterial::FirstTextureUnit, RenderMaterial::BoundTextureSlots, names);
    }

    // Debug settings and pixel alignment belong to a context, not to the process, so Start runs
    // this for the main context and CreateContext repeats it for each window's.
    void OpenGLDevice::SetUpContext()
    {
        if (debugoutput)
        {
            glEnable(GL_DEBUG_OUTPUT);
            // Synchronous delivery keeps the callback on the calling thread and within the failing
            // call. Without it, messages could arrive after InitializeTexture had compared the
            // list with its mark.
            glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
            glDebugMessageCallback(&OnDebugMessage, this);
            // Everything is switched off first, then errors and high-severity messages are
            // switched on again. Later rules override earlier ones, so the blanket rule has to
            // come first.
            glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
            glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
            glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_HIGH, 0, nullptr, GL_TRUE);
        }
        // Rows are packed without padding. A row of three 3-byte pixels takes 9 bytes, but GL's
        // default alignment of 4 would step 12 and skew every row after the first.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }

    bool OpenGLDevice::HasExtension(const std::string& name) const { return extensions.count(name) != 0; }

    void* OpenGLDevice::CurrentContext() const { return Platform::CurrentGLContext(); }

    bool OpenGLDevice::MakeMainCurrent()
    {
        // Asking first avoids a needless switch, which usually flushes the context being left.
        if (Platform::CurrentGLContext() == Platform::MainGLContext()) return true;
        return Platform::MakeMainGLCurrent();
    }

    void OpenGLDevice::CheckErrors()
    {
        // With debug output on, the callback has already recorded these errors, and reading the
        // flags here would list them twice.
        if (debugoutput) return;
        // The loop is bounded so that a driver which keeps returning an error cannot hang the
        // thread.
        for (int i = 0; i < 16; ++i)
        {
            const GLenum e = glGetError();
            if (e == GL_NO_ERROR) break;
            errors.push_back("Error: OpenGL error " + Hex(e));
        }
    }

    // Called once a frame, as the list is emptied at the end and the limit counts from there.
    // Sixty-five entries become 64 messages and the line about dropped ones; exactly 64 are passed
    // on without it.
    void OpenGLDevice::CollectErrors(RenderingThreadManager& m)
    {
        CheckErrors();
        const std::size_t n = errors.size();
        for (std::size_t i = 0; i < std::min(n, MaxErrorsPerFrame); ++i) m.AddMessage(errors[i]);
        if (n > MaxErrorsPerFrame) m.AddMessage("Error: OpenGL: further errors this frame were dropped");
        errors.clear();
    }

    // Replaces the driver's raw messages for one operation with a single readable one. The mark is
    // the list's length when the operation began: with mark 2 and three driver messages since, the
    // list shrinks from 5 to 2 and ends at 3.
    void OpenGLDevice::Fail(std::size_t mark, const std::string& message)
    {
        if (errors.size() > mark) errors.resize(mark);
        errors.push_back(message);
    }

    void OpenGLDevice::Finish() { glFinish(); }

    // Asks the driver about every name up to the highest noted, so the cost grows with the names
    // handed out, not with the live objects. A place that creates GL objects without NoteGLName
    // would be missed here. If the main context cannot be made current, the untouched counts come
    // back.
    GLObjectCounts OpenGLDevice::CountObjects(RenderingThreadManager& m)
    {
        GLObjectCounts counts;
        if (!MakeMainCurrent()) return counts;
        auto count = [](GLKind kind, GLboolean (*is)(GLuint)) {
            int live = 0;
            const std::uint32_t highest = HighestGLName(kind).load(std::memory_order_relaxed);
            // Starts at 1, since GL never gives name 0 to an object.
            for (std::uint32_t name = 1; name <= highest; ++name)
                if (is(name)) ++live;
            return live;
        };
        // Names of the shared kinds are one space for every context.
        counts.textures = count(GLKind::Texture, [](GLuint n) { return glIsTexture(n); });
        counts.buffers = count(GLKind::Buffer, [](GLuint n) { return glIsBuffer(n); });
        counts.programs = count(GLKind::Program, [](GLuint n) { return glIsProgram(n); });
        counts.shaders = count(GLKind::Shader, [](GLuint n) { return glIsShader(n); });
        counts.samplers = count(GLKind::Sampler, [](GLuint n) { return glIsSampler(n); });
        // Framebuffers and vertex arrays belong to one context each.
        auto containers = [&] {
            counts.framebuffers += count(GLKind::Framebuffer, [](GLuint n) { return glIsFramebuffer(n); });
            counts.vertexarrays += count(GLKind::VertexArray, [](GLuint n) { return glIsVertexArray(n); });
        };
        // The main context is counted first, then each window that has a surface; a window whose
        // context cannot be made current adds nothing.
        containers();
        for (auto& w : m.contexts)
        {
            auto c = w.lock();
            if (c && c->surface && MakeCurrent(*c)) containers();
        }
        MakeMainCurrent();
        return counts;
    }

    // Does the deleting for everything queued under the manager's lock, such as the names from
    // ReleaseTexture and from GPU buffers. Deleting here, with a known context current, lets
    // objects be released where no GL call could be made.
    void OpenGLDevice::DeleteQueuedObjects(RenderingThreadManager& m)
    {
        std::vector<std::uint64_t> handles;
        std::vector<std::uint32_t> samplers, textures, programs, shaders, buffers;
        std::map<void*, std::vector<std::uint32_t>> framebuffers;
        {
            // The queues are swapped out under the lock and worked through after it, so a thread
            // releasing an object never waits for the driver.
            std::lock_guard guard(m.deletionlock);
            handles.swap(m.releasehandles);
            samplers.swap(m.releasesamplers);
            textures.swap(m.releasetextures);
            programs.swap(m.releaseprograms);
            shaders.swap(m.releaseshaders);
            buffers.swap(m.releasebuffers);
            framebuffers.swap(m.releaseframebuffers);
        }
        // An empty frame returns before any context switch.
        if (handles.empty() && samplers.empty() && textures.empty() && programs.empty() && shaders.empty() &&
            buffers.empty() && framebuffers.empty())
            return;
        MakeMainCurrent();
        // Handles go first: once a texture or sampler is deleted, the handle made from it is
        // invalid and can no longer be queried. The residency test avoids the error GL raises for
        // one that is not resident.
        if (caps.bindlesstextures)
            for (auto h : handles)
                if (glIsTextureHandleResidentARB(h)) glMakeTextureHandleNonResidentARB(h);
        if (!samplers.empty()) glDeleteSamplers(static_cast<GLsizei>(samplers.size()), samplers.data());
        if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        for (auto p : programs) glDeleteProgram(p);
        for (auto s : shaders) glDeleteShader(s);
        if (!buffers.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
        // Framebuffers are not shared between contexts, and the same number may name a different
        // one in each. They are therefore queued by the context that made them and deleted with
        // that one current.
        for (auto& [context, names] : framebuffers)
        {
            if (context == Platform::MainGLContext())
            {
                glDeleteFramebuffers(static_cast<GLsizei>(names.size()), names.data());
                continue;
            }
            // A framebuffer of a window context that is gone died with it.
            for (auto& w : m.contexts)
            {
                auto c = w.lock();
                if (!c || c->surfacecontext != context) continue;
                if (MakeCurrent(*c))
                    glDeleteFramebuffers(static_cast<GLsizei>(names.size()), names.data());
                else
                    m.AddMessage("wglMakeCurrent failed");
                break;
            }
        }
        MakeMainCurrent();
    }

    namespace
    {
        GLConversion ConversionOf(int format)
        {
            // An unknown format counts as needing no conversion, so callers can test for None
            // alone.
            GLFormat f;
            return LookUpGLFormat(format, f) ? f.conversion : GLConversion::None;
        }
    }

    // Checks the request against GL's rules and the driver's limits, allocates storage for all
    // levels at once, then applies comparison, swizzle and sampling. The texture receives its name
    // only on success, and a failure leaves one message in the error list.
    bool OpenGLDevice::InitializeTexture(RenderTexture& t, int, bool)
    {
        const std::size_t mark = errors.size();
        GLFormat f;
        if (!LookUpGLFormat(t.format, f))
        {
            Fail(mark, "Error: Texture format " + std::to_string(t.format) + " is not supported by the renderer");
            return false;
        }
        const bool multisampled = t.samples > 0;
        // Going by TargetOf these are volumes, cube maps and cube map arrays, for which GL has no
        // multisampled form; compressed formats have none either.
        if (multisampled && (t.type == 2 || t.type == 3 || t.type == 5 || f.compressed))
        {
            Fail(mark, "Error: Texture type " + std::to_string(t.type) + " in format " + std::to_string(t.format) +
                           " cannot be multisampled");
            return false;
        }
        const int w = t.size.x, h = t.size.y, d = t.size.z;
        int limit = caps.maxtexturesize;
        if (t.type == 2) limit = caps.max3dtexturesize;
        if (t.type == 3 || t.type == 5) limit = caps.maxcubetexturesize;
        const bool layered = t.type == 4 || t.type == 5;
        if (w > limit || h > limit || (t.type == 2 && d > limit) || (layered && d > caps.maxarraylayers) ||
            ((t.type == 3 || t.type == 5) && w != h))
        {
            Fail(mark, "Error: Texture size " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(d) +
                           " exceeds what the driver allows (" + std::to_string(limit) + ")");
            return false;
        }
        if (multisampled)
        {
            // The count is lowered to what the driver offers and written back: a request for 16
            // with a maximum of 8 leaves t.samples at 8. The floor of 1 keeps the count above 0,
            // which would mark the texture as not multisampled.
            const int maximum = std::max(1, f.depth ? caps.maxdepthsamples : caps.maxcolorsamples);
            t.samples = static_cast<std::uint32_t>(std::min<int>(static_cast<int>(t.samples), maximum));
        }
        // Kept on the texture so that uploads, reads, clears and mipmaps can use them without
        // another lookup.
        t.pixelformat = f.pixelformat;
        t.internalformat = f.internalformat;
        t.pixeltype = f.pixeltype;
        t.compressed = f.compressed;
        t.target = TargetOf(t.type, multisampled);
        // Drain what came before, so the check below sees this allocation's answer only (the
        // debug output has reported those already; the flags stay set until read).
        if (!debugoutput)
            CheckErrors();
        else
            for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i)
            {
            }
        GLuint name = 0;
        // Unlike glGenTextures, this makes a real object with its target fixed, so the calls that
        // address it by name work without binding it.
        glCreateTextures(t.target, 1, &name);
        NoteGLName(GLKind::Texture, name);
        const GLsizei levels = static_cast<GLsizei>(t.mipcount);
        const GLsizei samples = static_cast<GLsizei>(t.samples);
        switch (t.target)
        {
        case GL_TEXTURE_2D_MULTISAMPLE: glTextureStorage2DMultisample(name, samples, f.internalformat, w, h, GL_TRUE); break;
        case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
            glTextureStorage3DMultisample(name, samples, f.internalformat, w, h, d, GL_FALSE);
            break;
        case GL_TEXTURE_3D:
        case GL_TEXTURE_2D_ARRAY: glTextureStorage3D(name, levels, f.internalformat, w, h, d); break;
        // This target counts faces, not cubes: 4 cubes need 24 layers.
        case GL_TEXTURE_CUBE_MAP_ARRAY: glTextureStorage3D(name, levels, f.internalformat, w, h, 6 * d); break;
        default: glTextureStorage2D(name, levels, f.internalformat, w, h); break;
        }
        // The flag becomes true only when a storage call has succeeded. Together with the error
        // code it catches a failed allocation, and the code tells lack of memory from other
        // causes.
        GLint immutable = 0;
        glGetTextureParameteriv(name, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
        const GLenum error = glGetError();
        if (!immutable || error != GL_NO_ERROR)
        {
            // Deleted directly instead of queued, as the name has not yet been stored anywhere
            // else.
            glDeleteTextures(1, &name);
            Fail(mark, "Error: Failed to allocate a " + std::to_string(w) + "x" + std::to_string(h) + "x" +
                           std::to_string(d) + " texture in format " + std::to_string(t.format) +
                           (error == GL_OUT_OF_MEMORY ? " (out of memory)" : ""));
            t.target = 0;
            return false;
        }
        t.texture = name;
        // Multisampled textures have no sampling state, and setting wrap modes or filters on one
        // is a GL error.
        if (!multisampled)
        {
            // With this flag a lookup returns the result of a comparison: it passes where the
            // reference is less than or equal to the stored value, so reference 0.4 passes against
            // 0.5 and 0.6 does not.
            if (t.flags & 32)
            {
                glTextureParameteri(name, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
                glTextureParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            }
            if (f.swizzle == GLSwizzle::RedToRGB)
            {
                const GLint s[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
                glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, s);
            }
            else if (f.swizzle == GLSwizzle::AlphaFromRed)
            {
                const GLint s[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
                glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, s);
            }
            ApplyClampMode(t);
        }
        return true;
    }

    void OpenGLDevice::ApplyClampMode(RenderTexture& t)
    {
        if (!t.texture || t.samples) return;
        // The texture object carries the sampling state on the bound-texture path.
        const float a = (t.flags & 32) ? 1.0f : manager->GetAnisotropicFilter();
        // Textures with the comparison flag use anisotropy 1; the others follow the manager's
        // current setting, so a change to that setting reaches a texture only when this runs
        // again.
        SetSampling(t, a, [name = t.texture](GLenum p, GLint v) { glTextureParameteri(name, p, v); },
                    [name = t.texture](GLenum p, GLfloat v) { glTextureParameterf(name, p, v); });
    }

    void OpenGLDevice::BuildMipmap(RenderTexture& t)
    {
        if (t.compressed)
        {
            errors.push_back("Error: Mipmaps of block-compressed texture formats cannot be generated");
            return;
        }
        // Refused by pixel format, before GL is asked; the levels keep what they hold.
        switch (t.pixelformat)
        {
        case GL_RED_INTEGER: case GL_RG_INTEGER: case GL_RGB_INTEGER: case GL_RGBA_INTEGER:
        case GL_DEPTH_COMPONENT: case GL_DEPTH_STENCIL:
            errors.push_back("Error: Mipmaps of integer and depth texture formats cannot be generated");
            return;
        default: break;
        }
        glGenerateTextureMipmap(t.texture);
    }

    namespace
    {
        // Orders an upload against earlier draws and shader writes, and later ones against it.
        void UploadBarrier()
        {
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            glTextureBarrier();
        }
    }

    // Fills one level: the whole of a volume, or a single layer or face of the other types. The
    // buffer must hold the complete level in the engine's format, since sizes come from the
    // texture and not from the buffer.
    bool OpenGLDevice::UploadLevel(RenderTexture& t, const Buffer& pixels, int level, int face)
    {
        UploadBarrier();
        const int w = t.GetMipmapWidth(level), h = t.GetMipmapHeight(level);
        const void* data = const_cast<Buffer&>(pixels).Data();
        // Zero means that rows are as wide as the level itself; a value left by another transfer
        // would make GL skip pixels.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const bool whole3d = t.type == 2;
        // The calls that address textures by name treat a cube map's faces as layers 0 to 5, so a
        // face and an array layer can share this one offset.
        const int z = whole3d ? 0 : face;
        const int depth = whole3d ? t.GetMipmapDepth(level) : 1;
        const std::uint64_t total = GetImageDataSize(w, h, depth, t.format);
        const GLsizei bytes = static_cast<GLsizei>(std::min<std::uint64_t>(total, MaxCallBytes));
        // Declared outside the branch because data points into it until the upload call has copied
        // the pixels.
        std::vector<std::uint8_t> converted;
        if (const GLConversion c = ConversionOf(t.format); c != GLConversion::None)
        {
            converted = ConvertToGL(c, static_cast<const std::uint8_t*>(data), total);
            data = converted.data();
        }
        if (t.compressed && total > transferlimit)
        {
            // A compressed call takes its byte count as a GLsizei: a larger volume goes slice by slice.
            const std::uint64_t slice = total / std::uint64_t(depth);
            // A single slice cannot be divided further, so a level that is still too large is
            // reported and refused.
            if (depth == 1 || slice > transferlimit)
            {
                manager->AddMessage("Error: A texture level of " + std::to_string(total) + " bytes is too large to upload");
                return false;
            }
            const auto* bytesat = static_cast<const std::uint8_t*>(data);
            for (int k = 0; k < depth; ++k)
                glCompressedTextureSubImage3D(t.texture, level, 0, 0, z + k, w, h, 1, t.internalformat,
                                              static_cast<GLsizei>(slice), bytesat + slice * std::uint64_t(k));
        }
        else if (t.target == GL_TEXTURE_2D)
        {
            // The 2D calls serve this target alone; array, cube and volume textures all go through
            // the 3D calls with a layer offset.
            if (t.compressed)
                glCompressedTextureSubImage2D(t.texture, level, 0, 0, w, h, t.internalformat, bytes, data);
            else
                glTextureSubImage2D(t.texture, level, 0, 0, w, h, t.pixelformat, t.pixeltype, data);
        }
        else if (t.compressed)
            glCompressedTextureSubImage3D(t.texture, level, 0, 0, z, w, h, depth, t.internalformat, bytes, data);
        else
            glTextureSubImage3D(t.texture, level, 0, 0, z, w, h, depth, t.pixelformat, t.pixeltype, data);
        UploadBarrier();
        return true;
    }

    // Copies the top-left width by height pixels of the pixmap to one place in a level. The pixmap
    // may be wider than the region, which compressed data handles by repacking blocks and plain
    // data by a row length.
    void OpenGLDevice::UploadRegion(RenderTexture& t, const Pixmap& pixmap, int width, int height, int, int dx, int dy,
                                    int dz, int level)
    {
        UploadBarrier();
        // The destructor issues the closing barrier, so the early return for compressed data gets
        // it as well as the normal end.
        struct After
        {
            ~After() { UploadBarrier(); }
        } after;
        const std::uint8_t* data = pixmap.pixels->Data();
        std::vector<std::uint8_t> packed;
        if (t.compressed)
        {
            // Whole blocks only, and rows of the region's own width.
            const int bw = (width + 3) / 4, pw = (pixmap.size.x + 3) / 4, bh = (height + 3) / 4;
            const int bytes = FormatBytes(t.format);
            // For a region 6 pixels wide from a pixmap 16 wide, bw is 2 and pw is 4: each row of
            // blocks copies 2 and skips 2. Equal widths need no copy, as the pixmap's rows then
            // already follow each other as GL reads them.
            if (bw != pw)
            {
                packed.resize(static_cast<std::size_t>(bw) * bh * bytes);
                for (int row = 0; row < bh; ++row)
                    std::memcpy(packed.data() + static_cast<std::size_t>(row) * bw * bytes,
                                data + static_cast<std::size_t>(row) * pw * bytes, static_cast<std::size_t>(bw) * bytes);
                data = packed.data();
            }
            const GLsizei size = static_cast<GLsizei>(GetImageDataSize(width, height, 1, t.format));
            if (t.target == GL_TEXTURE_2D)
                glCompressedTextureSubImage2D(t.texture, level, dx, dy, width, height, t.internalformat, size, data);
            else
                glCompressedTextureSubImage3D(t.texture, level, dx, dy, dz, width, height, 1, t.internalformat, size, data);
            return;
        }
        if (const GLConversion c = ConversionOf(t.format); c != GLConversion::None)
        {
            // The rows the region spans, at the pixmap's own row length.
            const std::uint64_t rows = std::uint64_t(pixmap.size.x) * std::uint64_t(height) * std::uint64_t(FormatBytes(t.format));
            // The smaller of the two sizes keeps the conversion from reading past the pixmap's
            // buffer; the resize that follows fills the rest with zeros.
            packed = ConvertToGL(c, data, std::min<std::uint64_t>(rows, pixmap.pixels->GetSize()));
            // Never shorter than what GL reads, even from a pixmap whose buffer is.
            packed.resize(ConvertedSize(c, rows));
            data = packed.data();
        }
        // GL steps from row to row by the pixmap's width while taking only the region's pixels: a
        // region 10 wide from a pixmap 64 wide reads 10 and skips 54.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, pixmap.size.x);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (t.target == GL_TEXTURE_2D)
            glTextureSubImage2D(t.texture, level, dx, dy, width, height, t.pixelformat, t.pixeltype, data);
        else
            glTextureSubImage3D(t.texture, level, dx, dy, dz, width, height, 1, t.pixelformat, t.pixeltype, data);
        // The row length stays set in the context, so it is put back for transfers that expect
        // rows without gaps.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    // Makes a bindless handle on first use and keeps it with its sampler, one pair for each
    // combination of clamp mode, filter and rounded anisotropy. A result of 0 means that there is
    // none: the driver lacks the feature, the texture is invalid, or the driver refused.
    std::uint64_t OpenGLDevice::GetHandle(RenderTexture& t)
    {
        if (!caps.bindlesstextures) return 0;
        const float anisotropy = (t.flags & 32) ? 1.0f : manager->GetAnisotropicFilter();
        const iVec3 key(t.clampmode, t.filter, static_cast<int>(std::lround(anisotropy)));
        // Indexing adds an empty entry when the key is new. It is held by reference, so the
        // sampler and handle set below are stored in the map.
        auto& entry = t.handles[key];
        if (entry.handle) return entry.handle;
        if (!glIsTexture(t.texture))
        {
            manager->AddMessage("Invalid texture id in RenderTexture::GetHandle()");
            return 0;
        }
        // An earlier call may have made the sampler and then failed to get a handle; the sampler
        // is reused then.
        if (!entry.sampler)
        {
            glGenSamplers(1, &entry.sampler);
            NoteGLName(GLKind::Sampler, entry.sampler);
            const GLuint s = entry.sampler;
            if (t.flags & 32)
            {
                glSamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
                glSamplerParameteri(s, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
            }
            if (!t.samples)
                SetSampling(t, std::trunc(anisotropy), [s](GLenum p, GLint v) { glSamplerParameteri(s, p, v); },
                            [s](GLenum p, GLfloat v) { glSamplerParameterf(s, p, v); });
        }
        // Making a handle freezes the state of the texture and sampler it refers to. That is why
        // changed settings lead to a new sampler under a new key instead of altering the old one.
        const GLuint64 handle = glGetTextureSamplerHandleARB(t.texture, entry.sampler);
        if (!handle)
        {
            manager->AddMessage("Failed to make texture " + std::to_string(t.texture) + " bindless. (Format: " +
                                std::to_string(t.format) + ")");
            return 0;
        }
        // Residency is held per context, so the handle is made resident in the main one and in
        // every window's that can be made current. The context found on entry is noted first and
        // restored afterwards, since the caller may be in the middle of drawing to a window.
        void* current = Platform::CurrentGLContext();
        MakeMainCurrent();
        glMakeTextureHandleResidentARB(handle);
        for (auto& w : manager->contexts)
            if (auto c = w.lock(); c && MakeCurrent(*c)) glMakeTextureHandleResidentARB(handle);
        if (current != Platform::MainGLContext())
        {
            for (auto& w : manager->contexts)
                if (auto c = w.lock(); c && c->surfacecontext == current) MakeCurrent(*c);
        }
        else
            MakeMainCurrent();
        entry.handle = handle;
        return handle;
    }

    // Splits a read into runs of whole rows that each stay within the transfer limit. An empty
    // result is how callers learn that nothing can be read; it adds a message only when there were
    // rows to read.
    std::vector<ReadBand> OpenGLDevice::ReadBands(int rows, std::uint64_t rowbytes)
    {
        auto bands = SplitReadRows(rows, rowbytes, transferlimit);
        if (bands.empty() && rows > 0)
            manager->AddMessage("Error: A row of " + std::to_string(rowbytes) + " bytes is too large to read back");
        return bands;
    }

    // Reads one level, or one layer or face of it, into a new pixmap in the engine's format. Null
    // means that the pixmap could not be made or the rows could not be split into bands.
    std::shared_ptr<Pixmap> OpenGLDevice::ReadTexture(RenderTexture& t, int level, int face)
    {
        const int w = t.GetMipmapWidth(level), h = t.GetMipmapHeight(level);
        auto pixmap = CreatePixmap(w, h, t.format);
        if (!pixmap || !pixmap->pixels) return nullptr;
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        const std::uint64_t size = pixmap->pixels->GetSize();
        std::uint8_t* data = pixmap->pixels->Data();
        // A converted format is read in GL's layout and turned back.
        const GLConversion c = t.compressed ? GLConversion::None : ConversionOf(t.format);
        std::vector<std::uint8_t> transfer;
        std::uint64_t readsize = size;
        std::uint8_t* target = data;
        if (c != GLConversion::None)
        {
            // GL writes more bytes than the pixmap holds for these formats, so it needs a larger
            // buffer of its own: 5-byte pixels arrive as 8.
            transfer.resize(ConvertedSize(c, size));
            readsize = transfer.size();
            target = transfer.data();
        }
        const bool whole = t.target == GL_TEXTURE_2D;
        // Compressed images go by rows of blocks, each of them 4 pixel rows.
        const int unit = t.compressed ? 4 : 1;
        // A compressed level 10 pixels high has (10 + 3) / 4 = 3 rows of blocks, an uncompressed
        // one 10 rows of pixels.
        const int rows = (h + unit - 1) / unit;
        const auto bands = ReadBands(rows, rows > 0 ? readsize / std::uint64_t(rows) : 0);
        if (bands.empty()) return nullptr;
        // When everything fits into one call a 2D level is read whole; the other targets need the
        // sub-image form to pick out the requested layer.
        if (bands.size() == 1)
        {
            const GLsizei n = static_cast<GLsizei>(readsize);
            if (t.compressed)
            {
                if (whole)
                    glGetCompressedTextureImage(t.texture, level, n, target);
                else
                    glGetCompressedTextureSubImage(t.texture, level, 0, 0, face, (w + 3) / 4 * 4, rows * 4, 1, n, target);
            }
            else if (whole)
                glGetTextureImage(t.texture, level, t.pixelformat, t.pixeltype, n, target);
            else
                glGetTextureSubImage(t.texture, level, 0, 0, face, w, h, 1, t.pixelformat, t.pixeltype, n, target);
        }
        else
        {
            const int z = whole ? 0 : face;
            // Each band lands at its own offset, so the parts join without gaps. For compressed
            // data a band counts block rows while GL wants pixels: first 2 and count 3 mean pixel
            // rows 8 to 19.
            for (const auto& band : bands)
            {
                const GLsizei n = static_cast<GLsizei>(band.bytes);
                if (t.compressed)
                    glGetCompressedTextureSubImage(t.texture, level, 0, band.first * 4, z, (w + 3) / 4 * 4, band.count * 4, 1,
                                                   n, target + band.offset);
                else
                    glGetTextureSubImage(t.texture, level, 0, band.first, z, w, band.count, 1, t.pixelformat, t.pixeltype, n,
                                         target + band.offset);
            }
        }
        // Given the pixmap's size and not the larger transfer size, as ConvertFromGL counts the
        // engine's bytes.
        if (c != GLConversion::None) ConvertFromGL(c, transfer.data(), data, size);
        return pixmap;
    }

    void OpenGLDevice::CopyTexture(RenderTexture& s, RenderTexture& d, int sx, int sy, int sz, int width, int height,
                                   int depth, int dx, int dy, int dz, int srclevel, int dstlevel)
    {
        // Copies the raw texels without converting or filtering, so GL demands compatible formats
        // on both sides.
        glCopyImageSubData(s.texture, s.target, srclevel, sx, sy, sz, d.texture, d.target, dstlevel, dx, dy, dz, width,
                           height, depth);
        if (shadowpools) shadowpools->WrittenWhole(d, dz, depth);
    }

    void OpenGLDevice::ClearTexture(RenderTexture& t)
    {
        // GL cannot clear compressed textures with this call, so they keep their contents.
        if (!t.texture || t.compressed) return;
        const float depth = 1.0f;
        // The layout matches the type passed with it: a 32-bit float depth, then a word whose
        // lowest 8 bits are the stencil.
        const struct
        {
            float depth;
            std::uint32_t stencil;
        } depthstencil{1.0f, 0};
        // Null makes GL fill with zeros, which is what colour formats get; depth is cleared to 1,
        // the far end of its range.
        const void* value = nullptr;
        GLenum format = t.pixelformat, type = t.pixeltype;
        if (t.pixelformat == GL_DEPTH_COMPONENT)
        {
            // The type describes the clear value, not the storage, so one float serves 16-bit
            // depth as well.
            type = GL_FLOAT;
            value = &depth;
        }
        else if (t.pixelformat == GL_DEPTH_STENCIL)
        {
            type = GL_FLOAT_32_UNSIGNED_INT_24_8_REV;
            value = &depthstencil;
        }
        const int levels = t.samples > 0 ? 1 : std::max(1, t.mipcount);
        for (int level = 0; level < levels; ++level) glClearTexImage(t.texture, level, format, type, value);
    }

    // Only queues the names under the lock; DeleteQueuedObjects does the GL work. The texture then
    // forgets them, so a second call queues nothing.
    void OpenGLDevice::ReleaseTexture(RenderTexture& t)
    {
        std::lock_guard guard(manager->deletionlock);
        if (t.texture) manager->releasetextures.push_back(t.texture);
        for (auto& [key, sampling] : t.handles)
        {
            if (sampling.handle) manager->releasehandles.push_back(sampling.handle);
            if (sampling.sampler) manager->releasesamplers.push_back(sampling.sampler);
        }
        t.handles.clear();
        t.texture = 0;
    }

    // Builds a framebuffer from the buffer's attachments in the current context, the only one
    // where the name is valid. It returns 0 when the driver finds it incomplete, and DrawFrame,
    // Blit and ReadBuffer test for that.
    std::uint32_t OpenGLDevice::MakeFramebuffer(RenderBuffer& b)
    {
        GLuint fb = 0;
        glCreateFramebuffers(1, &fb);
        NoteGLName(GLKind::Framebuffer, fb);
        auto attach = [fb](GLenum point, const std::shared_ptr<RenderTexture>& t, int layer, int level) {
            if (!t || !t->texture)
            {
                glNamedFramebufferTexture(fb, point, 0, 0);
                return;
            }
            if (t->type == 1)
                glNamedFramebufferTexture(fb, point, t->texture, level);
            else if (t->type != 2 || point == GL_DEPTH_ATTACHMENT)
                glNamedFramebufferTextureLayer(fb, point, t->texture, level, layer);
        };
        for (int i = 0; i < 8; ++i) attach(GL_COLOR_ATTACHMENT0 + i, b.colorattachments[i], b.colorlayers[i], b.colorlevels[i]);
        attach(GL_DEPTH_ATTACHMENT, b.depthattachment, b.depthlayer, b.depthlevel);
        const int count = b.CountColorAttachments();
        GLenum draw[8];
        for (int i = 0; i < count; ++i) draw[i] = GL_COLOR_ATTACHMENT0 + i;
        // A framebuffer without colour attachments is told to draw no colour, so it can serve for
        // depth alone.
        if (count)
            glNamedFramebufferDrawBuffers(fb, count, draw);
        else
            glNamedFramebufferDrawBuffer(fb, GL_NONE);
        if (glCheckNamedFramebufferStatus(fb, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            glDeleteFramebuffers(1, &fb);
            return 0;
        }
        return fb;
    }

    std::shared_ptr<Pixmap> OpenGLDevice::ReadBuffer(RenderBuffer& b, int index)
    {
        auto& t = b.colorattachments[index];
        if (!glIsTexture(t->texture))
        {
            manager->AddMessage("Error: Texture " + std::to_string(t->texture) + " is invalid");
            return nullptr;
        }
        const int level = b.colorlevels[index];
        const int w = t->GetMipmapWidth(level), h = t->GetMipmapHeight(level);
        auto pixmap = CreatePixmap(w, h, t->format);
        if (!pixmap || !pixmap->pixels) return nullptr;
        const GLuint fb = b.GetFramebuffer();
        if (!fb)
        {
            manager->AddMessage("Error: Texture buffer attachments in format " + std::to_string(t->format) +
                                " do not make a complete framebuffer: nothing is captured");
            return nullptr;
        }
        // The attachment is chosen by name, but glReadnPixels reads from whatever is bound for
        // reading, so the framebuffer has to be bound too.
        glNamedFramebufferReadBuffer(fb, GL_COLOR_ATTACHMENT0 + index);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        const GLConversion c = ConversionOf(t->format);
        std::vector<std::uint8_t> transfer;
        std::uint8_t* target = pixmap->pixels->Data();
        std::uint64_t readsize = pixmap->pixels->GetSize();
        // A converted format is read in GL's layout and turned back.
        if (c != GLConversion::None)
        {
            transfer.resize(ConvertedSize(c, readsize));
            readsize = transfer.size();
            target = transfer.data();
        }
        const auto bands = ReadBands(h, h > 0 ? readsize / std::uint64_t(h) : 0);
        for (const auto& band : bands)
            glReadnPixels(0, band.first, w, band.count, t->pixelformat, t->pixeltype, static_cast<GLsizei>(band.bytes),
                          target + band.offset);
        // Converted once after all bands are in, since the pixmap's bytes come from the complete
        // transfer buffer.
        if (c != GLConversion::None && !bands.empty())
            ConvertFromGL(c, transfer.data(), pixmap->pixels->Data(), pixmap->pixels->GetSize());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return bands.empty() ? nullptr : pixmap;
    }

    void OpenGLDevice::Blit(RenderBuffer& s, RenderBuffer& d, int sx, int sy, int sw, int sh, int dx, int dy, int dw,
                            int dh, bool color, bool depth)
    {
        // A window has no framebuffer object of its own: it is drawn to as framebuffer 0 of its
        // context, which must be current first.
        auto* context = dynamic_cast<RenderContext*>(&d);
        if (context && !MakeCurrent(*context)) return;
        const GLuint source = s.GetFramebuffer();
        const GLuint destination = context ? 0 : d.GetFramebuffer();
        if (source && (destination || context))
        {
            GLbitfield mask = (color ? GL_COLOR_BUFFER_BIT : 0) | (depth ? GL_DEPTH_BUFFER_BIT : 0);
            // Depth is never filtered: a depth blit between sizes is nearest.
            const GLenum filter = (sw == dw && sh == dh) || depth ? GL_NEAREST : GL_LINEAR;
            if (context)
            {
                // Pixmap rows run top-down, a window's bottom-up.
                glNamedFramebufferReadBuffer(source, GL_COLOR_ATTACHMENT0);
                // The destination's y values are swapped to turn the image over: with dy 0 and dh
                // 100, source row 0 goes to y 100, the window's top edge.
                glBlitNamedFramebuffer(source, 0, sx, sy, sx + sw, sy + sh, dx, dy + dh, dx + dw, dy, mask, filter);
            }
            else
                glBlitNamedFramebuffer(source, destination, sx, sy, sx + sw, sy + sh, dx, dy, dx + dw, dy + dh, mask, filter);
        }
        if (context) MakeMainCurrent();
    }

    bool OpenGLDevice::CreateContext(RenderContext& c, std::string& error)
    {
        // A second call for the same window changes nothing.
        if (c.surface) return true;
        c.surface = Platform::CreateWindowGLSurface(c.window->GetHandle(), c.samplecount, error);
        if (!c.surface) return false;
        c.surfacecontext = c.surface->Context();
        // The surface may offer another sample count than the one asked for, so the real one is
        // stored.
        c.samplecount = c.surface->Samples();
        if (!c.surface->MakeCurrent())
        {
            error = "eglMakeCurrent failed";
            // A surface that cannot be made current is dropped again, so the later tests for a
            // surface treat the window as having none.
            c.surface.reset();
            c.surfacecontext = nullptr;
            MakeMainCurrent();
            return false;
        }
        SetUpContext();
        // Vertex arrays are not shared: each context draws with its own.
        glCreateVertexArrays(1, &c.vertexarray);
        NoteGLName(GLKind::VertexArray, c.vertexarray);
        glBindVertexArray(c.vertexarray);
        MakeMainCurrent();
        return true;
    }

    // False when the window has no surface or the switch fails; on true, GL calls go to this
    // window's context until the next switch.
    bool OpenGLDevice::MakeCurrent(RenderContext& c)
    {
        if (!c.surface) return false;
        if (Platform::CurrentGLContext() == c.surfacecontext) return true;
        return c.surface->MakeCurrent();
    }

    // Draws one frame into a window or an offscreen buffer. True also covers frames with nothing
    // to draw, such as a window without a surface or an incomplete buffer; false comes only from
    // the list's own drawing.
    bool OpenGLDevice::DrawFrame(RenderingThreadManager& m, RenderBuffer& target, VisibilityListLink* link)
    {
        auto* c = dynamic_cast<RenderContext*>(&target);
        if (c && !c->surface) return true;
        int w = target.size.x, h = target.size.y;
        // The surface's size replaces the stored one, which may lag behind a window being resized.
        if (c) c->surface->Size(w, h);
        const GLuint framebuffer = c ? 0 : target.GetFramebuffer();
        // An incomplete buffer draws nothing.
        if (!c && !framebuffer) return true;
        // Each context's own vertex array takes the shared buffers' layout.
        if (sharedbuffers) sharedbuffers->Bind(c ? c->vertexarray : vertexarray);
        // A null link fails the cast as well, so a frame without a list goes on to the plain clear
        // below.
        if (auto* list = dynamic_cast<Culling::VisibilityList*>(link))
        {
            FrameTarget frame;
            frame.buffer = &target;
            frame.context = c;
            frame.framebuffer = framebuffer;
            frame.size = iVec2(w, h);
            const bool drawn = Render::DrawFrame(frame, *list, m);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return drawn;
        }
        if (!c) return true;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, w, h);
        glClearColor(c->clearcolor[0], c->clearcolor[1], c->clearcolor[2], c->clearcolor[3]);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // A window without a list shows the picture of its source buffer, stretched to fit. The
        // comparison keeps a window from being copied onto itself.
        if (c->source && c->source.get() != c && c->source->CountColorAttachments() > 0)
            Blit(*c->source, *c, 0, 0, c->source->size.x, c->source->size.y, 0, 0, w, h, true, false);
        // Blit leaves the main context current, but the caller still needs this window's.
        MakeCurrent(*c);
        return true;
    }

    bool OpenGLDevice::Present(RenderContext& c, bool vsync)
    {
        const int interval = vsync ? 1 : 0;
        // The interval is sent to the surface only when it differs from the last one set.
        if (interval != c.swapinterval)
        {
            c.surface->SetSwapInterval(interval);
            c.swapinterval = interval;
        }
        if (!c.surface->SwapBuffers())
        {
            manager->AddMessage("Error: Failed to present the window's frame");
            return false;
        }
        return true;
    }

    // Reads the window's back buffer into a new RGBA pixmap with the top row first. It has to run
    // before Present, as the back buffer's contents are undefined after the swap.
    std::shared_ptr<Pixmap> OpenGLDevice::ReadContext(RenderContext& c)
    {
        if (!MakeCurrent(c)) return nullptr;
        int w = c.size.x, h = c.size.y;
        c.surface->Size(w, h);
        // A pixmap of at least one pixel each way is made even for a window with no area; with a
        // height of 0 no bands result and null is returned.
        auto pixmap = CreatePixmap(std::max(1, w), std::max(1, h), TEXTURE_RGBA);
        if (!pixmap || !pixmap->pixels) return nullptr;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        std::uint8_t* data = pixmap->pixels->Data();
        const auto bands = ReadBands(h, h > 0 ? pixmap->pixels->GetSize() / std::uint64_t(h) : 0);
        if (bands.empty()) return nullptr;
        for (const auto& band : bands)
            glReadnPixels(0, band.first, w, band.count, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(band.bytes),
                          data + band.offset);
        // Top row first.
        const std::size_t stride = static_cast<std::size_t>(w) * 4;
        std::vector<std::uint8_t> row(stride);
        // Rows are swapped in pairs from the outside in, so half the height is enough: with 5
        // rows, 0 changes with 4 and 1 with 3, and row 2 stays in the middle.
        for (int y = 0; y < h / 2; ++y)
        {
            std::uint8_t* a = data + static_cast<std::size_t>(y) * stride;
            std::uint8_t* b = data + static_cast<std::size_t>(h - 1 - y) * stride;
            std::memcpy(row.data(), a, stride);
            std::memcpy(a, b, stride);
            std::memcpy(b, row.data(), stride);
        }
        return pixmap;
    }

    void OpenGLDevice::DestroyContext(RenderContext& c)
    {
        // The vertex array goes with its context.
        c.vertexarray = 0;
        // Dropping the surface may leave no context current, so the main one is made current for
        // the GL calls that follow.
        c.surface.reset();
        c.surfacecontext = nullptr;
        MakeMainCurrent();
    }
}
