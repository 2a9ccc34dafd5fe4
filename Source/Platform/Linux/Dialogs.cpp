// File, folder and colour dialogs through zenity or kdialog, run as programs with their
// arguments as a list (never through a shell) and read from their standard output.
#include "Platform/Dialogs.h"

#include <cstdio>
#include <mutex>

#include "Platform/MessageBox.h"
#include "Platform/Shell.h"
#include "Platform/ServiceSlot.h"

namespace Korvelund::Platform
{
    namespace
    {
        // The filters with the one to show first in front (neither program reports the
        // type chosen, nor takes a starting type).
        std::vector<FileDialogFilter> Ordered(const FileDialogRequest& r)
        {
            // Of filters A, B, C, index 2 gives C, A, B. An index out of range, such as -1,
            // matches none and leaves the order as it was.
            std::vector<FileDialogFilter> out;
            const int n = static_cast<int>(r.filters.size());
            if (r.filterindex >= 0 && r.filterindex < n) out.push_back(r.filters[r.filterindex]);
            for (int i = 0; i < n; ++i)
                if (i != r.filterindex) out.push_back(r.filters[i]);
            return out;
        }

        std::string StartPath(const FileDialogRequest& r)
        {
            // "/tmp" and "a.txt" give "/tmp/a.txt"; with no file name the result is "/tmp/", whose
            // slash still marks it as a folder. It is empty only when both parts are, a case the
            // two argument builders handle differently.
            if (r.folder.empty()) return r.filename;
            std::string s = r.folder;
            if (s.back() != '/') s += '/';
            return s + r.filename;
        }

        std::string Joined(const std::vector<std::string>& items, const char* separator)
        {
            std::string out;
            for (const auto& item : items)
            {
                if (!out.empty()) out += separator;
                out += item;
            }
            return out;
        }

        // Names may not hold the characters the programs' filter syntax uses.
        std::string FilterName(std::string name, const char* reserved)
        {
            // Each reserved character becomes a space, so with "|" reserved the name "C|C++" turns
            // into "C C++".
            for (char& c : name)
                for (const char* r = reserved; *r; ++r)
                    if (c == *r) c = ' ';
            return name;
        }

        std::vector<std::string> Lines(const std::string& text)
        {
            // Blank lines are dropped and the last line needs no newline: "a\n\nb" gives "a" and
            // "b".
            std::vector<std::string> out;
            std::size_t start = 0;
            while (start < text.size())
            {
                std::size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                if (end > start) out.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            return out;
        }

        std::vector<std::string> ZenityFileArguments(const FileDialogRequest& r)
        {
            // Option and value share one argument, so a title or path that begins with a dash is
            // still read as a value.
            std::vector<std::string> a = {"--file-selection", "--title=" + r.title};
            switch (r.kind)
            {
            case FileDialogKind::Open: break;
            case FileDialogKind::OpenMultiple:
                a.push_back("--multiple");
                // A real newline replaces zenity's own separator, so that Lines can split the
                // paths.
                a.push_back("--separator=\n");
                break;
            case FileDialogKind::Save:
                a.push_back("--save");
                a.push_back("--confirm-overwrite");
                break;
            case FileDialogKind::Folder: a.push_back("--directory"); break;
            }
            const std::string start = StartPath(r);
            if (!start.empty()) a.push_back("--filename=" + start);
            // A filter reads "Images | *.png *.jpg": the first bar ends the name, which is why the
            // name itself may not hold one.
            if (r.kind != FileDialogKind::Folder)
                for (const auto& f : Ordered(r)) a.push_back("--file-filter=" + FilterName(f.name, "|") + " | " + Joined(f.patterns, " "));
            return a;
        }

        std::vector<std::string> KdialogFileArguments(const FileDialogRequest& r)
        {
            std::vector<std::string> a = {"--title", r.title};
            std::string start = StartPath(r);
            // kdialog takes the start path and the filters by position. Without a path in its
            // place, the filter text would be taken for the path.
            if (start.empty()) start = ".";
            switch (r.kind)
            {
            case FileDialogKind::Open: a.push_back("--getopenfilename"); break;
            case FileDialogKind::OpenMultiple:
                a.push_back("--getopenfilename");
                a.push_back("--multiple");
                a.push_back("--separate-output");
                break;
            case FileDialogKind::Save: a.push_back("--getsavefilename"); break;
            case FileDialogKind::Folder: a.push_back("--getexistingdirectory"); break;
            }
            a.push_back(start);
            if (r.kind != FileDialogKind::Folder)
            {
                std::vector<std::string> filters;
                // Gives "Images (*.png *.jpg)", one filter a line, all in a single argument;
                // brackets or newlines in a name would break that form.
                for (const auto& f : Ordered(r)) filters.push_back(FilterName(f.name, "|()\n") + " (" + Joined(f.patterns, " ") + ")");
                if (!filters.empty()) a.push_back(Joined(filters, "\n"));
            }
            return a;
        }

        // Red sits in the lowest byte, so 0x336699 gives "#996633". The seven characters and the
        // closing null fill the buffer exactly.
        std::string HexColor(std::uint32_t c)
        {
            char text[8];
            std::snprintf(text, sizeof text, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
            return text;
        }

        // Holds no state: each call builds the arguments for both programs and lets Run pick one.
        // A cancelled dialog and a system with neither program look the same to the caller, an
        // answer that is not confirmed.
        class SystemDialogs : public DialogProvider
        {
        public:
            FileDialogAnswer ShowFileDialog(const FileDialogRequest& request) override
            {
                FileDialogAnswer answer;
                answer.filterindex = request.filterindex;
                std::string output;
                if (!Run(ZenityFileArguments(request), KdialogFileArguments(request), output)) return answer;
                answer.paths = Lines(output);
                // For the kinds that choose one item, callers can count on one path at most.
                if (request.kind != FileDialogKind::OpenMultiple && answer.paths.size() > 1) answer.paths.resize(1);
                // A success status with no path printed does not count as a choice.
                answer.confirmed = !answer.paths.empty();
                return answer;
            }

            ColorDialogAnswer ShowColorDialog(const ColorDialogRequest& request) override
            {
                ColorDialogAnswer answer;
                // The custom colours go back as they came, whether or not the user confirms.
                answer.custom = request.custom;
                const unsigned c = request.initial;
                // The same byte order as in HexColor: 0x336699 gives "rgb(153,102,51)".
                const std::string rgb =
                    "rgb(" + std::to_string(c & 0xFF) + "," + std::to_string((c >> 8) & 0xFF) + "," + std::to_string((c >> 16) & 0xFF) + ")";
                std::string output;
                if (!Run({"--color-selection", "--color=" + rgb}, {"--getcolor", "--default", HexColor(c)}, output)) return answer;
                const auto lines = Lines(output);
                // A reply that cannot be read as a colour counts as not confirmed.
                answer.confirmed = !lines.empty() && ParseDialogColor(lines.front(), answer.color);
                return answer;
            }

        private:
            // Runs zenity or else kdialog; true when the user confirmed (status 0).
            static bool Run(const std::vector<std::string>& zenity, const std::vector<std::string>& kdialog, std::string& output)
            {
                if (!DialogsAvailable()) return false;
                // Once zenity is found its status is final. Falling through to kdialog on failure
                // would open a second dialog after the user cancelled the first.
                if (std::string program = FindProgram("zenity"); !program.empty())
                    return RunProgram(program, zenity, &output) == 0;
                if (std::string program = FindProgram("kdialog"); !program.empty())
                    return RunProgram(program, kdialog, &output) == 0;
                return false;
            }
        };

        int HexDigit(char c)
        {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        }

        // Reads n comma-separated channel values of 0-255 (the last, alpha, may be a fraction).
        bool Channels(const std::string& body, int n, int* out)
        {
            // The body must be used up exactly: for n = 3, "1, 2, 3" passes, while "1,2" and
            // "1,2,3,4" fail.
            std::size_t i = 0;
            for (int k = 0; k < n; ++k)
            {
                while (i < body.size() && body[i] == ' ') ++i;
                const std::size_t begin = i;
                // Reading stops after four digits, so the value cannot overflow, yet 1234 is still
                // seen as above 255 and refused.
                long value = 0;
                while (i < body.size() && body[i] >= '0' && body[i] <= '9' && i - begin < 4) value = value * 10 + (body[i++] - '0');
                if (i == begin) return false;
                // Alpha is read only to get past it: for "0.5" the value is 0 and this loop skips
                // ".5". It needs a leading digit but has no upper limit.
                if (k == n - 1 && n == 4)
                    while (i < body.size() && (body[i] == '.' || (body[i] >= '0' && body[i] <= '9'))) ++i;
                else if (value > 255)
                    return false;
                out[k] = static_cast<int>(value);
                while (i < body.size() && body[i] == ' ') ++i;
                if (k < n - 1)
                {
                    if (i >= body.size() || body[i] != ',') return false;
                    ++i;
                }
            }
            return i == body.size();
        }
    }

    // Accepts the "#" form with 3, 6 or 12 digits as well as "rgb(...)" and "rgba(...)". The
    // colour is written only on success, so after false the caller's value is unchanged.
    bool ParseDialogColor(const std::string& text, std::uint32_t& color)
    {
        std::string t = text;
        while (!t.empty() && (t.back() == '\r' || t.back() == ' ')) t.pop_back();
        // The fourth place takes the alpha of "rgba(...)", which is then left out of the result.
        int rgb[4] = {};
        if (!t.empty() && t[0] == '#')
        {
            const std::size_t digits = t.size() - 1;
            if (digits != 3 && digits != 6 && digits != 12) return false;
            // Digits per channel: "#f80" has 1 and gives 255, 136, 0; "#ffff80000000" has 4 and
            // gives 255, 128, 0.
            const std::size_t per = digits / 3;
            for (std::size_t k = 0; k < 3; ++k)
            {
                int value = 0;
                for (std::size_t j = 0; j < per; ++j)
                {
                    const int d = HexDigit(t[1 + k * per + j]);
                    if (d < 0) return false;
                    value = value * 16 + d;
                }
                // #rgb doubles each digit; 16 bits per channel keep their high byte.
                rgb[k] = per == 1 ? value * 17 : per == 2 ? value : value >> 8;
            }
        }
        else if (t.rfind("rgb(", 0) == 0 && t.back() == ')')
        {
            // Cuts off the four leading characters and the closing bracket. Both were just
            // matched, so the text has at least five characters and the subtraction cannot wrap.
            if (!Channels(t.substr(4, t.size() - 5), 3, rgb)) return false;
        }
        else if (t.rfind("rgba(", 0) == 0 && t.back() == ')')
        {
            if (!Channels(t.substr(5, t.size() - 6), 4, rgb)) return false;
        }
        else
            return false;
        // Red goes lowest, the reverse of HexColor: 153, 102, 51 become 0x336699.
        color = static_cast<std::uint32_t>(rgb[0]) | static_cast<std::uint32_t>(rgb[1]) << 8 | static_cast<std::uint32_t>(rgb[2]) << 16;
        return true;
    }

    namespace
    {
        ServiceSlot<DialogProvider> slot;
    }

    std::shared_ptr<DialogProvider> SystemDialogProvider()
    {
        // Made on the first call, once even if several threads arrive together, so every caller
        // shares one object.
        static const std::shared_ptr<DialogProvider> system = std::make_shared<SystemDialogs>();
        return system;
    }

    std::shared_ptr<DialogProvider> GetDialogProvider()
    {
        // The function itself is passed, not its result, so asking for the provider does not by
        // itself create the system's one.
        return slot.Get(SystemDialogProvider);
    }

    void SetDialogProvider(std::shared_ptr<DialogProvider> provider)
    {
        slot.Set(std::move(provider));
    }
}
