/*
 * Expands the includes of a GLSL text into one string, with "#line" directives that lead a
 * compiler message back to its file and line. PreprocessShader resets the state and reads the top
 * file, and PreprocessShaderInclude calls itself for nested files. Both append to the same text
 * and share the counter, the list of files and the set of paths seen, so their order of work fixes
 * the file numbers.
 */
#include "Graphics/ShaderPreprocessor.h"

#include <charconv>

#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"

namespace Korvelund
{
    namespace
    {
        constexpr std::string_view Keyword = "#include";

        bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

        std::string_view TrimView(std::string_view s)
        {
            while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
            while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
            return s;
        }

        // An include line: true, with the text after the keyword (trimmed) and, when it holds a
        // double-quoted piece, the name between the first two quotes.
        bool ParseInclude(const std::string& line, std::string_view& rest, std::string_view& name, bool& named)
        {
            // The results are views into the line, which must outlive them. From #include "a.glsl"
            // // x the name is a.glsl.
            if (!TrimView(line).starts_with(Keyword)) return false;
            rest = TrimView(std::string_view(line).substr(Keyword.size()));
            const auto open = rest.find('"');
            named = open != std::string_view::npos;
            if (named)
            {
                // With no closing quote the name runs to the end of the line.
                const auto close = rest.find('"', open + 1);
                name = rest.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
            }
            return true;
        }

        void AppendNumber(std::string& out, int n)
        {
            // Room for any 32-bit int, which takes 11 characters at most, so the error code needs
            // no check.
            char digits[16];
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
            out.append(digits, end);
        }

        void AppendLineDirective(std::string& out, int line, int source)
        {
            out += "#line ";
            AppendNumber(out, line);
            out += ' ';
            AppendNumber(out, source);
            out += '\n';
        }

        // A line of the file being read, after a directive when it follows another file's lines.
        void AppendLine(std::string& out, std::string_view line, int n, int source, bool& resume)
        {
            if (resume) AppendLineDirective(out, n, source);
            resume = false;
            out += line;
            out += '\n';
        }

        // Names are relative to the folder of the file that includes them, not to the top file's.
        WString IncludePath(const WString& folder, std::string_view name)
        {
            return RealPath(folder + u"/" + WString(std::string(name)));
        }
    }

    void ShaderSourceState::Clear()
    {
        includecounter = 0;
        sourcefiles.clear();
        includedpaths.clear();
        depth = 0;
    }

    bool PreprocessShader(Stream& stream, const WString& path, const ShaderFileOpener& open, ShaderSourceState& state,
                          String& text)
    {
        state.Clear();
        state.sourcefiles.push_back(path);
        // The top file counts as seen, so a nested file that includes it does not expand it again.
        // Paths are compared in lower case: names that differ in case alone are one file.
        state.includedpaths.insert(path.Lower());
        const WString folder = ExtractDir(path);
        text.clear();
        int n = 1;
        // Whether an included file's lines came last: the next line of this file says where it is.
        bool resume = false;
        while (!stream.Eof())
        {
            const String line = stream.ReadLine();
            std::string_view rest, name;
            bool named = false;
            if (ParseInclude(line, rest, name, named))
            {
                // The top file's own includes are expanded without a look at includedpaths; nested
                // files do check it.
                if (named)
                {
                    // The included text starts with its own directive.
                    if (!PreprocessShaderInclude(IncludePath(folder, name), open, state, text)) return false;
                    text += '\n';
                    resume = true;
                }
                else
                    AppendLine(text, rest, n, 0, resume);
            }
            else
                AppendLine(text, line, n, 0, resume);
            ++n;
        }
        return true;
    }

    bool PreprocessShaderInclude(const WString& path, const ShaderFileOpener& open, ShaderSourceState& state, String& text)
    {
        if (state.depth >= MaxShaderIncludeDepth)
        {
            Print(WString(u"Error: Shader includes nest deeper than ") + WString(MaxShaderIncludeDepth) + u" files at \"" + path + u"\"");
            return false;
        }
        auto stream = open ? open(path) : nullptr;
        if (!stream) return false;
        // The top file is number 0, so the first include gets 1, matching its place in
        // sourcefiles. Numbers are not used again when a file ends.
        const int source = ++state.includecounter;
        state.sourcefiles.push_back(path);
        // Entered before the file is read, so a file that includes itself, directly or through
        // others, finds its path here and the recursion ends.
        state.includedpaths.insert(path.Lower());
        const WString folder = RealPath(ExtractDir(path));
        ++state.depth;
        const std::size_t start = text.size();
        int n = 1;
        // The first line says where it is, as does the first after a nested file's lines.
        bool resume = true;
        while (!stream->Eof())
        {
            const String line = stream->ReadLine();
            std::string_view rest, name;
            bool named = false;
            if (ParseInclude(line, rest, name, named))
            {
                if (named)
                {
                    const WString nested = IncludePath(folder, name);
                    // A file already seen leaves an empty line in place of the include, which
                    // keeps the numbers of the lines below right without a new directive.
                    if (state.includedpaths.contains(nested.Lower()))
                        AppendLine(text, std::string_view(), n, source, resume);
                    else
                    {
                        if (!PreprocessShaderInclude(nested, open, state, text))
                        {
                            // The depth is taken back on the way out of a failure too, because the
                            // state lives on in the module for later includes.
                            --state.depth;
                            return false;
                        }
                        text += '\n';
                        resume = true;
                    }
                }
                else
                    AppendLine(text, rest, n, source, resume);
            }
            else
                AppendLine(text, line, n, source, resume);
            ++n;
        }
        // An empty file expands to its line directive: the empty text means failure.
        if (text.empty()) AppendLineDirective(text, 1, source);
        --state.depth;
        return text.size() != start;
    }

    String PreprocessShaderInclude(const WString& path, const ShaderFileOpener& open, ShaderSourceState& state)
    {
        String text;
        // Text gathered before the failure is dropped, so the caller can take an empty result for
        // a failure.
        if (!PreprocessShaderInclude(path, open, state, text)) text.clear();
        return text;
    }

    ShaderFileOpener EngineShaderFileOpener()
    {
        return [](const WString& path) { return ReadFile(path); };
    }
}
