// The engine's own binary model file ("mdl", versions 300 to 304): a tree of node records with
// transforms, LODs and meshes, and in the root a skeleton with its animations; every node may
// carry collision shapes. The last of the model loaders: a stream that does not begin with the
// file's header is declined without a message.
//
// Every count, length, id and size read from the file is checked against the bytes left (and
// the lists it indexes) before anything is allocated; a bad record prints one "Error: " line
// and fails the load, and nothing of the model built so far is kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/String.h"
#include "Core/WString.h"
#include "Engine/Loader.h"

namespace Korvelund
{
    class Bone;
    class Model;
    class Skeleton;
}

namespace Korvelund::Core
{
    class G3DModelLoader : public Loader
    {
    public:
        // The state of one load: the bytes after the header, the read position and the file's
        // version. Each load has its own, so loads on several threads share nothing.
        struct Reading
        {
            const std::uint8_t* data = nullptr;
            std::size_t size = 0;
            std::size_t position = 0;
            // The file offset of data[0], for the positions in messages.
            std::uint64_t origin = 0;
            int version = 0;
            int depth = 0;
            // The stream's path ("./" material paths are relative to its folder).
            WString path;
            std::shared_ptr<Skeleton> skeleton;
        };

        // A node tree deeper than this fails the load.
        static constexpr int MaxNodeDepth = 256;
        static constexpr int FirstVersion = 300;
        static constexpr int LastVersion = 304;

        // The extension "mdl".
        G3DModelLoader();

        bool Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags) override;

        // The record readers; each raises the load's error (caught by Load) on a bad record.
        virtual String ReadString(Reading& r);
        virtual void ReadNode(Reading& r, const std::shared_ptr<Model>& m, int flags);
        virtual void ReadLod(Reading& r, const std::shared_ptr<Model>& m, int lod, int flags);
        virtual void ReadMesh(Reading& r, const std::shared_ptr<Model>& m, int lod, int flags);
        virtual void ReadBone(Reading& r, const std::shared_ptr<Skeleton>& s, const std::shared_ptr<Bone>& b, int flags);

    };
}
