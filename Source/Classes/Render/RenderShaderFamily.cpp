/*
 * Keeps programs in fixed arrays addressed by a key. SetShader and GetShader turn the key into the
 * same table, mask half, entry and fragment slot, so a lookup finds what was stored under equal
 * components. A key out of range is ignored on storing and gives null on lookup.
 */
#include "Render/RenderShaderFamily.h"

#include "Render/Record.h"
#include "Render/RenderShader.h"

namespace Korvelund::Render
{
    RenderShaderFamily::RenderShaderFamily() = default;
    RenderShaderFamily::~RenderShaderFamily() = default;

    void RenderShaderFamily::SetBindlessTextures(bool mode)
    {
        Detail::Record(this, "RenderShaderFamily::SetBindlessTextures", mode);
        bindlesstextures = mode;
    }

    int RenderShaderFamily::TableIndex(int primitive)
    {
        switch (primitive)
        {
        case 1: return 0;
        case 3: return 1;
        case 4: return 2;
        default: return -1;
        }
    }

    int RenderShaderFamily::EntryIndex(int pass, int vertexkind, int transparency, int dynamic)
    {
        // Bounding each component keeps two keys from sharing an entry: pass 2, vertex kind 1,
        // transparency 2, dynamic 1 gives 48 + 6 + 4 + 1 = 59, and the largest key gives 95, the
        // last below EntryCount.
        if (pass < 0 || pass > 3 || vertexkind < 0 || vertexkind > 3 || transparency < 0 || transparency > 2 || dynamic < 0 ||
            dynamic > 1)
            return -1;
        return pass * 24 + vertexkind * 6 + transparency * 2 + dynamic;
    }

    // Sharing is decided from the modules held at this moment, so a program's modules must be set,
    // and fragment 0 stored, before the other fragments. A null shader empties the slot.
    void RenderShaderFamily::SetShader(std::shared_ptr<RenderShader> shader, bool mask, int primitive, int pass,
                                       int vertexkind, int transparency, int dynamic, int fragment)
    {
        Detail::Record(this, "RenderShaderFamily::SetShader", shader, mask, primitive, pass, vertexkind, transparency,
                       dynamic, fragment);
        const int table = TableIndex(primitive), entry = EntryIndex(pass, vertexkind, transparency, dynamic);
        if (table < 0 || entry < 0 || fragment < 0 || fragment >= FragmentCount) return;
        auto& group = programs[table][mask ? 1 : 0][entry];
        // A program without a fragment module shares the first choice's program when that has one.
        if (shader && !shader->modules[4] && group[0] && group[0]->modules[4]) shader = group[0];
        group[fragment] = std::move(shader);
    }

    std::shared_ptr<RenderShader> RenderShaderFamily::GetShader(bool mask, int primitive, int pass, int vertexkind,
                                                                int transparency, int dynamic, int fragment) const
    {
        const int table = TableIndex(primitive), entry = EntryIndex(pass, vertexkind, transparency, dynamic);
        if (table < 0 || entry < 0 || fragment < 0 || fragment >= FragmentCount) return nullptr;
        return programs[table][mask ? 1 : 0][entry][fragment];
    }
}
