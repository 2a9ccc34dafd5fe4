// The clipboard's text. Text placed here stays on the clipboard while the engine runs and
// its event thread pumps; reading another program's text waits for it a bounded time.
// Event thread only; with no display the clipboard is empty and nothing is placed.
#pragma once
#include <string>

#include "Core/WString.h"

namespace Korvelund
{
    // The text on the clipboard, up to its first 0 character; empty when there is none.
    // Text that is not valid UTF-8 is read as ISO 8859-1.
    WString GetClipboardText();
    // Places the text.
    void SetClipboardText(const WString& text);
    // Places narrow text (UTF-8, else ISO 8859-1); false when nothing was placed.
    bool SetClipboardText(const std::string& text);
}
