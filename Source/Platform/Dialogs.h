// Modal file, folder and colour dialogs. The system's provider runs zenity or kdialog
// (whichever PATH has, zenity first) without a shell; with neither, with no display, or
// with KORVELUND_NO_DIALOGS=1 every dialog is answered as cancelled at once. Paths and
// texts are UTF-8.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Korvelund::Platform
{
    enum class FileDialogKind
    {
        Open,         // one existing file
        OpenMultiple, // one or more existing files
        Save,         // a file name to write, existing or not (overwriting is confirmed)
        Folder,       // one existing folder
    };

    struct FileDialogFilter
    {
        std::string name;
        // Shell patterns, such as "*.png"; "*" takes every file.
        std::vector<std::string> patterns;
    };

    struct FileDialogRequest
    {
        FileDialogKind kind = FileDialogKind::Open;
        std::string title;
        std::string folder;   // the folder to start in; empty: the dialog's own choice
        std::string filename; // the suggested name; empty for none
        std::vector<FileDialogFilter> filters;
        int filterindex = 0; // 0-based, the type shown first
    };

    struct FileDialogAnswer
    {
        bool confirmed = false;
        std::vector<std::string> paths; // absolute, one unless several were asked for
        int filterindex = 0;            // the type chosen (the one shown first when unknown)
    };

    // Colours as 0x00BBGGRR: red in the low byte.
    using ColorArray = std::array<std::uint32_t, 16>;

    struct ColorDialogRequest
    {
        std::uint32_t initial = 0;
        ColorArray custom{}; // the custom colours offered
    };

    struct ColorDialogAnswer
    {
        bool confirmed = false;
        std::uint32_t color = 0;
        ColorArray custom{}; // the custom colours as the user left them
    };

    class DialogProvider
    {
    public:
        virtual ~DialogProvider() = default;
        virtual FileDialogAnswer ShowFileDialog(const FileDialogRequest& request) = 0;
        virtual ColorDialogAnswer ShowColorDialog(const ColorDialogRequest& request) = 0;
    };

    // The provider in use: the system's unless one was set.
    std::shared_ptr<DialogProvider> GetDialogProvider();
    // Replaces the provider (tests); null restores the system's.
    void SetDialogProvider(std::shared_ptr<DialogProvider> provider);
    std::shared_ptr<DialogProvider> SystemDialogProvider();

    // The colour a dialog program printed ("#rrggbb", "#rgb", "rgb(r,g,b)" or
    // "rgba(r,g,b,a)"), as 0x00BBGGRR; false when it is none of those.
    bool ParseDialogColor(const std::string& text, std::uint32_t& color);
}
