// The scene document of a list of entities, written one entity at a time.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace Korvelund
{
    class Entity;
    class Object;
    class Stream;

    // {"scene": {"entities": [...]}} with each entity's Save object, in the tables writer's
    // layout with tab indents (what to_json_string("\t") gives for the whole document). Each
    // object is built, written and freed before the next entity's Save. False, with the text
    // unchanged, when a Save fails or an entity is null.
    bool SaveSceneText(const std::vector<std::shared_ptr<Entity>>& entities, std::string& text,
                       std::shared_ptr<Stream> side = nullptr, std::shared_ptr<Object> scene = nullptr, int flags = 0,
                       std::shared_ptr<Object> extra = nullptr);
}
