// Uses the engine from C++: math values, the event queue and a Lua script in the main state.
#include <string>

#include "Korvelund.h"

using namespace Korvelund;

int main()
{
    Vec3 sum = Vec3(1, 2, 3) + Vec3(4, 5, 6);
    Print("C++: " + std::string(WString(sum.x).ToUtf8String()) + " " + std::string(WString(sum.z).ToUtf8String()));

    // Printed lines are queued as EVENT_PRINT too; the quit event comes after them.
    EmitEvent(EVENT_QUIT);
    Event event;
    do event = WaitEvent();
    while (event.id != EVENT_QUIT);
    Print("event: quit");

    std::string error;
    if (!RunString("local v = Vec3(1, 2, 3) + Vec3(4, 5, 6)\nPrint(v)\nPrint(Upper('lua'))", "sample", &error))
    {
        Print("Error: " + error);
        return 1;
    }
    return 0;
}
