/*
 * Keeps two process-wide handlers in atomics, so they can be replaced while other threads use
 * them; Fail and Report each load the pointer once, then test and call that same copy.
 */
#include "Core/Failure.h"

#include <atomic>
#include <stdexcept>

#include "Platform/Console.h"

namespace Korvelund::Detail
{
    namespace
    {
        std::atomic<FailureHandler> failureHandler{nullptr};
        std::atomic<ReportHandler> reportHandler{nullptr};
    }

    void SetFailureHandler(FailureHandler handler) { failureHandler.store(handler); }
    void SetReportHandler(ReportHandler handler) { reportHandler.store(handler); }

    void Fail(const std::string& message)
    {
        if (FailureHandler handler = failureHandler.load()) handler(message);
        // A handler that returned, or none: the caller still must not go on.
        throw std::runtime_error(message);
    }

    void Report(const std::string& line)
    {
        // A handler gets the line without a newline; standard output gets one added.
        if (ReportHandler handler = reportHandler.load())
            handler(line);
        else
            Platform::WriteStandardOutput(line + "\n");
    }
}
