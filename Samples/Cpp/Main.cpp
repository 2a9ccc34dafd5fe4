// Uses the engine from C++: math values, the event queue, an image file (through the engine's
// image-codecs module) and a Lua script in the main state.
#include <string>

#include "Graphics/Codecs/ImageFile.h"
#include "Graphics/Pixmap.h"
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

    // Image files go through the engine's image-codecs module, loaded here on first use.
    auto pixmap = CreatePixmap(3, 2);
    auto png = CreateBufferStream(CreateBuffer(0));
    if (!pixmap || !pixmap->Save(png, u"png"))
    {
        Print("Error: the PNG was not written");
        return 1;
    }
    Codecs::DecodedImage back;
    Codecs::DecodeImageFile(std::span<const std::uint8_t>(png->data->Data(), png->data->GetSize()), back);
    Print("png: " + std::string(WString(back.width).ToUtf8String()) + "x" + std::string(WString(back.height).ToUtf8String()));

    std::string error;
    if (!RunString("local v = Vec3(1, 2, 3) + Vec3(4, 5, 6)\nPrint(v)\nPrint(Upper('lua'))", "sample", &error))
    {
        Print("Error: " + error);
        return 1;
    }
    return 0;
}
