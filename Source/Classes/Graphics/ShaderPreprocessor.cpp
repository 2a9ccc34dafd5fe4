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
            if (!TrimView(line).starts_with(Keyword)) return false;
            rest = TrimView(std::string_view(line).substr(Keyword.size()));
            const auto open = rest.find('"');
            named = open != std::string_view::npos;
            if (named)
            {
                const auto close = rest.find('"', open + 1);
                name = rest.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
            }
            return true;
        }

        void AppendNumber(std::string& out, int n)
        {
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
        state.includedpaths.insert(path.Lower());
        const WString folder = ExtractDir(path);
        text.clear();
        int n = 1;
        while (!stream.Eof())
        {
            String line = stream.ReadLine();
            std::string_view rest, name;
            bool named = false;
            if (ParseInclude(line, rest, name, named))
            {
                if (named)
                {
                    String expanded = PreprocessShaderInclude(IncludePath(folder, name), open, state);
                    if (expanded.empty()) return false;
                    line = std::move(expanded);
                }
                else
                    line = String(std::string(rest));
            }
            if (!text.empty()) AppendLineDirective(text, n, 0);
            ++n;
            text += line;
            text += '\n';
        }
        return true;
    }

    String PreprocessShaderInclude(const WString& path, const ShaderFileOpener& open, ShaderSourceState& state)
    {
        String text;
        if (state.depth >= MaxShaderIncludeDepth)
        {
            Print(WString(u"Error: Shader includes nest deeper than ") + WString(MaxShaderIncludeDepth) + u" files at \"" + path + u"\"");
            return text;
        }
        auto stream = open ? open(path) : nullptr;
        if (!stream) return text;
        const int source = ++state.includecounter;
        state.sourcefiles.push_back(path);
        state.includedpaths.insert(path.Lower());
        const WString folder = RealPath(ExtractDir(path));
        ++state.depth;
        int n = 1;
        while (!stream->Eof())
        {
            String line = stream->ReadLine();
            std::string_view rest, name;
            bool named = false;
            if (ParseInclude(line, rest, name, named))
            {
                if (named)
                {
                    const WString nested = IncludePath(folder, name);
                    if (state.includedpaths.contains(nested.Lower()))
                        line.clear();
                    else
                    {
                        String expanded = PreprocessShaderInclude(nested, open, state);
                        if (expanded.empty())
                        {
                            --state.depth;
                            return String();
                        }
                        line = std::move(expanded);
                    }
                }
                else
                    line = String(std::string(rest));
            }
            AppendLineDirective(text, n, source);
            ++n;
            text += line;
            text += '\n';
        }
        // An empty file expands to its line directive: the empty text means failure.
        if (text.empty()) AppendLineDirective(text, 1, source);
        --state.depth;
        return text;
    }

    ShaderFileOpener EngineShaderFileOpener()
    {
        return [](const WString& path) { return ReadFile(path); };
    }
}
