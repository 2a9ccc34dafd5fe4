// GLSL module text with its include lines expanded and "#line" directives inserted where the
// source changes, so the driver's messages name the file (by source-string number) and line
// they came from. Files are
// read through an opener, so tools and tests can preprocess over folders of their own.
#pragma once
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Core/String.h"
#include "Core/WString.h"

namespace Korvelund
{
    class Stream;

    // The stream of the file at a (real) path; null when it cannot be read.
    using ShaderFileOpener = std::function<std::shared_ptr<Stream>(const WString& path)>;

    // What one preprocessing run has read.
    struct ShaderSourceState
    {
        // Included files read so far; the source-string number of the file being read.
        int includecounter = 0;
        // Every file read, by source-string number (0: the module's own file).
        std::vector<WString> sourcefiles;
        // Lower-case paths of the files read.
        std::set<WString> includedpaths;
        // Nesting of the file being read.
        int depth = 0;

        void Clear();
    };

    // Includes nested deeper than this fail the load (a chain of distinct files that deep
    // would otherwise take the stack with it).
    constexpr int MaxShaderIncludeDepth = 256;

    // The module text of the stream, the file at `path`: include lines of this file always
    // expand; false (with `text` partly written) when an include cannot be read or has no lines.
    bool PreprocessShader(Stream& stream, const WString& path, const ShaderFileOpener& open, ShaderSourceState& state,
                          String& text);
    // The text of an included file, after a "#line" directive for its first line and for each
    // line that follows a nested file's lines; includes in it expand once per file and run.
    // Empty when it cannot be read or has no lines.
    String PreprocessShaderInclude(const WString& path, const ShaderFileOpener& open, ShaderSourceState& state);
    // The same appended to `text` (which may be partly written when it answers false).
    bool PreprocessShaderInclude(const WString& path, const ShaderFileOpener& open, ShaderSourceState& state, String& text);
    // The opener of the engine's files (ReadFile).
    ShaderFileOpener EngineShaderFileOpener();
}
