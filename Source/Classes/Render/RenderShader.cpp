/*
 * Manages one shader program on the rendering thread: its stage modules, linking on demand,
 * uniform writes and the hand-over of the program for deletion. SetModule marks the program
 * unlinked, and the next by-location uniform write links it. A single-value write checks the
 * location and type, compares the value with the one cached in the uniform's record, and goes to
 * the device only when they differ. A failed link is remembered until SetModule changes a stage,
 * so it is not tried again on each write.
 */
#include "Render/RenderShader.h"

#include <cmath>
#include <cstring>

#include "Math/Mat3.h"
#include "Math/Mat4.h"
#include "Math/Vec2.h"
#include "Math/Vec3.h"
#include "Math/Vec4.h"
#include "Math/iVec2.h"
#include "Math/iVec4.h"
#include "Render/Device.h"
#include "Render/Record.h"
#include "Render/RenderShaderModule.h"
#include "Render/RenderTexture.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    namespace UniformType
    {
        // The int form of SetUniform sends these types one signed integer, as it does for a plain
        // Int uniform. A sampler type missing from this list is refused there.
        bool IsIntegerSampler(std::uint32_t t)
        {
            switch (t)
            {
            case Sampler1D: case Sampler2D: case Sampler3D: case SamplerCube: case Sampler2DShadow:
            case SamplerBuffer: case SamplerCubeShadow: case IntSampler2D: case IntSampler2DRect:
            case IntSamplerBuffer: case UnsignedIntSampler2D: case UnsignedIntSampler2DRect:
            case UnsignedIntSamplerBuffer: case Sampler2DMultisample:
                return true;
            default: return false;
            }
        }

        // The types to which the texture form of SetUniform sends a 64-bit handle. The two sampler
        // lists overlap but differ: Sampler2DShadow takes an integer but no handle, Sampler2DArray
        // a handle but no integer.
        bool IsTextureSampler(std::uint32_t t)
        {
            switch (t)
            {
            case Sampler1D: case Sampler2D: case Sampler3D: case SamplerCube: case Sampler1DArray:
            case Sampler2DArray: case SamplerCubeMapArray: case Sampler2DMultisample:
                return true;
            default: return false;
            }
        }

        int ByteSize(std::uint32_t t)
        {
            switch (t)
            {
            case Int: case UnsignedInt: case Float: return 4;
            case FloatVec2: case IntVec2: case UnsignedIntVec2: case Double: return 8;
            case FloatVec3: case IntVec3: case UnsignedIntVec3: return 12;
            case FloatVec4: case IntVec4: case UnsignedIntVec4: case FloatMat2: case DoubleVec2: return 16;
            case DoubleVec3: return 24;
            case DoubleVec4: case DoubleMat2: return 32;
            // Counted as three rows of four floats, 3 × 16 bytes, not as the 36 bytes of nine
            // packed floats. FloatMat2 above is counted packed, 4 × 4 = 16.
            case FloatMat3: return 48;
            case FloatMat4: return 64;
            // Samplers and other types not listed have no size here, so a caller must be ready for
            // 0.
            default: return 0;
            }
        }
    }

    // The floats start as a 4×4 identity matrix. The comparisons test hasvalue first, so these
    // starting numbers count as a cached value only once it is set.
    ShaderUniform::ShaderUniform() : floats{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

    namespace
    {
        Device* Backend() { return RenderingThreadManager::ActiveDevice(); }

        // Compares bytes, not numbers: 0.0 and -0.0 differ and cause another send, while a NaN
        // with the same bits counts as unchanged. Only the first N floats of the record take part.
        template <std::size_t N> bool SameFloats(const ShaderUniform& r, const float (&v)[N])
        {
            return r.hasvalue && std::memcmp(r.floats.data(), v, sizeof v) == 0;
        }
        template <std::size_t N> bool SameInts(const ShaderUniform& r, const std::int32_t (&v)[N])
        {
            return r.hasvalue && std::memcmp(r.ints.data(), v, sizeof v) == 0;
        }
        // Replaces the first N floats and leaves the rest. Setting hasvalue is what lets the next
        // equal write be skipped.
        template <std::size_t N> void KeepFloats(ShaderUniform& r, const float (&v)[N])
        {
            std::memcpy(r.floats.data(), v, sizeof v);
            r.hasvalue = true;
        }
        template <std::size_t N> void KeepInts(ShaderUniform& r, const std::int32_t (&v)[N])
        {
            std::memcpy(r.ints.data(), v, sizeof v);
            r.hasvalue = true;
        }
        // Lays the matrix out row after row: the z of row 2 lands at 2 × 4 + 2 = 10.
        void Flatten(const Mat4& m, float (&out)[16])
        {
            for (int r = 0; r < 4; ++r)
            {
                out[r * 4] = m[r].x;
                out[r * 4 + 1] = m[r].y;
                out[r * 4 + 2] = m[r].z;
                out[r * 4 + 3] = m[r].w;
            }
        }
    }

    RenderShader::RenderShader() = default;

    RenderShader::~RenderShader()
    {
        // GL calls need a current context, which the thread that drops the last reference may not
        // have. The program is therefore only queued, under the lock that guards the list.
        if (!program) return;
        if (auto* m = RenderingThreadManager::Instance())
        {
            std::lock_guard guard(m->deletionlock);
            m->releaseprograms.push_back(program);
        }
    }

    void RenderShader::SetModule(std::shared_ptr<RenderShaderModule> module, int stage)
    {
        Detail::Record(this, "RenderShader::SetModule", module, stage);
        // Setting the module a stage already has returns before `linked` is touched, so repeating
        // a setup costs no new link.
        if (stage < 0 || stage >= StageCount || modules[stage] == module) return;
        const bool waslinked = linked;
        // The old value is kept because the choice between reusing and replacing the program below
        // depends on it. Clearing linkfailed gives the new set of modules a fresh attempt.
        linked = false;
        linkfailed = false;
        // Without a device the module is still stored, but no program is made, and Link returns
        // false as long as `program` is 0.
        if (auto* d = Backend())
        {
            // A program that may have drawn is never linked again in place: another context may
            // still draw with it (Device::ReplaceProgram).
            if (!program)
                program = d->CreateProgram();
            else if (waslinked)
                program = d->ReplaceProgram(program);
            // Runs before the stage is overwritten, so the device still finds the previous modules
            // in this shader.
            d->DetachShaders(*this);
        }
        modules[stage] = std::move(module);
        // A null module just empties the stage; there is nothing to register with.
        if (modules[stage])
        {
            if (auto self = std::dynamic_pointer_cast<RenderShader>(SharedFromThis())) modules[stage]->AddUser(self);
        }
    }

    void RenderShader::Clear()
    {
        if (program)
            if (auto* m = RenderingThreadManager::Instance())
            {
                std::lock_guard guard(m->deletionlock);
                m->releaseprograms.push_back(program);
            }
        // Zeroed once queued, so that the destructor does not queue the same program again. GL may
        // reuse a deleted name, and a second deletion could then hit another program.
        program = 0;
        workgroupsize = iVec3(0, 0, 0);
        uniforms.clear();
        linked = false;
        for (auto& m : modules) m.reset();
    }

    // Returns whether the program can be used, linking it first if needed. The setters call it on
    // each write, so the first write after SetModule pays for the link and later ones only for the
    // tests at the top.
    bool RenderShader::Link()
    {
        // A program needs a module at stage 0 or stage 5; other stages alone are not enough.
        if (linkfailed || !program || (!modules[0] && !modules[5])) return false;
        if (linked) return true;
        auto* d = Backend();
        // Leaves before linkfailed is set, so a link asked for while there is no device can be
        // tried again later.
        if (!d) return false;
        // Set before the attempt and cleared only on full success. Both failure returns below thus
        // leave it set, which keeps a broken program from being linked again, and its error from
        // being repeated, on each uniform write.
        linkfailed = true;
        if (!d->LinkProgram(*this)) return false;
        // GetUniformBlockSize does not call Link, so it can be used while `linked` is still false.
        // A size below 1 is taken as a program without the block and passes; any other size must
        // match the engine's structure exactly.
        const int size = GetUniformBlockSize("MaterialBlock", 0);
        if (size >= 1 && size != MaterialBlockSize)
        {
            if (auto* m = RenderingThreadManager::Instance())
                m->AddMessage("Error: Material data structure in shader (" + std::to_string(size) +
                              ") does not match engine structure size (" + std::to_string(MaterialBlockSize) + ")");
            return false;
        }
        linked = true;
        linkfailed = false;
        return true;
    }

    int RenderShader::GetUniformLocation(const std::string& name) const
    {
        // A plain lookup that does not link; a name not in the table gives -1.
        auto it = locations.find(name);
        return it == locations.end() ? -1 : it->second;
    }

    int RenderShader::GetUniformBlockSize(const std::string& name, int n)
    {
        // No device gives -1 as well, which Link treats like a program without the block.
        if (n < 0) return -1;
        auto* d = Backend();
        return d ? d->UniformBlockSize(*this, name) : -1;
    }

    // The gate of the typed setters. It gives the record only if the program links, the location
    // lies within `uniforms`, the uniform is not an array and its type is one of `types`. Null
    // means the write is dropped without a message, reaching neither the device nor the cache. The
    // pointer leads into `uniforms`, so it must not be kept past Clear.
    ShaderUniform* RenderShader::Writable(int location, std::initializer_list<std::uint32_t> types)
    {
        if (!Link() || location < 0 || location >= int(uniforms.size())) return nullptr;
        ShaderUniform& r = uniforms[std::size_t(location)];
        // Arrays are written through SetUniformArray, which does not use the cached value.
        if (r.arraysize != 1) return nullptr;
        for (auto t : types)
            if (r.type == t) return &r;
        return nullptr;
    }

    void RenderShader::Send(ShaderUniform& record, UniformCall call, const void* values, int count)
    {
        // The caller's location is an index into `uniforms`; the device is given the location
        // stored in the record.
        if (auto* d = Backend()) d->SendUniform(*this, record.location, call, values, count);
    }

    // Unsigned vectors: only to a uniform of exactly that type.
    void RenderShader::SetUniform(int location, const std::array<std::uint32_t, 4>& value)
    {
        auto* r = Writable(location, {UniformType::UnsignedIntVec4});
        if (!r) return;
        // The cache holds signed words, so the bits are kept under a signed type: 4294967295 is
        // cached as -1 and matches again only for the same input. The device is sent the unsigned
        // originals.
        const std::int32_t v[4] = {std::int32_t(value[0]), std::int32_t(value[1]), std::int32_t(value[2]), std::int32_t(value[3])};
        if (SameInts(*r, v)) return;
        Send(*r, UniformCall::UnsignedInt4, value.data());
        KeepInts(*r, v);
    }
    void RenderShader::SetUniform(int location, const std::array<std::uint32_t, 3>& value)
    {
        auto* r = Writable(location, {UniformType::UnsignedIntVec3});
        if (!r) return;
        const std::int32_t v[3] = {std::int32_t(value[0]), std::int32_t(value[1]), std::int32_t(value[2])};
        if (SameInts(*r, v)) return;
        Send(*r, UniformCall::UnsignedInt3, value.data());
        KeepInts(*r, v);
    }
    void RenderShader::SetUniform(int location, const std::array<std::uint32_t, 2>& value)
    {
        auto* r = Writable(location, {UniformType::UnsignedIntVec2});
        if (!r) return;
        const std::int32_t v[2] = {std::int32_t(value[0]), std::int32_t(value[1])};
        if (SameInts(*r, v)) return;
        Send(*r, UniformCall::UnsignedInt2, value.data());
        KeepInts(*r, v);
    }

    void RenderShader::SetUniform(int location, const Mat4& value)
    {
        auto* r = Writable(location, {UniformType::FloatMat4});
        if (!r) return;
        float v[16];
        Flatten(value, v);
        // Rebuilds a Mat4 from the cache and compares with its operator==, not byte by byte like
        // the other forms, so that operator decides which matrices count as unchanged.
        if (r->hasvalue && Mat4(Vec4(r->floats[0], r->floats[1], r->floats[2], r->floats[3]),
                                Vec4(r->floats[4], r->floats[5], r->floats[6], r->floats[7]),
                                Vec4(r->floats[8], r->floats[9], r->floats[10], r->floats[11]),
                                Vec4(r->floats[12], r->floats[13], r->floats[14], r->floats[15])) == value)
            return;
        Send(*r, UniformCall::Matrix4, v);
        KeepFloats(*r, v);
    }

    void RenderShader::SetUniform(int location, const Mat3& value)
    {
        auto* r = Writable(location, {UniformType::FloatMat3});
        if (!r) return;
        // Cached as a Mat4 with the rows padded by 0 and a last row (0, 0, 0, 1).
        const float cached[16] = {value.i.x, value.i.y, value.i.z, 0, value.j.x, value.j.y, value.j.z, 0,
                                  value.k.x, value.k.y, value.k.z, 0, 0, 0, 0, 1};
        if (SameFloats(*r, cached)) return;
        // The device gets the nine floats packed, while the padded form serves only the
        // comparison. The two layouts are not interchangeable: j.x is cached[4] but v[3].
        const float v[9] = {value.i.x, value.i.y, value.i.z, value.j.x, value.j.y, value.j.z, value.k.x, value.k.y, value.k.z};
        Send(*r, UniformCall::Matrix3, v);
        KeepFloats(*r, cached);
    }

    void RenderShader::SetUniform(int location, const Vec4& value)
    {
        auto* r = Writable(location, {UniformType::FloatVec4});
        if (!r) return;
        const float v[4] = {value.x, value.y, value.z, value.w};
        if (SameFloats(*r, v)) return;
        Send(*r, UniformCall::Float4, v);
        KeepFloats(*r, v);
    }
    void RenderShader::SetUniform(int location, const Vec3& value)
    {
        auto* r = Writable(location, {UniformType::FloatVec3});
        if (!r) return;
        // Three floats are compared and cached; the fourth in the record plays no part for this
        // type.
        const float v[3] = {value.x, value.y, value.z};
        if (SameFloats(*r, v)) return;
        Send(*r, UniformCall::Float3, v);
        KeepFloats(*r, v);
    }
    void RenderShader::SetUniform(int location, const Vec2& value)
    {
        auto* r = Writable(location, {UniformType::FloatVec2});
        if (!r) return;
        const float v[2] = {value.x, value.y};
        if (SameFloats(*r, v)) return;
        Send(*r, UniformCall::Float2, v);
        KeepFloats(*r, v);
    }

    void RenderShader::SetUniform(int location, float value)
    {
        // Plain integer uniforms take a float too, but samplers are not listed, so a sampler's
        // integer has to come through the int form.
        auto* r = Writable(location, {UniformType::Float, UniformType::Int, UniformType::UnsignedInt});
        if (!r) return;
        const float v[1] = {value};
        // The comparison and the cache use the value before rounding. On an Int uniform 2.1
        // followed by 2.2 is therefore sent twice, as 2 both times.
        if (SameFloats(*r, v)) return;
        if (r->type == UniformType::Float)
            Send(*r, UniformCall::Float1, v);
        else
        {
            // Integer uniforms get the rounded value; unsigned ones 0 for a negative result.
            const double rounded = std::isfinite(value) ? std::round(double(value)) : 0.0;
            // Clamped before the cast, since converting an out-of-range double to an integer is
            // undefined. The limits are doubles because a float cannot hold 2147483647 exactly.
            // Example: 3e9 becomes 2147483647 for Int and stays 3000000000 for UnsignedInt; -2.5
            // rounds to -3, which Int receives and UnsignedInt turns into 0. NaN and the
            // infinities already became 0 above.
            const double lo = r->type == UniformType::Int ? -2147483648.0 : 0.0;
            const double hi = r->type == UniformType::Int ? 2147483647.0 : 4294967295.0;
            const double c = rounded < lo ? lo : rounded > hi ? hi : rounded;
            if (r->type == UniformType::Int)
            {
                const std::int32_t i = std::int32_t(c);
                Send(*r, UniformCall::Int1, &i);
            }
            else
            {
                const std::uint32_t u = std::uint32_t(c);
                Send(*r, UniformCall::UnsignedInt1, &u);
            }
        }
        KeepFloats(*r, v);
    }

    void RenderShader::SetUniform(int location, const iVec4& value)
    {
        // A FloatVec4 uniform takes the integers as floats through the Vec4 form, which also does
        // the caching; the Writable call below would refuse it. Link comes first so that the table
        // is read for a linked program.
        if (Link() && location >= 0 && location < int(uniforms.size()) &&
            uniforms[std::size_t(location)].type == UniformType::FloatVec4)
            return SetUniform(location, Vec4(float(value.x), float(value.y), float(value.z), float(value.w)));
        auto* r = Writable(location, {UniformType::IntVec4});
        if (!r) return;
        const std::int32_t v[4] = {value.x, value.y, value.z, value.w};
        if (SameInts(*r, v)) return;
        Send(*r, UniformCall::Int4, v);
        KeepInts(*r, v);
    }
    void RenderShader::SetUniform(int location, const iVec3& value)
    {
        // Unlike the iVec4 form there is no conversion: a float vector uniform refuses these
        // integers.
        auto* r = Writable(location, {UniformType::IntVec3});
        if (!r) return;
        const std::int32_t v[3] = {value.x, value.y, value.z};
        if (SameInts(*r, v)) return;
        Send(*r, UniformCall::Int3, v);
        KeepInts(*r, v);
    }
    void RenderShader::SetUniform(int location, const iVec2& value)
    {
        auto* r = Writable(location, {UniformType::IntVec2});
        if (!r) return;
        const std::int32_t v[2] = {value.x, value.y};
        if (SameInts(*r, v)) return;
        Send(*r, UniformCall::Int2, v);
        KeepInts(*r, v);
    }

    void RenderShader::SetUniform(int location, int value)
    {
        // Makes Writable's checks itself, because the accepted types include the whole
        // IsIntegerSampler list.
        if (!Link() || location < 0 || location >= int(uniforms.size())) return;
        ShaderUniform& r = uniforms[std::size_t(location)];
        // The record must also carry the location it was looked up by, a test the other forms do
        // not make.
        if (r.arraysize != 1 || r.location != location) return;
        const bool integer = r.type == UniformType::Int || UniformType::IsIntegerSampler(r.type);
        if (!integer && r.type != UniformType::UnsignedInt && r.type != UniformType::Float) return;
        const std::int32_t v[1] = {value};
        if (SameInts(r, v)) return;
        if (integer)
            Send(r, UniformCall::Int1, &value);
        else if (r.type == UniformType::UnsignedInt)
        {
            // A negative value wraps: -1 arrives as 4294967295, whereas the float form turns
            // negative values into 0.
            const std::uint32_t u = std::uint32_t(value);
            Send(r, UniformCall::UnsignedInt1, &u);
        }
        else
        {
            const float f = float(value);
            Send(r, UniformCall::Float1, &f);
        }
        // Whatever form was sent, the cache keeps the integer that was passed in, which is what
        // the comparison above looks at.
        KeepInts(r, v);
    }

    void RenderShader::SetUniform(int location, unsigned value)
    {
        auto* r = Writable(location, {UniformType::Int, UniformType::UnsignedInt, UniformType::Float});
        if (!r) return;
        // The same bits under a signed type, used for the cache and for Int uniforms: 4294967295
        // reaches an Int uniform as -1.
        const std::int32_t v[1] = {std::int32_t(value)};
        if (SameInts(*r, v)) return;
        if (r->type == UniformType::Int)
            Send(*r, UniformCall::Int1, v);
        else if (r->type == UniformType::UnsignedInt)
            Send(*r, UniformCall::UnsignedInt1, &value);
        else
        {
            // Converted from the unsigned value, not from v, which would make 3000000000 negative.
            const float f = float(value);
            Send(*r, UniformCall::Float1, &f);
        }
        KeepInts(*r, v);
    }

    void RenderShader::SetUniform(int location, std::shared_ptr<RenderTexture> texture)
    {
        if (!Link() || location < 0 || location >= int(uniforms.size())) return;
        ShaderUniform& r = uniforms[std::size_t(location)];
        if (r.arraysize != 1) return;
        const bool sampler = UniformType::IsTextureSampler(r.type);
        // An UnsignedIntVec2 can carry the 64-bit handle as two words, for shaders that build the
        // sampler themselves.
        if (!sampler && r.type != UniformType::UnsignedIntVec2) return;
        // Compares the texture object, not its handle, so an unchanged texture costs no GetHandle
        // call.
        if (r.hasvalue && r.object == texture) return;
        const std::uint64_t handle = texture ? texture->GetHandle() : 0;
        if (sampler)
            Send(r, UniformCall::Handle, &handle);
        else
        {
            // Low word first: the handle 0x0000000500000002 is sent as {2, 5}.
            const std::uint32_t words[2] = {std::uint32_t(handle), std::uint32_t(handle >> 32)};
            Send(r, UniformCall::UnsignedInt2, words);
        }
        r.hasvalue = true;
        // The record shares ownership, so the texture outlives other owners while the uniform
        // refers to its handle. A texture whose handle is 0 is not kept: setting it again passes
        // the comparison above and asks for the handle once more.
        r.object = handle ? std::shared_ptr<Object>(std::move(texture)) : nullptr;
    }

    void RenderShader::SetUniformArray(int location, const float* data, int components, int count)
    {
        if (!data || count < 1 || !Link() || location < 0 || location >= int(uniforms.size())) return;
        const ShaderUniform& r = uniforms[std::size_t(location)];
        static constexpr std::uint32_t types[4] = {UniformType::Float, UniformType::FloatVec2, UniformType::FloatVec3,
                                                   UniformType::FloatVec4};
        static constexpr UniformCall calls[4] = {UniformCall::Float1, UniformCall::Float2, UniformCall::Float3,
                                                 UniformCall::Float4};
        // The range test must come first, as it guards the table index: 3 components select entry
        // 2, FloatVec3 with Float3. The type must match exactly; nothing is converted.
        if (components < 1 || components > 4 || r.type != types[components - 1]) return;
        // Never more elements than the uniform has.
        const int n = r.arraysize > 0 && count > r.arraysize ? r.arraysize : count;
        // Nothing is compared or cached, so each valid call sends. `data` must hold at least n ×
        // components floats.
        if (auto* d = Backend()) d->SendUniform(*this, r.location, calls[components - 1], data, n);
    }

    // By-name forms: a lookup, then the by-location form.
    void RenderShader::SetUniform(const std::string& name, const std::array<std::uint32_t, 4>& value)
    {
        // A name that is not in the table is dropped here, before the by-location form that would
        // link the program.
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, const std::array<std::uint32_t, 3>& value)
    {
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, const std::array<std::uint32_t, 2>& value)
    {
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, const Mat4& value)
    {
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, const Mat3& value)
    {
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, const Vec4& value)
    {
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, const Vec3& value)
    {
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, const Vec2& value)
    {
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, float value)
    {
        // Rounding and clamping for integer uniforms apply here too, since the by-location form
        // does the work.
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, const iVec4& value)
    {
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, const iVec3& value)
    {
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, const iVec2& value)
    {
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, int value)
    {
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, unsigned value)
    {
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, value);
    }
    void RenderShader::SetUniform(const std::string& name, std::shared_ptr<RenderTexture> value)
    {
        // The parameter is already this call's own reference, so it is moved on rather than
        // counted again.
        if (const int l = GetUniformLocation(name); l >= 0) SetUniform(l, std::move(value));
    }
    void RenderShader::SetUniformArray(const std::string& name, const float* data, int components, int count)
    {
        // `count` is in elements, not floats: 2 elements of 4 components read 8 floats.
        if (const int l = GetUniformLocation(name); l >= 0) SetUniformArray(l, data, components, count);
    }
}
