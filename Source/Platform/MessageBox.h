// Modal message boxes. With no display, or KORVELUND_NO_DIALOGS=1, every box is
// answered as cancelled at once.
#pragma once
#include <memory>
#include <string>

namespace Korvelund::Platform
{
    enum class MessageBoxButtons
    {
        Ok,
        OkCancel,
        YesNoCancel
    };

    enum class MessageBoxAnswer
    {
        Cancel,
        Ok,
        Yes,
        No
    };

    struct MessageBoxRequest
    {
        std::string text;  // UTF-8
        std::string title; // UTF-8
        bool warning = false;
        MessageBoxButtons buttons = MessageBoxButtons::Ok;
    };

    class MessageBoxProvider
    {
    public:
        virtual ~MessageBoxProvider() = default;
        virtual MessageBoxAnswer Show(const MessageBoxRequest& request) = 0;
    };

    // The provider in use: the system's unless one was set.
    std::shared_ptr<MessageBoxProvider> GetMessageBoxProvider();
    // Replaces the provider (tests); null restores the system's.
    void SetMessageBoxProvider(std::shared_ptr<MessageBoxProvider> provider);

    // True when boxes may be shown: a display exists and KORVELUND_NO_DIALOGS is not 1.
    bool DialogsAvailable();
}
