#include "Files/Clipboard.h"

#include "Platform/Clipboard.h"

namespace Korvelund
{
    WString GetClipboardText()
    {
        auto text = Platform::GetClipboardProvider()->GetText();
        if (!text) return WString();
        std::string& bytes = text->bytes;
        if (const auto end = bytes.find('\0'); end != std::string::npos) bytes.resize(end);
        if (!text->latin1) return WString(bytes);
        std::u16string wide(bytes.size(), u'\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) wide[i] = static_cast<unsigned char>(bytes[i]);
        return WString(std::move(wide));
    }

    void SetClipboardText(const WString& text)
    {
        Platform::GetClipboardProvider()->SetText(text.ToUtf8String(), text.ToLatin1String());
    }

    bool SetClipboardText(const std::string& text)
    {
        const WString wide(text);
        return Platform::GetClipboardProvider()->SetText(wide.ToUtf8String(), wide.ToLatin1String());
    }
}
