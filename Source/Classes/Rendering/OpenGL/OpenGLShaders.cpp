// Programs and shader modules on the driver: GLSL compiled from the preprocessed text, SPIR-V
// specialised (4.6 or GL_ARB_gl_spirv) and reflected, programs linked and validated, uniform
// tables read, values sent with the program-uniform calls.
#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "Core/Buffer.h"
#include "Render/RenderShader.h"
#include "Render/RenderShaderModule.h"
#include "Rendering/OpenGL/GLNames.h"
#include "Rendering/OpenGL/OpenGLDevice.h"
#include "Rendering/OpenGL/SpirvReflection.h"

namespace Korvelund::Render
{
    namespace
    {
        // Bytes offered for an info log, and also for one uniform name in LinkProgram; the driver
        // cuts longer text to fit.
        constexpr GLsizei LogSize = 10240;

        // The stage index is also the slot in a shader's module list: index 5 is compute here, and
        // LinkProgram looks in slot 5 for the compute module. An index outside 0 to 5 gives 0,
        // which CompileModule takes as failure.
        GLenum StageType(int stage)
        {
            static constexpr GLenum types[6] = {GL_VERTEX_SHADER, GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER,
                                                GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER};
            return stage >= 0 && stage < 6 ? types[stage] : 0;
        }

        // Text made of white space alone lets the two ends meet and comes back empty, which the
        // callers test before adding a log to the messages. The casts are needed because isspace
        // is undefined for negative char values, as in UTF-8 bytes.
        std::string Trimmed(const std::string& s)
        {
            std::size_t a = 0, b = s.size();
            while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
            while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
            return s.substr(a, b - a);
        }

        // The getter is passed in because shader and program logs are read by different GL calls
        // with the same parameters. If the call writes no length, it stays 0 and the log comes
        // back empty.
        template <class Get> std::string ReadLog(GLuint name, Get get)
        {
            std::string log(std::size_t(LogSize), '\0');
            GLsizei length = 0;
            get(name, LogSize, &length, log.data());
            log.resize(std::size_t(std::clamp<GLsizei>(length, 0, LogSize)));
            return log;
        }

        // "S:L(C): ..." (and "S(L) : ...") at the start of a log line: source string S is
        // replaced by the file it stands for.
        std::string MapSources(const std::string& log, const RenderShaderModule& module)
        {
            std::string out;
            std::size_t start = 0;
            while (start < log.size())
            {
                std::size_t end = log.find('\n', start);
                if (end == std::string::npos) end = log.size();
                std::string line = log.substr(start, end - start);
                std::size_t p = 0;
                // Some drivers put a severity before the source number. It is stepped over here
                // and kept in the output, so p marks where the number should begin.
                for (const char* prefix : {"ERROR: ", "WARNING: "})
                    if (line.compare(0, std::strlen(prefix), prefix) == 0) p = std::strlen(prefix);
                // At most nine digits are taken, so the value stays below one billion and
                // std::stoi cannot overflow.
                std::size_t q = p;
                while (q < line.size() && q - p < 9 && std::isdigit(static_cast<unsigned char>(line[q]))) ++q;
                // A digit must follow the separator, so ordinary text that happens to begin with a
                // number is left alone. In "ERROR: 0:12(5): ..." p is 7 and q is 8; source 0 is
                // looked up and the line becomes "ERROR: ", the name, then ":12(5): ...".
                if (q > p && q < line.size() && (line[q] == ':' || line[q] == '(') && q + 1 < line.size() &&
                    std::isdigit(static_cast<unsigned char>(line[q + 1])))
                {
                    const int source = std::stoi(line.substr(p, q - p));
                    line = line.substr(0, p) + std::string(module.SourceName(source).ToUtf8String()) + line.substr(q);
                }
                out += line;
                if (end < log.size()) out += '\n';
                // For a last line without a newline this goes one past the size and ends the loop;
                // no newline is added to it.
                start = end + 1;
            }
            return out;
        }

        // The name of a GLSL text that looks up shadow pools.
        constexpr std::string_view PoolMaskName = "SHADOW_LIGHT_POOLS";

        // Where the lines after the "#version" line start (0 without one).
        std::size_t AfterVersion(std::string_view text)
        {
            std::size_t start = 0;
            while (start < text.size())
            {
                std::size_t end = text.find('\n', start);
                const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
                std::size_t p = start;
                while (p < next && (text[p] == ' ' || text[p] == '\t')) ++p;
                // Only spaces and tabs may stand before the directive. When it is on the last line
                // and has no newline, the result is the text's size.
                if (text.substr(p).starts_with("#version")) return next;
                start = next;
            }
            return 0;
        }

        // The masks' definitions, then the line number the text after the split had.
        std::string PoolMaskLines(std::string_view text, int masks)
        {
            const std::size_t split = AfterVersion(text);
            // For a text starting with "#version 450" and a newline, the split is 13, one newline
            // precedes it, and the line number is 2.
            const auto line = 1 + std::count(text.begin(), text.begin() + std::ptrdiff_t(split), '\n');
            std::string out;
            // A version line that ends the text without a newline would otherwise run into the
            // first define.
            if (split > 0 && text[split - 1] != '\n') out += '\n';
            // The masks are packed in one int: bits 0 to 7, 8 to 15 and 16 to 23 hold three byte
            // masks and bit 24 a switch. 0x01020304 defines 4, 3, 2 and 1 in that order.
            out += "#define SHADOW_LIGHT_POOLS " + std::to_string(masks & 0xff) + "\n";
            out += "#define SHADOW_CASCADE_POOLS " + std::to_string((masks >> 8) & 0xff) + "\n";
            out += "#define SHADOW_LIGHT_KINDS " + std::to_string((masks >> 16) & 0xff) + "\n";
            out += "#define LIGHTS_FROM_STORAGE " + std::to_string((masks >> 24) & 1) + "\n";
            // Lines after the insert keep the numbers they have in the module's text, and source 0
            // as well. Without this the driver would count the rest as source string 2, and
            // MapSources would look up the wrong name.
            out += "#line " + std::to_string(line) + " 0\n";
            return out;
        }
    }

    // Brings modules compiled with older masks up to date. CompileModule stores in each module the
    // masks it was built with, so those that already match are skipped, as are those at -1, whose
    // text does not use them.
    void OpenGLDevice::RebuildPoolPrograms()
    {
        const int masks = PoolMasks();
        if (masks == builtpoolmasks) return;
        builtpoolmasks = masks;
        std::erase_if(poolmodules, [](const std::weak_ptr<RenderShaderModule>& m) { return m.expired(); });
        // The loop walks a copy because compiling can append to poolmodules, which would
        // invalidate the iterators.
        const auto modules = poolmodules;
        for (auto& weak : modules)
            if (auto m = weak.lock(); m && m->poolmasks >= 0 && m->poolmasks != builtpoolmasks) m->Rebuild();
    }

    std::uint32_t OpenGLDevice::CreateProgram()
    {
        const GLuint program = glCreateProgram();
        NoteGLName(GLKind::Program, program);
        return program;
    }

    // The old name is queued in retiredprograms and not deleted here; the caller gets a new, empty
    // program that still has to be linked.
    std::uint32_t OpenGLDevice::ReplaceProgram(std::uint32_t program)
    {
        if (program) retiredprograms.push_back(program);
        return CreateProgram();
    }

    // GL keeps a shader that was marked for deletion alive while it is attached to a program, so
    // detaching is what lets its memory go.
    void OpenGLDevice::DetachShaders(RenderShader& shader)
    {
        if (!shader.program) return;
        GLuint names[8];
        GLsizei count = 0;
        glGetAttachedShaders(shader.program, 8, &count, names);
        for (GLsizei i = 0; i < std::clamp<GLsizei>(count, 0, 8); ++i) glDetachShader(shader.program, names[i]);
    }

    // Builds a new shader object from the module's data, by the SPIR-V or the GLSL path, and
    // reports through the manager when that fails. An unknown stage or absent data returns before
    // anything is touched, so the earlier shader object stays.
    bool OpenGLDevice::CompileModule(RenderShaderModule& module)
    {
        const GLenum type = StageType(module.stage);
        if (!type || !module.data) return false;
        // The old name is handed to the manager's release list under its lock and not deleted
        // here.
        if (module.shader)
        {
            std::lock_guard guard(manager->deletionlock);
            manager->releaseshaders.push_back(module.shader);
        }
        module.shader = glCreateShader(type);
        NoteGLName(GLKind::Shader, module.shader);
        // Results of the previous build are cleared first, so a failure further down does not
        // leave old uniforms or a block size behind.
        module.reflecteduniforms.clear();
        module.materialblocksize = -1;
        module.poolmasks = -1;
        const std::size_t mark = errors.size();
        const auto size = module.data->GetSize();
        if (module.IsSpirv())
        {
            // One program never mixes SPIR-V and GLSL stages; a driver without SPIR-V fails
            // the module quietly.
            if (!caps.spirv) return false;
            SpirvReflection reflection;
            std::string error;
            // The size check keeps the later cast to GLsizei from overflowing. Reflection runs
            // before the driver sees the binary, because LinkProgram and UniformBlockSize depend
            // on its tables.
            if (size > 0x7fffffffu || !ReflectSpirv(module.data->Data(), std::size_t(size), reflection, error))
            {
                manager->AddMessage(u"Error: Failed to compile \"" + module.path + u"\"");
                manager->AddMessage("Error: Invalid SPIR-V: " + error);
                return false;
            }
            glShaderBinary(1, &module.shader, GL_SHADER_BINARY_FORMAT_SPIR_V_ARB, module.data->Data(), GLsizei(size));
            // Specialisation is the compile step for SPIR-V. The entry point has to be called
            // "main", and no specialisation constants are set, so they keep their defaults.
            if (epoxy_gl_version() >= 46)
                glSpecializeShader(module.shader, "main", 0, nullptr, nullptr);
            else
                glSpecializeShaderARB(module.shader, "main", 0, nullptr, nullptr);
            module.reflected = true;
            module.reflecteduniforms = std::move(reflection.uniforms);
            module.materialblocksize = reflection.materialblocksize;
        }
        else
        {
            // The text up to the first 0 byte.
            const char* text = reinterpret_cast<const char*>(module.data->Data());
            const GLint length = GLint(std::find(text, text + std::min<std::uint64_t>(size, 0x7fffffff), '\0') - text);
            const std::string_view view(text, std::size_t(length));
            // A plain text search: the name counts even inside a comment or an inactive #if
            // branch.
            if (view.find(PoolMaskName) == std::string_view::npos)
            {
                module.poolmasks = -1;
                glShaderSource(module.shader, 1, &text, &length);
            }
            else
            {
                module.poolmasks = PoolMasks();
                const std::string lines = PoolMaskLines(view, module.poolmasks);
                const std::size_t split = AfterVersion(view);
                // GLSL wants #version ahead of everything but comments and white space, so the
                // definitions go in after it as a second string. The parts are not zero-terminated
                // at their ends, hence the explicit lengths. Without a version line the split is 0
                // and the first part is empty.
                const char* parts[3] = {text, lines.data(), text + split};
                const GLint lengths[3] = {GLint(split), GLint(lines.size()), GLint(length - GLint(split))};
                glShaderSource(module.shader, 3, parts, lengths);
                // Registers the module once for RebuildPoolPrograms; the weak pointer does not
                // keep it alive.
                auto self = std::dynamic_pointer_cast<RenderShaderModule>(module.SharedFromThis());
                const bool known = std::any_of(poolmodules.begin(), poolmodules.end(),
                                               [&](const std::weak_ptr<RenderShaderModule>& m) { return m.lock() == self; });
                if (self && !known) poolmodules.push_back(self);
            }
            glCompileShader(module.shader);
        }
        // Specialising sets the same compile status as glCompileShader, so one check serves both
        // paths.
        GLint status = 0;
        glGetShaderiv(module.shader, GL_COMPILE_STATUS, &status);
        // The driver's debug output repeats the log without the file names: the log below says it.
        if (errors.size() > mark) errors.resize(mark);
        if (status) return true;
        const std::string log = Trimmed(ReadLog(module.shader, glGetShaderInfoLog));
        manager->AddMessage(u"Error: Failed to compile \"" + module.path + u"\"");
        if (!log.empty()) manager->AddMessage(MapSources(log, module));
        return false;
    }

    // Compiles and attaches the modules, links, validates, then rebuilds the uniform table. The
    // table is touched only after both checks pass, so a failure leaves the previous records in
    // place.
    bool OpenGLDevice::LinkProgram(RenderShader& shader)
    {
        bool reflected = false;
        // Bit 1 stands for a SPIR-V module and bit 2 for a GLSL one; 3 means that both are
        // present.
        int kinds = 0;
        for (auto& module : shader.modules)
        {
            if (!module) continue;
            if (!module->Compile()) return false;
            glAttachShader(shader.program, module->shader);
            reflected = reflected || module->reflected;
            kinds |= module->reflected ? 1 : 2;
        }
        auto report = [&](const char* what, const std::string& log) {
            manager->AddMessage(std::string("Error: Failed to ") + what + " shader:");
            for (auto& module : shader.modules)
                if (module) manager->AddMessage(module->path);
            if (!log.empty()) manager->AddMessage(log);
        };
        if (kinds == 3)
        {
            report("link", "SPIR-V and GLSL modules cannot make one program");
            return false;
        }
        const std::size_t mark = errors.size();
        glLinkProgram(shader.program);
        GLint status = 0;
        glGetProgramiv(shader.program, GL_LINK_STATUS, &status);
        // Validation judges the program against the GL state of the moment, so its outcome can
        // depend on what is bound when this runs.
        glValidateProgram(shader.program);
        GLint valid = 0;
        glGetProgramiv(shader.program, GL_VALIDATE_STATUS, &valid);
        if (errors.size() > mark) errors.resize(mark);
        if (!status)
        {
            report("link", Trimmed(ReadLog(shader.program, glGetProgramInfoLog)));
            return false;
        }
        if (!valid)
        {
            report("validate", Trimmed(ReadLog(shader.program, glGetProgramInfoLog)));
            return false;
        }

        // The uniform table, by location; every record starts without a value.
        shader.uniforms.clear();
        shader.locations.clear();
        // Files a record at the index equal to its location; gaps between locations hold default
        // records. Members of uniform blocks have location -1 and are dropped, and the upper limit
        // keeps the table to 65536 entries. The name is read before the record is moved away.
        auto store = [&](ShaderUniform record) {
            if (record.location < 0 || record.location > 65535) return;
            const auto at = std::size_t(record.location);
            if (shader.uniforms.size() <= at) shader.uniforms.resize(at + 1);
            record.hasvalue = false;
            shader.locations[record.name] = record.location;
            // "name[0]" is also found as "name".
            if (record.name.size() > 3 && record.name.compare(record.name.size() - 3, 3, "[0]") == 0)
                shader.locations.emplace(record.name.substr(0, record.name.size() - 3), record.location);
            shader.uniforms[at] = std::move(record);
        };
        // SPIR-V need not carry uniform names, so the records come from reflection. A location
        // used by several stages keeps the record of the last one.
        if (reflected)
        {
            for (auto& module : shader.modules)
                if (module)
                    for (auto& u : module->reflecteduniforms) store(u);
        }
        else
        {
            GLint count = 0;
            glGetProgramiv(shader.program, GL_ACTIVE_UNIFORMS, &count);
            std::string name(std::size_t(LogSize), '\0');
            for (GLint i = 0; i < count; ++i)
            {
                GLsizei length = 0;
                GLint arraysize = 0;
                GLenum type = 0;
                glGetActiveUniform(shader.program, GLuint(i), LogSize, &length, &arraysize, &type, name.data());
                if (length <= 0) continue;
                ShaderUniform u;
                u.name.assign(name.data(), std::size_t(std::min<GLsizei>(length, LogSize)));
                u.location = glGetUniformLocation(shader.program, u.name.c_str());
                u.type = type;
                u.arraysize = arraysize;
                store(std::move(u));
            }
        }
        // GL raises an error when the work group size is asked of a program without a compute
        // stage.
        if (shader.modules[5])
        {
            GLint size[3] = {0, 0, 0};
            glGetProgramiv(shader.program, GL_COMPUTE_WORK_GROUP_SIZE, size);
            shader.workgroupsize = iVec3(size[0], size[1], size[2]);
        }
        return true;
    }

    // Adds up the bytes of the block's members, without the padding of its layout, so the sum can
    // be smaller than the buffer the block needs. Returns -1 when the block is not found or has no
    // active members.
    int OpenGLDevice::UniformBlockSize(RenderShader& shader, const std::string& name)
    {
        if (!shader.program) return -1;
        // The driver does not name the blocks of a SPIR-V program: the reflection does.
        bool reflected = false;
        int size = -1;
        for (auto& module : shader.modules)
            if (module && module->reflected)
            {
                reflected = true;
                // Stages may report different sizes; the largest wins. Any other block name gives
                // -1 for a reflected program.
                if (name == "MaterialBlock") size = std::max(size, module->materialblocksize);
            }
        if (reflected) return size;
        const GLuint block = glGetProgramResourceIndex(shader.program, GL_UNIFORM_BLOCK, name.c_str());
        if (block == GL_INVALID_INDEX) return -1;
        // Two queries: the first gives the number of members, which sizes the array that the
        // second fills with their uniform indices.
        const GLenum countprop = GL_NUM_ACTIVE_VARIABLES;
        GLint count = 0;
        glGetProgramResourceiv(shader.program, GL_UNIFORM_BLOCK, block, 1, &countprop, 1, nullptr, &count);
        if (count <= 0) return -1;
        std::vector<GLint> variables(static_cast<std::size_t>(count));
        const GLenum listprop = GL_ACTIVE_VARIABLES;
        glGetProgramResourceiv(shader.program, GL_UNIFORM_BLOCK, block, 1, &listprop, count, nullptr, variables.data());
        long long sum = 0;
        for (GLint v : variables)
        {
            const GLenum props[2] = {GL_TYPE, GL_ARRAY_SIZE};
            GLint values[2] = {0, 0};
            glGetProgramResourceiv(shader.program, GL_UNIFORM, GLuint(v), 2, props, 2, nullptr, values);
            sum += (long long)UniformType::ByteSize(GLenum(values[0])) * std::max(values[1], 0);
        }
        return int(std::min<long long>(sum, 0x7fffffff));
    }

    // The program need not be in use. The count n is in array elements, not components: Float4
    // with n = 2 reads eight floats. The caller must pass values of the type that the call names,
    // since the pointer is simply cast.
    void OpenGLDevice::SendUniform(RenderShader& shader, int l, UniformCall call, const void* values, int n)
    {
        const GLuint p = shader.program;
        const auto* f = static_cast<const GLfloat*>(values);
        const auto* i = static_cast<const GLint*>(values);
        const auto* u = static_cast<const GLuint*>(values);
        switch (call)
        {
        case UniformCall::Int1: glProgramUniform1iv(p, l, n, i); break;
        case UniformCall::Int2: glProgramUniform2iv(p, l, n, i); break;
        case UniformCall::Int3: glProgramUniform3iv(p, l, n, i); break;
        case UniformCall::Int4: glProgramUniform4iv(p, l, n, i); break;
        case UniformCall::UnsignedInt1: glProgramUniform1uiv(p, l, n, u); break;
        case UniformCall::UnsignedInt2: glProgramUniform2uiv(p, l, n, u); break;
        case UniformCall::UnsignedInt3: glProgramUniform3uiv(p, l, n, u); break;
        case UniformCall::UnsignedInt4: glProgramUniform4uiv(p, l, n, u); break;
        case UniformCall::Float1: glProgramUniform1fv(p, l, n, f); break;
        case UniformCall::Float2: glProgramUniform2fv(p, l, n, f); break;
        case UniformCall::Float3: glProgramUniform3fv(p, l, n, f); break;
        case UniformCall::Float4: glProgramUniform4fv(p, l, n, f); break;
        case UniformCall::Matrix3: glProgramUniformMatrix3fv(p, l, n, GL_FALSE, f); break;
        case UniformCall::Matrix4: glProgramUniformMatrix4fv(p, l, n, GL_FALSE, f); break;
        case UniformCall::Handle:
            // Without bindless textures a sampler keeps the unit its declaration binds.
            if (caps.bindlesstextures) glProgramUniformHandleui64ARB(p, l, *static_cast<const GLuint64*>(values));
            break;
        }
    }

    // The uniform's recorded type decides which array is filled; the other is left as it was. The
    // result says only that the location lies within the table.
    bool OpenGLDevice::ReadUniform(RenderShader& shader, int location, std::array<float, 16>& floats,
                                   std::array<std::int32_t, 4>& ints)
    {
        if (!shader.program || location < 0 || location >= int(shader.uniforms.size())) return false;
        const auto type = shader.uniforms[std::size_t(location)].type;
        switch (type)
        {
        case GL_FLOAT: case GL_FLOAT_VEC2: case GL_FLOAT_VEC3: case GL_FLOAT_VEC4: case GL_FLOAT_MAT3: case GL_FLOAT_MAT4:
            glGetnUniformfv(shader.program, location, GLsizei(sizeof(float) * floats.size()), floats.data());
            return true;
        case GL_UNSIGNED_INT: case GL_UNSIGNED_INT_VEC2: case GL_UNSIGNED_INT_VEC3: case GL_UNSIGNED_INT_VEC4:
            // Unsigned values land in the signed array bit for bit, so 0xffffffff reads as -1
            // until it is cast back.
            glGetnUniformuiv(shader.program, location, GLsizei(sizeof(std::int32_t) * ints.size()),
                             reinterpret_cast<GLuint*>(ints.data()));
            return true;
        default:
            glGetnUniformiv(shader.program, location, GLsizei(sizeof(std::int32_t) * ints.size()), ints.data());
            return true;
        }
    }
}
