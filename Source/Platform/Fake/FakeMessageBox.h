// A message-box provider for tests: records every request and gives preset answers.
#pragma once
#include <deque>
#include <vector>

#include "Platform/MessageBox.h"

namespace Korvelund::Platform
{
    class FakeMessageBox : public MessageBoxProvider
    {
    public:
        std::vector<MessageBoxRequest> shown;
        // Answers given in order; Cancel once they run out.
        std::deque<MessageBoxAnswer> answers;

        MessageBoxAnswer Show(const MessageBoxRequest& request) override
        {
            shown.push_back(request);
            if (answers.empty()) return MessageBoxAnswer::Cancel;
            auto a = answers.front();
            answers.pop_front();
            return a;
        }
    };
}
