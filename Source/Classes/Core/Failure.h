// The one seam through which the layers below the file module raise misuse and print
// lines. The console installs the handlers that turn them into EVENT_ERROR, console
// output and the "Runtime Error" box; until then a failure throws and a line goes to
// standard output.
#pragma once
#include <string>

namespace Korvelund::Detail
{
    // Must not return: it reports the message and throws (or ends the process).
    using FailureHandler = void (*)(const std::string& message);
    using ReportHandler = void (*)(const std::string& line);

    void SetFailureHandler(FailureHandler handler);
    void SetReportHandler(ReportHandler handler);

    // A misuse: the installed failure handler (RuntimeError once the console is linked),
    // else std::runtime_error with the message.
    [[noreturn]] void Fail(const std::string& message);
    // One line through the installed report handler (Print once the console is linked).
    void Report(const std::string& line);
}
