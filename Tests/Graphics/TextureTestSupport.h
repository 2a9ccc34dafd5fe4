// What the texture tests share: the commands a texture's counterpart received, in order.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/GameEngine.h"
#include "Graphics/Texture.h"
#include "Render/CommandRecorder.h"
#include "Render/FrameStep.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Testing
{
    // Records the counterpart commands run while it lives.
    class RecordedCommands
    {
    public:
        RecordedCommands() : recorder(std::make_shared<Render::CommandRecorder>())
        {
            Core::GameEngine::Get();
            Sync();
            recorder->Take();
            Render::InstallCommandRecorder(recorder);
        }
        ~RecordedCommands() { Render::InstallCommandRecorder(nullptr); }

        // Runs what is queued, then gives "Name(arguments)" of every command that ran for the
        // counterpart (every counterpart when null) since the last call.
        std::vector<std::string> Take(const void* counterpart = nullptr)
        {
            Sync();
            std::vector<std::string> names;
            for (const auto& c : recorder->Take())
                if (!counterpart || c.counterpart == counterpart) names.push_back(c.name + "(" + c.arguments + ")");
            return names;
        }
        // The names alone.
        std::vector<std::string> Names(const void* counterpart = nullptr)
        {
            std::vector<std::string> names;
            for (auto& n : Take(counterpart)) names.push_back(n.substr(0, n.find('(')));
            return names;
        }

        static void Sync()
        {
            Render::StepFrame();
            if (auto* manager = Render::RenderingThreadManager::Get()) manager->Sync();
        }

    private:
        std::shared_ptr<Render::CommandRecorder> recorder;
    };
}
