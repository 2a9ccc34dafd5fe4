// Modal message boxes. With no display, or KORVELUND_NO_DIALOGS=1, they answer as cancelled.
#pragma once
#include "Core/WString.h"

struct lua_State;

namespace Korvelund
{
    // An OK box.
    void Notify(const WString& text, const WString& title = WString(), bool warning = false);
    // OK and Cancel: true for OK.
    bool Confirm(const WString& text, const WString& title = WString(), bool warning = false);
    // Yes, No and Cancel: 1 yes, -1 no, 0 cancel.
    int Proceed(const WString& text, const WString& title = WString(), bool warning = false);

    // Binds Notify, Confirm and Proceed for scripts.
    void BindMessageBoxes(lua_State* L);
}
