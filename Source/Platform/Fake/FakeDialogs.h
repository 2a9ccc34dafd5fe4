// A dialog provider for tests: records every request and gives preset answers.
#pragma once
#include <deque>
#include <vector>

#include "Platform/Dialogs.h"

namespace Korvelund::Platform
{
    class FakeDialogs : public DialogProvider
    {
    public:
        std::vector<FileDialogRequest> files;
        std::vector<ColorDialogRequest> colors;
        // Answers given in order; cancelled once they run out.
        std::deque<FileDialogAnswer> fileanswers;
        std::deque<ColorDialogAnswer> coloranswers;

        FileDialogAnswer ShowFileDialog(const FileDialogRequest& request) override
        {
            files.push_back(request);
            if (fileanswers.empty()) return FileDialogAnswer{};
            auto a = fileanswers.front();
            fileanswers.pop_front();
            return a;
        }
        ColorDialogAnswer ShowColorDialog(const ColorDialogRequest& request) override
        {
            colors.push_back(request);
            if (coloranswers.empty()) return ColorDialogAnswer{};
            auto a = coloranswers.front();
            coloranswers.pop_front();
            return a;
        }
    };
}
