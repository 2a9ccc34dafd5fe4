#include "Window/WindowInterfaces.h"

#include <map>

#include "Core/ModuleState.h"
#include "Window/Window.h"

namespace Korvelund::Core
{
    namespace
    {
        struct InterfaceLists
        {
            InterfaceHooks hooks;
            std::map<std::weak_ptr<Window>, std::vector<std::weak_ptr<Object>>, std::owner_less<std::weak_ptr<Window>>>
                lists;
        };

        InterfaceLists& Lists() { return *ModuleState<InterfaceLists>(); }

        // The interfaces to offer something to: live and not hidden.
        std::vector<std::shared_ptr<Object>> Visible(Window& window)
        {
            auto list = AttachedInterfaces(window);
            const auto hidden = Lists().hooks.hidden;
            if (hidden) std::erase_if(list, [hidden](const std::shared_ptr<Object>& ui) { return hidden(*ui); });
            return list;
        }
    }

    void SetInterfaceHooks(const InterfaceHooks& hooks) { Lists().hooks = hooks; }

    void AttachInterface(Window& window, const std::shared_ptr<Object>& ui)
    {
        auto& lists = Lists().lists;
        std::erase_if(lists, [](const auto& entry) { return entry.first.expired(); });
        auto& list = lists[window.As<Window>()];
        std::erase_if(list, [](const std::weak_ptr<Object>& w) { return w.expired(); });
        list.push_back(ui);
    }

    std::vector<std::shared_ptr<Object>> AttachedInterfaces(Window& window)
    {
        std::vector<std::shared_ptr<Object>> live;
        auto& lists = Lists().lists;
        auto it = lists.find(window.As<Window>());
        if (it == lists.end()) return live;
        for (const auto& w : it->second)
            if (auto ui = w.lock()) live.push_back(std::move(ui));
        return live;
    }

    void OfferToInterfaces(Window& window, EventId id, int data, int x, int y, int width, int height)
    {
        const auto process = Lists().hooks.process;
        if (!process || Lists().lists.empty()) return;
        const auto self = window.As<Window>();
        for (const auto& ui : Visible(window)) process(*ui, id, self, data, x, y, width, height);
    }

    void LayoutInterfaces(Window& window)
    {
        const auto layout = Lists().hooks.layout;
        if (!layout || Lists().lists.empty()) return;
        for (const auto& ui : Visible(window)) layout(*ui);
    }
}
