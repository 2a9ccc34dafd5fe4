// The window's input: the handlers of the keyboard and pointer events, the polled state and
// the cursor.
#include <algorithm>
#include <cmath>

#include "Core/Mutex.h"
#include "Core/Time.h"
#include "Platform/Input.h"
#include "Window/Window.h"
#include "Window/WindowSystem.h"

namespace Korvelund
{
    namespace
    {
        bool KeyInRange(int key) { return key >= 0 && key < 256; }
        bool ButtonInRange(int button) { return button >= 0 && button < 7; }

        // The slot the pointer shows: 1 while a drag of the GUI is in progress.
        int ActiveSlot() { return Core::WindowSystem::Get().dragobject.lock() ? 1 : 0; }
    }

    void Window::OnKeyDown(const Platform::NativeEvent& e)
    {
        const int k = e.code;
        if (KeyInRange(k) && keydown[k])
        {
            if (!e.discarded) DispatchEvent(EVENT_KEYREPEAT, k, 0, 0, 0, 0);
            return;
        }
        if (KeyInRange(k))
        {
            keydown[k] = true;
            keyhit[k] = true;
        }
        if (!e.discarded) DispatchEvent(EVENT_KEYDOWN, k, 0, 0, 0, 0);
    }

    void Window::OnKeyUp(const Platform::NativeEvent& e)
    {
        if (KeyInRange(e.code)) keydown[e.code] = false;
        if (!e.discarded) DispatchEvent(EVENT_KEYUP, e.code, 0, 0, 0, 0);
    }

    void Window::OnCharacter(const Platform::NativeEvent& e)
    {
        const int c = e.code;
        // Tab, Enter, Escape and the other control codes are keys, not characters.
        if (e.discarded || !(c >= 32 || c == 3 || c == 8 || c == 22 || c == 24 || c == 26)) return;
        DispatchEvent(EVENT_KEYCHAR, c, 0, 0, 0, 0);
    }

    void Window::OnButtonDown(const Platform::NativeEvent& e)
    {
        const int b = e.code;
        if (!ButtonInRange(b)) return;
        // The press grabs the pointer for this window until the release, as the server does on its own.
        const auto owner = parent.lock();
        if (((windowstyle & WINDOW_TITLEBAR) || !owner) && !NativeStyle().popup &&
            Core::WindowSystem::Get().inputwindow.lock().get() != this)
        {
            if (nativechild)
                Platform::SetNativeKeyboardFocus(hwnd);
            else if (!Platform::WindowManagerRunning())
                Platform::FocusNativeWindow(hwnd);
        }
        mousedown[b] = true;
        if (!e.discarded) DispatchEvent(EVENT_MOUSEDOWN, b, e.x, e.y, 0, 0);
        mousehit[b] = true;
        keyhit[b] = true;
        // A press where the last double click was, soon after it, is a triple click.
        if (doubleclicktime[b] != 0 && iVec2(e.x, e.y) == doubleclickposition[b] &&
            Millisecs() - doubleclicktime[b] <= static_cast<std::uint64_t>(Platform::DoubleClickTimeMs))
        {
            doubleclicktime[b] = 0;
            if (!e.discarded) DispatchEvent(EVENT_TRIPLECLICK, b, e.x, e.y, 0, 0);
        }
    }

    void Window::OnButtonUp(const Platform::NativeEvent& e)
    {
        const int b = e.code;
        if (!ButtonInRange(b)) return;
        mousedown[b] = false;
        if (!e.discarded) DispatchEvent(EVENT_MOUSEUP, b, e.x, e.y, 0, 0);
    }

    void Window::OnDoubleClick(const Platform::NativeEvent& e)
    {
        const int b = e.code;
        if (!ButtonInRange(b)) return;
        doubleclickposition[b] = iVec2(e.x, e.y);
        doubleclicktime[b] = Millisecs();
        mousedown[b] = true;
        mousehit[b] = true;
        if (e.discarded) return;
        DispatchEvent(EVENT_MOUSEDOWN, b, e.x, e.y, 0, 0);
        DispatchEvent(EVENT_DOUBLECLICK, b, e.x, e.y, 0, 0);
    }

    void Window::OnPointerMotion(const Platform::NativeEvent& e)
    {
        RefreshCursor();
        const iVec2 p(e.x, e.y);
        // A repeat of the last position is dropped only while the pointer stays inside: the
        // motion that comes back in counts, also at the spot where it left.
        if (trackingleave && p == mouseposition) return;
        mouseposition = p;
        trackingleave = true;
        if (!e.discarded) DispatchEvent(EVENT_MOUSEMOVE, 0, e.x, e.y, 0, 0);
    }

    void Window::OnPointerLeave(const Platform::NativeEvent& e)
    {
        if (!trackingleave) return;
        trackingleave = false;
        if (e.discarded) return;
        DispatchEvent(EVENT_MOUSELEAVE, 0, e.x, e.y, 0, 0);
        const iVec3 p = GetMousePosition();
        DispatchEvent(EVENT_MOUSEMOVE, 0, p.x, p.y, 0, 0);
    }

    void Window::OnWheel(const Platform::NativeEvent& e)
    {
        if (!std::isfinite(e.amount)) return;
        const float old = wheel;
        const int oldstep = static_cast<int>(std::lround(old));
        wheel = old - static_cast<float>(e.amount) * 0.008333334f;
        if (!std::isfinite(wheel)) wheel = old;
        if (wheel != old && !e.discarded)
        {
            const int fine = static_cast<int>(std::lround((wheel - old) * 100.0f));
            if (fine != 0)
            {
                Emit(EVENT_MOUSEWHEELFINE, fine, 0, 0, 0, 0);
                DispatchEvent(EVENT_MOUSEWHEELFINE, fine, e.x, e.y, 0, 0);
            }
        }
        const int newstep = static_cast<int>(std::lround(wheel));
        if (newstep != oldstep)
        {
            wheelposition = newstep;
            if (!e.discarded) DispatchEvent(EVENT_MOUSEWHEEL, newstep - oldstep, e.x, e.y, 0, 0);
        }
    }

    void Window::OnRawMotion(const Platform::NativeEvent& e)
    {
        mouseaxis[0] += static_cast<float>(e.amount);
        mouseaxis[1] += static_cast<float>(e.amounty);
    }

    void Window::OnFileDrop(const Platform::NativeEvent& e)
    {
        if (e.discarded || !(windowstyle & WINDOW_ACCEPTFILES)) return;
        const auto self = As<Window>();
        for (const auto& path : e.files) EmitEvent(EVENT_FILEDROP, self, 0, e.x, e.y, 0, 0, nullptr, WString(path));
    }

    bool Window::KeyDown(int key)
    {
        PumpMessages();
        return KeyInRange(key) && keydown[key];
    }

    bool Window::KeyHit(int key)
    {
        PumpMessages();
        if (!KeyInRange(key)) return false;
        const bool was = keyhit[key];
        keyhit[key] = false;
        return was;
    }

    bool Window::MouseDown(int button)
    {
        PumpMessages();
        return ButtonInRange(button) && mousedown[button];
    }

    bool Window::MouseHit(int button)
    {
        PumpMessages();
        if (!ButtonInRange(button)) return false;
        const bool was = mousehit[button];
        mousehit[button] = false;
        return was;
    }

    Vec3 Window::GetMouseAxis(int divisor)
    {
        PumpMessages();
        const float f = 1.0f / static_cast<float>(divisor == 0 ? 1 : divisor);
        return Vec3(mouseaxis[0] * f, mouseaxis[1] * f, wheel);
    }

    iVec3 Window::GetMousePosition()
    {
        int x = 0, y = 0;
        {
            std::lock_guard lock(*mutex);
            if (Platform::GetNativePointer(x, y) && hwnd) Platform::TranslateNativePoint(0, hwnd, x, y);
        }
        mouseposition = iVec2(x, y);
        return iVec3(x, y, wheelposition);
    }

    void Window::SetMousePosition(int x, int y)
    {
        if (!hwnd) return;
        x = std::clamp(x, -32768, 32767);
        y = std::clamp(y, -32768, 32767);
        if (!Platform::TranslateNativePoint(hwnd, 0, x, y)) return;
        Platform::WarpNativePointer(x, y);
    }

    void Window::SetMousePosition(const iVec2& p) { SetMousePosition(p.x, p.y); }

    void Window::HideMouse()
    {
        if (!cursorvisible) return;
        cursorvisible = false;
        Platform::HideNativePointer(hwnd);
    }

    void Window::ShowMouse()
    {
        if (!cursorvisible)
        {
            cursorvisible = true;
            Platform::ShowNativePointer(hwnd);
        }
        FlushMouse();
        FlushKeys();
    }

    void Window::RefreshCursor()
    {
        const std::uint64_t h = cursorhandle[ActiveSlot()];
        if (h == showncursor) return;
        showncursor = h;
        Platform::SetNativeWindowCursor(hwnd, h);
    }

    void Window::SetCursor(int kind, int slot)
    {
        if (slot != 0 && slot != 1) return;
        cursorid[slot] = kind;
        if (kind == CURSOR_NONE)
        {
            HideMouse();
            return;
        }
        if (kind >= CURSOR_DEFAULT && kind <= CURSOR_NO)
        {
            const Platform::NativeCursor h = Platform::LoadNativeCursor(kind);
            if (!h) return;
            cursorhandle[slot] = h;
        }
        if (cursorhandle[slot])
        {
            if (slot != ActiveSlot()) return;
            RefreshCursor();
        }
        if (!cursorvisible)
        {
            cursorvisible = true;
            Platform::ShowNativePointer(hwnd);
        }
    }

    void Window::SetCursorHandle(std::uint64_t cursor, int slot)
    {
        if (slot != 0 && slot != 1) return;
        if (cursorid[slot] == CURSOR_CUSTOM && cursorhandle[slot] == cursor) return;
        cursorid[slot] = CURSOR_CUSTOM;
        cursorhandle[slot] = cursor;
        if (slot == ActiveSlot()) RefreshCursor();
    }
}
