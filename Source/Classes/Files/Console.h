// Console output, fatal errors and console input.
#pragma once
#include <memory>
#include <string>

struct lua_State;

namespace lumetra
{
    class table;
}

namespace Korvelund
{
    class Mutex;
    class String;
    class WString;

    // Hands the text to the EVENT_PRINT listeners, then (unless one consumed it) to
    // standard output and the script debugger. From a thread other than the event thread
    // the line waits in a locked inbox that the event thread drains in order. Made inside
    // an EVENT_PRINT listener it goes to the console without emitting again, and made
    // inside the script debugger's print it is not handed to the debugger again.
    void Print(const WString& text, bool lineend = true);
    void Print(const char* text, bool lineend = true);
    // Prints now, on the event thread, the lines other threads printed and that still wait
    // in the print queue (each also waits in the event inbox, which prints it in turn when
    // it is still there). Does nothing on other threads.
    void FlushPrintQueue();
    // The lock of the print queue (the engine's mutex).
    const std::shared_ptr<Mutex>& PrintQueueMutex();
    void Print(const wchar_t* text, bool lineend = true);
    // A u"..." literal: without this it would convert to bool and print "true".
    void Print(const char16_t* text, bool lineend = true);
    void Print(const std::string& text);
    void Print(const String& text);
    void Print(int value, bool lineend = true);
    void Print(unsigned int value, bool lineend = true);
    void Print(long value, bool lineend = true);
    void Print(unsigned long value, bool lineend = true);
    void Print(long long value, bool lineend = true);
    void Print(unsigned long long value, bool lineend = true);
    void Print(float value, bool lineend = true);
    void Print(double value, bool lineend = true);
    void Print(bool value, bool lineend = true);
    // The value's text form, always with a line end.
    void Print(const lumetra::table& value);

    // Emits EVENT_ERROR; unless a listener consumed it, prints the message, shows it in a
    // "Runtime Error" box and throws std::runtime_error. When a listener consumed it, the
    // process ends with status 1. Made inside an EVENT_ERROR listener it does not emit
    // again: it prints, shows the box and throws.
    [[noreturn]] void RuntimeError(const WString& message);
    [[noreturn]] void RuntimeError(const std::string& message);
    [[noreturn]] void RuntimeError(const char* message);

    // Prints the prompt (when not empty) as a line of its own, then reads one line of
    // standard input; empty at the end of input.
    WString Input(const WString& prompt);

    // Makes the lower layers' failures (Detail::Fail) RuntimeError and their lines
    // (Detail::Report) Print. Done when the console is linked and again at engine start.
    void InstallConsoleHandlers();

    // Binds Print, RuntimeError and Input for scripts.
    void BindConsole(lua_State* L);
}
