// The interfaces made for a window, held weakly. The window's dispatch offers each live one
// that is not hidden its events before they are emitted, and asks them to lay out again
// when the window does; the GUI installs what "offer", "hidden" and "lay out" mean.
#pragma once
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Events/Event.h"

namespace Korvelund
{
    class Window;
}

namespace Korvelund::Core
{
    struct InterfaceHooks
    {
        void (*process)(Object& ui, EventId id, const std::shared_ptr<Window>& window, int data, int x, int y, int width,
                        int height) = nullptr;
        bool (*hidden)(Object& ui) = nullptr;
        void (*layout)(Object& ui) = nullptr;
    };

    void SetInterfaceHooks(const InterfaceHooks& hooks);

    // Appends to the window's list (in the order made).
    void AttachInterface(Window& window, const std::shared_ptr<Object>& ui);
    // The live interfaces of the window's list.
    std::vector<std::shared_ptr<Object>> AttachedInterfaces(Window& window);
    // Offers the event to each live interface that is not hidden, in list order.
    void OfferToInterfaces(Window& window, EventId id, int data, int x, int y, int width, int height);
    // Lays out each live interface that is not hidden.
    void LayoutInterfaces(Window& window);
}
