/*
 * Holds one stage's shader data and compiles it through the active device on demand, remembering
 * success or failure. New data or a rebuild resets that state and reaches the programs in the
 * users list, so that they link again. That list holds weak references, and expired ones are
 * dropped before each such pass.
 */
#include "Render/RenderShaderModule.h"

#include <algorithm>
#include <cstring>

#include "Core/Buffer.h"
#include "Render/Device.h"
#include "Render/Record.h"
#include "Render/RenderShader.h"
#include "Render/RenderingThreadManager.h"

namespace Korvelund::Render
{
    RenderShaderModule::RenderShaderModule() = default;
    RenderShaderModule::~RenderShaderModule()
    {
        if (!shader) return;
        if (auto* m = RenderingThreadManager::Instance())
        {
            // The name is only queued here, under the lock that guards the list; the destructor
            // makes no device call itself.
            std::lock_guard guard(m->deletionlock);
            m->releaseshaders.push_back(shader);
        }
    }

    void RenderShaderModule::SetData(std::shared_ptr<Buffer> bytes, int s)
    {
        Detail::Record(this, "RenderShaderModule::SetData", bytes, s);
        reflecteduniforms.clear();
        materialblocksize = -1;
        reflected = false;
        compiled = false;
        failed = false;
        if (s < 0 || s >= RenderShader::StageCount)
        {
            bytes.reset();
            return;
        }
        data = std::move(bytes);
        stage = s;
        poolmasks = -1;
        // Every program holding this module sets it again, which drops its linked state.
        std::erase_if(users, [](const std::weak_ptr<RenderShader>& u) { return u.expired(); });
        auto self = std::dynamic_pointer_cast<RenderShaderModule>(SharedFromThis());
        // SetModule registers users, so the loop walks a copy that such changes can't invalidate.
        const auto current = users;
        for (auto& weak : current)
            if (auto user = weak.lock())
                for (int k = 0; k < RenderShader::StageCount; ++k)
                    if (user->modules[k].get() == this)
                    {
                        // Setting the same module again would be no change, so the slot is emptied
                        // first; self keeps this module alive meanwhile.
                        user->SetModule(nullptr, k);
                        user->SetModule(self, k);
                        break;
                    }
    }

    void RenderShaderModule::Rebuild()
    {
        // A module not compiled yet has nothing to redo, and a failed one stays failed until
        // SetData.
        if (!compiled) return;
        compiled = false;
        std::erase_if(users, [](const std::weak_ptr<RenderShader>& u) { return u.expired(); });
        auto* d = RenderingThreadManager::ActiveDevice();
        for (auto& weak : users)
            if (auto user = weak.lock())
            {
                // Linked again into a fresh program object (Device::ReplaceProgram).
                user->linked = false;
                user->linkfailed = false;
                if (d && user->program) user->program = d->ReplaceProgram(user->program);
            }
    }

    bool RenderShaderModule::Compile()
    {
        if (compiled) return true;
        // A failure is remembered, so the same data isn't compiled on every call. A missing device
        // below isn't recorded as one, so a later call can still succeed.
        if (failed || !data || stage < 0 || stage >= RenderShader::StageCount) return false;
        auto* d = RenderingThreadManager::ActiveDevice();
        if (!d) return false;
        if (d->CompileModule(*this))
            compiled = true;
        else
            failed = true;
        return compiled;
    }

    WString RenderShaderModule::SourceName(int source) const
    {
        // With two source files, 1 gives the second name and 5 gives "5"; 0 falls back to the path
        // only when the list is empty.
        if (source >= 0 && std::size_t(source) < sourcefiles.size()) return sourcefiles[std::size_t(source)];
        if (source == 0) return path;
        return WString(std::to_string(source));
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
        // The four-byte read below needs at least four bytes.
        if (!data || data->GetSize() <= 3) return false;
        std::uint32_t magic = 0;
        // Copying avoids an unaligned read. The word is compared in native byte order, so
        // byte-swapped SPIR-V gives false.
        std::memcpy(&magic, data->Data(), 4);
        return magic == 0x07230203u;
    }

    void RenderShaderModule::AddUser(const std::shared_ptr<RenderShader>& shader)
    {
        for (auto& weak : users)
            if (weak.lock() == shader) return;
        // Stored weakly, since the program already owns its modules and a strong reference back
        // would keep both alive.
        users.push_back(shader);
    }
}
