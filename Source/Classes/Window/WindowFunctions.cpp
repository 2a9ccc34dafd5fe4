// The window factories and the free window functions.
#include "Engine/GameEngine.h"
#include "Events/Event.h"
#include "Files/Console.h"
#include "Platform/Display.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "Window/WindowSystem.h"

namespace Korvelund
{
    namespace
    {
        using Core::WindowSystem;

        std::shared_ptr<Window> Make(const std::shared_ptr<Display>& display, const WString& title, int x, int y,
                                     int width, int height, int style, const std::shared_ptr<Window>& parent)
        {
            if (WindowSystem::Get().connectionlost)
            {
                Print("Error: Failed to create window: the display server is gone.");
                return nullptr;
            }
            auto window = std::make_shared<Window>();
            if (!window->Initialize(display, title, x, y, width, height, style, parent))
            {
                Print("Error: Failed to create window \"" + std::string(title.ToUtf8String()) + "\".");
                return nullptr;
            }
            return window;
        }
    }

    std::shared_ptr<Window> CreateWindow(const WString& title, int x, int y, int width, int height,
                                         std::shared_ptr<Display> display, int style)
    {
        if (!Core::GameEngine::Get()) return nullptr;
        if (!display)
        {
            auto displays = GetDisplays();
            if (displays.empty())
            {
                Print("Error: Failed to create window: no display is available.");
                return nullptr;
            }
            display = displays.front();
        }
        auto window = Make(display, title, x, y, width, height, style, nullptr);
        // The events of the creation are handled before the caller goes on.
        if (window) PeekEvent();
        return window;
    }

    std::shared_ptr<Window> CreateWindow(const WString& title, int x, int y, int width, int height,
                                         std::shared_ptr<Window> parent, int style)
    {
        if (!Core::GameEngine::Get()) return nullptr;
        if (!parent)
        {
            Print("Error: Failed to create window: the parent window is null.");
            return nullptr;
        }
        if (!parent->GetHandle() || !parent->display)
        {
            Print("Error: Failed to create window: the parent window has no native window.");
            return nullptr;
        }
        return Make(parent->display, title, x, y, width, height, style, parent);
    }

    std::shared_ptr<Window> ActiveWindow()
    {
        if (!Core::GameEngine::Get()) return nullptr;
        const auto windows = WindowSystem::Get().Windows();
        if (windows.empty()) return nullptr;
        const Platform::NativeWindow focus = Platform::GetNativeFocus();
        if (!focus) return nullptr;
        for (const auto& w : windows)
            if (w->GetHandle() == focus) return w;
        return nullptr;
    }

    std::shared_ptr<Window> GetWindowAtPoint(int x, int y)
    {
        if (!Core::GameEngine::Get()) return nullptr;
        const auto windows = WindowSystem::Get().Windows();
        if (windows.empty()) return nullptr;
        const Platform::NativeWindow under = Platform::NativeWindowAtPoint(x, y);
        if (!under) return nullptr;
        for (const auto& w : windows)
            if (w->GetHandle() == under) return w;
        return nullptr;
    }

    std::shared_ptr<Window> GetEngineWindow()
    {
        auto& state = WindowSystem::Get();
        if (state.enginewindow && state.enginewindow->GetHandle()) return state.enginewindow;
        if (!Core::GameEngine::Get() || state.connectionlost) return nullptr;
        auto displays = GetDisplays();
        if (displays.empty()) return nullptr;
        auto window = std::make_shared<Window>();
        if (!window->Initialize(displays.front(), WString(), 0, 0, 1, 1, WINDOW_HIDDEN, nullptr)) return nullptr;
        state.enginewindow = window;
        return window;
    }

    iVec2 TransformPoint(const iVec2& point, const std::shared_ptr<Window>& source,
                         const std::shared_ptr<Window>& destination)
    {
        int x = point.x, y = point.y;
        if (source && source->GetHandle()) Platform::TranslateNativePoint(source->GetHandle(), 0, x, y);
        if (destination && destination->GetHandle()) Platform::TranslateNativePoint(0, destination->GetHandle(), x, y);
        return iVec2(x, y);
    }

    iVec2 TransformPoint(int x, int y, const std::shared_ptr<Window>& source, const std::shared_ptr<Window>& destination)
    {
        return TransformPoint(iVec2(x, y), source, destination);
    }

    void ClientToScreenPoint(Platform::NativeWindow window, iVec2* point)
    {
        if (point && window) Platform::TranslateNativePoint(window, 0, point->x, point->y);
    }

    void ScreenToClientPoint(Platform::NativeWindow window, iVec2* point)
    {
        if (point && window) Platform::TranslateNativePoint(0, window, point->x, point->y);
    }
}
