#include "Render/RenderShaderModule.h"

#include <algorithm>
#include <cstring>

#include "Core/Buffer.h"
#include "Render/Record.h"
#include "Render/RenderShader.h"

namespace Korvelund::Render
{
    RenderShaderModule::RenderShaderModule() = default;
    RenderShaderModule::~RenderShaderModule() = default;

    void RenderShaderModule::SetData(std::shared_ptr<Buffer> bytes, int s)
    {
        Detail::Record(this, "RenderShaderModule::SetData", bytes, s);
        compiled = false;
        failed = false;
        if (s < 0 || s >= RenderShader::StageCount)
        {
            data.reset();
            return;
        }
        data = std::move(bytes);
        stage = s;
        // Users holding this module in the stage relink with the new code.
        std::erase_if(users, [](const std::weak_ptr<RenderShader>& u) { return u.expired(); });
        for (auto& weak : users)
            if (auto user = weak.lock()) user->ModuleChanged(*this, s);
    }

    void RenderShaderModule::SetPath(const WString& p)
    {
        Detail::Record(this, "RenderShaderModule::SetPath", std::string(p.ToUtf8String()));
        path = p;
    }

    void RenderShaderModule::SetSourceFiles(const std::vector<WString>& files)
    {
        Detail::Record(this, "RenderShaderModule::SetSourceFiles", files);
        sourcefiles = files;
    }

    bool RenderShaderModule::IsSpirv() const
    {
        if (!data || data->GetSize() <= 3) return false;
        std::uint32_t magic = 0;
        std::memcpy(&magic, data->Data(), 4);
        return magic == 0x07230203u;
    }

    void RenderShaderModule::AddUser(const std::shared_ptr<RenderShader>& shader)
    {
        for (auto& weak : users)
            if (weak.lock() == shader) return;
        users.push_back(shader);
    }
}
