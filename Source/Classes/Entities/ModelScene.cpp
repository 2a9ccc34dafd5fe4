// The model's entry in scene files: the "model" object beside the entity's keys.
#include "Assets/Asset.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/Paths.h"
#include "Files/Stream.h"

namespace Korvelund
{
    bool Model::Save(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                     std::shared_ptr<Object> extra)
    {
        if (!object.is_object()) object = lumetra::table();
        lumetra::table& model = object["model"];
        if (!model.is_object()) model = lumetra::table();
        if (base)
        {
            const WString dir = CurrentDir();
            model["path"] = lumetra::table(std::string(RelativePath(base->GetPath(), dir).ToUtf8String()));
            if (!base->GetPackagePath().empty())
                model["package"] = lumetra::table(std::string(RelativePath(base->GetPackagePath(), dir).ToUtf8String()));
        }
        model["islimb"] = lumetra::table(islimb);
        return Entity::Save(object, std::move(side), std::move(scene), flags, std::move(extra));
    }

    bool Model::Load(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                     std::shared_ptr<Object> extra)
    {
        // The scene reader loads the file of "path" before the entity's keys; the side stream
        // is left where it was for the next reader.
        const std::uint64_t at = side ? side->GetPosition() : 0;
        const bool ok = Entity::Load(object, side, std::move(scene), flags, std::move(extra));
        if (side) side->Seek(at);
        return ok;
    }
}
