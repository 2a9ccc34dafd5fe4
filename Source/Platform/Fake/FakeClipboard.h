// A clipboard provider for tests: holds what was set, answers what it is given.
#pragma once
#include "Platform/Clipboard.h"

namespace Korvelund::Platform
{
    class FakeClipboard : public ClipboardProvider
    {
    public:
        std::optional<ClipboardText> text;
        std::string latin1; // the ISO 8859-1 form of the last text set
        int sets = 0;
        bool available = true;

        bool SetText(const std::string& utf8, const std::string& l1) override
        {
            ++sets;
            if (!available) return false;
            text = ClipboardText{utf8, false};
            latin1 = l1;
            return true;
        }
        std::optional<ClipboardText> GetText() override { return available ? text : std::nullopt; }
    };
}
