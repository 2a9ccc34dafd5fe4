// A script's pick filter carried into a world pick as the filter's extra object.
#pragma once
#include <memory>

#include "Core/Object.h"
#include "Scripting/Binding/Value.h"

namespace Korvelund
{
    class Entity;

    class WorldFilterInfo : public Object
    {
    public:
        Lua::Function function;
        Lua::Value extra;
        // The extra value is passed as the filter's second argument.
        bool hasextra = false;
        // One report per pick: the record lives for one pick.
        bool reported = false;
    };

    // Calls the filter of the WorldFilterInfo extra with the entity (and its extra value). Its
    // boolean answer counts; an error or any other answer accepts the entity (the error reported
    // once per pick).
    bool WorldPickFilter(const std::shared_ptr<Entity>& entity, const std::shared_ptr<Object>& extra);
}
