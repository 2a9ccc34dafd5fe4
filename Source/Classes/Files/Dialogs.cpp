/*
 * Turns each dialog call into a request for the dialog provider and its answer into engine text
 * with "/" separators. The two file calls share Show, which adds the file types and the start
 * location; the folder and colour calls fill their requests themselves. The module state carries
 * the last confirmed type index and the custom colours from one call to the next. A cancelled
 * dialog gives an empty result, or -1 for a colour, and leaves the custom colours as they were.
 */
#include "Files/Dialogs.h"

#include <algorithm>

#include "Core/ModuleState.h"
#include "Files/Paths.h"
#include "Platform/Dialogs.h"
#include "Platform/FileSystem.h"

namespace Korvelund
{
    namespace
    {
        struct DialogState
        {
            // Red in the low byte, alpha 0.
            Platform::ColorArray custom{};
            // The type index reported by the last file dialog. It is 0 after a cancelled one, so 0
            // alone does not tell the first type from no choice.
            int lastfilterindex = 0;
        };

        DialogState& State() { return *Core::ModuleState<DialogState>(); }

        // A group's name and extension list: the first two parts at ":", a missing one empty.
        std::pair<WString, WString> SplitGroup(const WString& group)
        {
            // "Images:png,jpg" gives "Images" and "png,jpg"; "Images" alone gives an empty
            // extension list, and anything after a second ":" is dropped.
            auto parts = group.Split(u":");
            WString name = parts.empty() ? WString() : parts[0];
            WString extensions = parts.size() < 2 ? WString() : parts[1];
            return {name, extensions};
        }

        bool IsFolder(const WString& path)
        {
            auto status = Platform::StatPath(path.ToUtf8String());
            return status && status->kind == Platform::PathKind::Folder;
        }

        // The types as the dialog programs take them: "*.*" (any extension) means every file.
        std::vector<Platform::FileDialogFilter> DialogFilters(const WString& filter)
        {
            std::vector<Platform::FileDialogFilter> out;
            for (const auto& type : ParseFileFilter(filter))
            {
                Platform::FileDialogFilter f;
                f.name = type.name.ToUtf8String();
                // "*.png;*.jpg" becomes two patterns. "*.*" has to be changed because as a plain
                // wildcard it would miss names without a dot.
                for (const auto& p : type.pattern.Split(u";"))
                    f.patterns.push_back(p == u"*.*" ? std::string("*") : p.ToUtf8String());
                out.push_back(std::move(f));
            }
            return out;
        }

        // The start folder and suggested name of a file dialog.
        void StartLocation(const WString& path, Platform::FileDialogRequest& request)
        {
            if (path.empty()) return;
            WString folder = ExtractDir(path);
            // A file directly under the root, such as "/a.png", can have an empty folder part.
            // Without this step it would be taken for a bare name below.
            if (folder.empty() && IsAbsolutePath(path)) folder = u"/";
            if (folder.empty())
            {
                // A bare name says nothing about a folder, so only the name is suggested and the
                // start folder stays unset.
                request.filename = path.ToUtf8String();
                return;
            }
            folder = RealPath(folder);
            // A folder that does not exist is left out of the request, yet the file name is still
            // suggested.
            if (IsFolder(folder)) request.folder = folder.ToUtf8String();
            request.filename = StripDir(path).ToUtf8String();
        }

        // The folder picker starts in the path's folder part only when it exists.
        void FolderStartLocation(const WString& path, Platform::FileDialogRequest& request)
        {
            if (path.empty()) return;
            WString folder = ExtractDir(path);
            if (folder.empty() && IsAbsolutePath(path)) folder = u"/";
            // Stricter than StartLocation: a relative folder is not resolved, and when the folder
            // is refused the name is not suggested either.
            if (folder.empty() || !IsAbsolutePath(folder) || !IsFolder(folder)) return;
            request.folder = folder.ToUtf8String();
            request.filename = StripDir(path).ToUtf8String();
        }

        Platform::FileDialogAnswer Show(Platform::FileDialogKind kind, const WString& title, const WString& path,
                                        const WString& filter, int filterindex)
        {
            Platform::FileDialogRequest request;
            request.kind = kind;
            request.title = title.ToUtf8String();
            request.filters = DialogFilters(filter);
            request.filterindex = filterindex;
            StartLocation(path, request);
            return Platform::GetDialogProvider()->ShowFileDialog(request);
        }

        // Appends the chosen type's first extension to a name without any ".".
        WString CompleteExtension(const WString& path, const WString& filter, int index)
        {
            if (path.find(u'.') != WString::npos) return path;
            auto groups = filter.Split(u";");
            // The index comes from the provider's answer, so it is checked before use. With
            // "Images:png,jpg;All Files:*", index 0 turns "photo" into "photo.png", while index 1
            // leaves it alone because of the wildcard.
            if (index < 0 || index >= static_cast<int>(groups.size())) return path;
            const WString extensions = SplitGroup(groups[index]).second;
            const WString first = extensions.Split(u",").front();
            // The wildcard names no extension to add.
            if (first.empty() || first == u"*") return path;
            return path + u"." + first;
        }
    }

    std::vector<FileDialogType> ParseFileFilter(const WString& filter)
    {
        std::vector<FileDialogType> types;
        for (const auto& group : filter.Split(u";"))
        {
            auto [name, extensions] = SplitGroup(group);
            // The first "*." is put in front and the others come from the commas: "png,jpg"
            // becomes "*." plus "png;*.jpg", that is "*.png;*.jpg".
            types.push_back({name, WString(u"*.") + extensions.Replace(u",", u";*.")});
        }
        return types;
    }

    WString RequestFile(const WString& title, const WString& path, const WString& filter, int filterindex, bool save)
    {
        // Reset before the dialog opens, so that a cancelled one does not leave the index of an
        // earlier choice behind.
        State().lastfilterindex = 0;
        auto answer = Show(save ? Platform::FileDialogKind::Save : Platform::FileDialogKind::Open, title, path, filter, filterindex);
        if (!answer.confirmed || answer.paths.empty()) return WString();
        State().lastfilterindex = answer.filterindex;
        // Completion goes by the type the user ended on, which can differ from the filterindex
        // passed in.
        return CompleteExtension(WString(answer.paths.front()), filter, answer.filterindex).Replace(u"\\", u"/");
    }

    std::vector<WString> RequestFiles(const WString& title, const WString& path, const WString& filter, int filterindex)
    {
        State().lastfilterindex = 0;
        auto answer = Show(Platform::FileDialogKind::OpenMultiple, title, path, filter, filterindex);
        std::vector<WString> paths;
        if (!answer.confirmed) return paths;
        State().lastfilterindex = answer.filterindex;
        // The names are returned as chosen, in the provider's order; only the separators change.
        for (const auto& p : answer.paths) paths.push_back(WString(p).Replace(u"\\", u"/"));
        return paths;
    }

    WString RequestDir(const WString& title, const WString& path)
    {
        Platform::FileDialogRequest request;
        request.kind = Platform::FileDialogKind::Folder;
        request.title = title.ToUtf8String();
        FolderStartLocation(path, request);
        auto answer = Platform::GetDialogProvider()->ShowFileDialog(request);
        if (!answer.confirmed || answer.paths.empty()) return WString();
        return WString(answer.paths.front()).Replace(u"\\", u"/");
    }

    int RequestColor(int red, int green, int blue)
    {
        Platform::ColorDialogRequest request;
        const auto channel = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
        // Clamping keeps a channel from spilling into its neighbour: 300 counts as 255 and -5 as
        // 0. Red 255, green 128 and blue 0 give 255 + 128 * 256 = 33023.
        request.initial = channel(red) | channel(green) << 8 | channel(blue) << 16;
        request.custom = State().custom;
        auto answer = Platform::GetDialogProvider()->ShowColorDialog(request);
        // Returns before the custom colours are stored, so edits made in a cancelled dialog are
        // lost. A real colour is masked to 24 bits below and can never be -1.
        if (!answer.confirmed) return -1;
        // Drops whatever the provider put in the top byte, which keeps the stored colours at alpha
        // 0.
        for (auto& c : answer.custom) c &= 0xFFFFFFu;
        State().custom = answer.custom;
        return static_cast<int>(answer.color & 0xFFFFFFu);
    }

    std::array<std::uint32_t, 16> GetCustomColors()
    {
        std::array<std::uint32_t, 16> colors{};
        // The alpha is added to the returned copy only: a stored 0x0000FF comes out as 0xFF0000FF.
        for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = (State().custom[i] & 0xFFFFFFu) | 0xFF000000u;
        return colors;
    }
}
