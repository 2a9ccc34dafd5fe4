#include "Files/MessageBox.h"

#include "Platform/MessageBox.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        Platform::MessageBoxAnswer Show(const WString& text, const WString& title, bool warning,
                                        Platform::MessageBoxButtons buttons)
        {
            Platform::MessageBoxRequest request;
            request.text = text.ToUtf8String();
            request.title = title.ToUtf8String();
            request.warning = warning;
            request.buttons = buttons;
            return Platform::GetMessageBoxProvider()->Show(request);
        }
    }

    void Notify(const WString& text, const WString& title, bool warning)
    {
        Show(text, title, warning, Platform::MessageBoxButtons::Ok);
    }

    bool Confirm(const WString& text, const WString& title, bool warning)
    {
        return Show(text, title, warning, Platform::MessageBoxButtons::OkCancel) == Platform::MessageBoxAnswer::Ok;
    }

    int Proceed(const WString& text, const WString& title, bool warning)
    {
        switch (Show(text, title, warning, Platform::MessageBoxButtons::YesNoCancel))
        {
        case Platform::MessageBoxAnswer::Yes: return 1;
        case Platform::MessageBoxAnswer::No: return -1;
        default: return 0;
        }
    }

}
