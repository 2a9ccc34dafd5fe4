// The window procedure: every native event goes to the handler of its kind on its window.
#include <cmath>

#include "Core/ModuleState.h"
#include "Files/Console.h"
#include "Platform/Display.h"
#include "Window/Display.h"
#include "Window/Window.h"
#include "Window/WindowSystem.h"

namespace Korvelund
{
    // The procedure's way into the windows.
    struct WindowAccess
    {
        static void DpiChanged(Window& w, float scale, bool discarded) { w.OnDpiChange(scale, discarded); }
        static void RawMotion(Window& w, const Platform::NativeEvent& e) { w.OnRawMotion(e); }
        static void Lose(Window& w)
        {
            w.hwnd = 0;
            w.mapped = false;
        }
    };

    namespace
    {
        using Core::WindowSystem;
        using Platform::NativeEventType;

        // A change of the desktop's DPI setting reaches every window once.
        void SettingsChanged(bool discarded)
        {
            auto& state = WindowSystem::Get();
            int dpi = Platform::GetMonitorSource()->GetDpi();
            if (dpi <= 0) dpi = 96;
            if (state.dpi == 0 || dpi == state.dpi)
            {
                state.dpi = dpi;
                return;
            }
            state.dpi = dpi;
            const float scale = static_cast<float>(dpi) * 0.010416667f;
            for (const auto& d : state.displays)
                if (d->monitor)
                {
                    d->dpi = dpi;
                    d->scale = scale;
                }
            for (const auto& w : state.Windows()) WindowAccess::DpiChanged(*w, scale, discarded);
        }

        void ConnectionLost()
        {
            auto& state = WindowSystem::Get();
            if (state.connectionlost) return;
            state.connectionlost = true;
            state.displays.clear();
            state.windowsbyhandle.clear();
            Print("Error: The connection to the display server was lost.");
        }
    }

    void WindowProcedure(const Platform::NativeEvent& e)
    {
        switch (e.type)
        {
        case NativeEventType::SettingsChange: SettingsChanged(e.discarded); return;
        case NativeEventType::ConnectionLost:
            for (const auto& w : WindowSystem::Get().Windows()) WindowAccess::Lose(*w);
            ConnectionLost();
            return;
        case NativeEventType::RawMotion:
            // Raw motion belongs to the window with the keyboard focus.
            if (auto focused = WindowSystem::Get().inputwindow.lock()) WindowAccess::RawMotion(*focused, e);
            return;
        default: break;
        }
        // Held for the whole handler: a listener may drop every other reference.
        auto& state = WindowSystem::Get();
        const std::shared_ptr<Window> window = state.Find(e.window);
        if (!window) return;
        if (e.type == NativeEventType::FocusGained) state.inputwindow = window;
        if (e.type == NativeEventType::FocusLost && state.inputwindow.lock() == window) state.inputwindow.reset();
        switch (e.type)
        {
        case NativeEventType::Damage: window->OnExpose(e); break;
        case NativeEventType::Configure: window->OnConfigure(e); break;
        case NativeEventType::Map: window->OnMap(e); break;
        case NativeEventType::Unmap: window->OnUnmap(e); break;
        case NativeEventType::FocusGained: window->OnFocusIn(e); break;
        case NativeEventType::FocusLost: window->OnFocusOut(e); break;
        case NativeEventType::CloseRequest: window->OnCloseRequest(e); break;
        case NativeEventType::StateChange: window->OnStateChange(e); break;
        case NativeEventType::FrameChange: window->OnFrameChange(e); break;
        case NativeEventType::Destroy: window->OnDestroy(e); break;
        case NativeEventType::KeyDown: window->OnKeyDown(e); break;
        case NativeEventType::KeyUp: window->OnKeyUp(e); break;
        case NativeEventType::Character: window->OnCharacter(e); break;
        case NativeEventType::ButtonDown: window->OnButtonDown(e); break;
        case NativeEventType::ButtonUp: window->OnButtonUp(e); break;
        case NativeEventType::DoubleClick: window->OnDoubleClick(e); break;
        case NativeEventType::PointerMotion: window->OnPointerMotion(e); break;
        case NativeEventType::PointerLeave: window->OnPointerLeave(e); break;
        case NativeEventType::Wheel: window->OnWheel(e); break;
        case NativeEventType::FileDrop: window->OnFileDrop(e); break;
        case NativeEventType::SettingsChange:
        case NativeEventType::ConnectionLost:
        case NativeEventType::RawMotion: break;
        }
    }
}

namespace Korvelund::Core
{
    WindowSystem::WindowSystem() { Platform::SetNativeEventHandler(&WindowProcedure); }

    WindowSystem& WindowSystem::Get()
    {
        // The module's state lives as long as the process: looked up once.
        static WindowSystem& state = *ModuleState<WindowSystem>();
        return state;
    }

    const std::shared_ptr<WindowSystem>& WindowSystem::Shared() { return ModuleState<WindowSystem>(); }

    std::shared_ptr<Window> WindowSystem::Find(Platform::NativeWindow handle) const
    {
        if (!handle) return nullptr;
        // Events come in runs for one window: the last one found answers while it still has
        // that handle (a window's handle is its entry's key for as long as it has one).
        if (handle == lasthandle)
            if (auto last = lastfound.lock(); last && last->GetHandle() == handle) return last;
        auto it = windowsbyhandle.find(handle);
        if (it == windowsbyhandle.end()) return nullptr;
        auto window = it->second.lock();
        if (window)
        {
            lasthandle = handle;
            lastfound = window;
        }
        return window;
    }

    void WindowSystem::AddHandle(Platform::NativeWindow handle, const std::shared_ptr<Window>& window)
    {
        std::erase_if(windowsbyhandle, [](const auto& entry) { return entry.second.expired(); });
        windowsbyhandle[handle] = window;
    }

    void WindowSystem::AddWindow(const std::shared_ptr<Window>& window)
    {
        windows.remove_if([](const std::weak_ptr<Window>& w) { return w.expired(); });
        windows.push_back(window);
    }

    std::vector<std::shared_ptr<Window>> WindowSystem::Windows() const
    {
        std::vector<std::shared_ptr<Window>> list;
        for (const auto& w : windows)
            if (auto live = w.lock()) list.push_back(std::move(live));
        return list;
    }
}
