// Tags with the world's index, outputs and their connections, engine events and sound.
#include "Audio/AudioDevice.h"
#include "Audio/Sound.h"
#include "Audio/Speaker.h"
#include "Entities/Entity.h"
#include "Events/Event.h"
#include "Math/Mat4.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/ScriptServices.h"
#include "World/World.h"

namespace Korvelund
{
    // The tag is kept as written in the entity's own set, while the world's index is keyed by the
    // lower-case form, so "Door" is indexed under "door". Without a live world only the set
    // changes.
    void Entity::AddTag(const WString& tag)
    {
        tagset.insert(tag);
        if (auto w = world.lock()) w->entitiesbytag[tag.Lower()].insert(std::static_pointer_cast<Entity>(SharedFromThis()));
    }

    // A tag the entity does not hold ends the call before the index is touched.
    void Entity::RemoveTag(const WString& tag)
    {
        auto it = tagset.find(tag);
        if (it == tagset.end()) return;
        tagset.erase(it);
        if (auto w = world.lock()) w->entitiesbytag[tag.Lower()].erase(std::static_pointer_cast<Entity>(SharedFromThis()));
    }

    bool Entity::HasTag(const WString& tag) const { return tagset.count(tag) != 0; }

    void Entity::ClearTags()
    {
        // RemoveTag erases from tagset, which would invalidate an iterator over it, so the loop
        // walks a copy. Going through RemoveTag also takes the entity out of the world's index.
        const auto copy = tagset;
        for (const WString& tag : copy) RemoveTag(tag);
        tagset.clear();
    }

    // Connections made here carry no function, so FireOutputs resolves the input by name on the
    // target when the output fires. Repeated calls append, so a duplicate connection fires twice.
    void Entity::AddConnection(std::shared_ptr<Entity> target, const WString& output, const WString& input)
    {
        if (!target) return;
        ComponentConnection c;
        c.target = target;
        c.input = input;
        connections[output].push_back(std::move(c));
    }

    void Entity::FireOutputs(const std::string& output)
    {
        auto it = connections.find(WString(output));
        if (it == connections.end()) return;
        // An input may add connections: the records are walked from a copy.
        const auto records = it->second;
        auto self = std::static_pointer_cast<Entity>(SharedFromThis());
        for (const ComponentConnection& c : records)
        {
            // A record with a function bypasses the script lookup. It gets the locked target as it
            // is, which is null once the target has expired.
            if (c.function)
            {
                c.function(self, c.target.lock());
                continue;
            }
            auto target = std::dynamic_pointer_cast<Entity>(c.target.lock());
            if (!target) continue;
            // The field is looked up at each firing, so a script may replace or remove it between
            // firings. A target without a function under that name is skipped.
            Lua::Value f = target->GetField(std::string(c.input.ToUtf8String()));
            if (f.Type() != LUA_TFUNCTION) continue;
            lua_State* L = f.State();
            std::vector<Lua::Value> results;
            // A script error is counted and the loop goes on, so one failing input does not stop
            // the remaining connections.
            if (!CallLuaFunction(Lua::Function(f), {Lua::Value::From(L, target), Lua::Value::From(L, self)}, results))
                CountUncaughtScriptError();
        }
    }

    // The extra object is the entity that ListenEvent registered. The result is true unless the
    // script handler itself returns a boolean false: a missing or disabled entity, no handler, a
    // failing handler or a result of another type all give true.
    bool EntityEventListener(const Event& event, std::shared_ptr<Object> extra)
    {
        auto e = std::dynamic_pointer_cast<Entity>(extra);
        if (!e || !e->GetEnabled()) return true;
        Lua::Value f = e->GetField(std::string("ProcessEvent"));
        if (f.Type() != LUA_TFUNCTION) return true;
        lua_State* L = f.State();
        std::vector<Lua::Value> results;
        if (!CallLuaFunction(Lua::Function(f),
                             {Lua::Value::From(L, e), Lua::Value::From(L, ForScripts(event)), Lua::Value::From(L, e)}, results))
        {
            CountUncaughtScriptError();
            // A failing handler is not called again.
            e->RemoveField("ProcessEvent");
            return true;
        }
        if (!results.empty() && results[0].Type() == LUA_TBOOLEAN) return results[0].As<bool>();
        return true;
    }

    void Entity::ListenEvent(int id, std::shared_ptr<Object> source)
    {
        // The qualified name reaches the free function, which this member would otherwise hide.
        // The entity goes along as the extra object that EntityEventListener casts back.
        Korvelund::ListenEvent(static_cast<EventId>(id), std::move(source), &EntityEventListener, SharedFromThis());
    }

    namespace
    {
        bool UpdateSoundEntity(Object& o)
        {
            auto* e = dynamic_cast<Entity*>(&o);
            if (!e) return false;
            // Finished speakers are dropped first, so the result tells whether any remain after
            // this pass.
            e->UpdateSpeakers();
            return !e->speakerlist.empty();
        }
    }

    std::shared_ptr<Speaker> Entity::EmitSound(std::shared_ptr<Sound> sound, float range, float volume, float pitch, bool loop)
    {
        const Vec3 at = GetPosition(true);
        // Only short, mono, one-shot sounds are culled: with range 10 and the listener 12 away,
        // null is returned and no speaker is made. A looping or longer sound is started anyway,
        // since it could still be heard later.
        if (range > 0.0f && sound && sound->channels == 1 && !loop && sound->GetLength() < 3.0f)
        {
            // Without a device there is no listener to measure from: nothing is culled.
            float listener[3];
            if (GetListenerPosition(listener) && (Vec3(listener[0], listener[1], listener[2]) - at).Length() > range)
                return nullptr;
        }
        auto speaker = CreateSpeaker();
        if (!speaker) return nullptr;
        speaker->SetPosition(at);
        speaker->SetVolume(volume);
        speaker->SetPitch(pitch);
        speaker->SetLooping(loop);
        speaker->SetSound(sound);
        if (range > 0.0f) speaker->SetRange(range);
        speaker->entity = SharedFromThis();
        speaker->Play();
        SetSoundEntityUpdate(&UpdateSoundEntity);
        AddSoundEntity(SharedFromThis());
        // The list holds a reference, so the sound plays on when the caller discards the returned
        // speaker.
        speakerlist.push_back(speaker);
        return speaker;
    }

    void Entity::UpdateSpeakers()
    {
        if (speakerlist.empty()) return;
        const Vec3 at = GetPosition(true);
        for (auto it = speakerlist.begin(); it != speakerlist.end();)
        {
            (*it)->SetPosition(at);
            // A use count of 1 means that only this list holds the speaker. One that a caller
            // still holds stays after it stops, so it can be played again and still follow the
            // entity.
            if ((*it)->GetState() == SPEAKER_STOPPED && it->use_count() == 1)
                it = speakerlist.erase(it);
            else
                ++it;
        }
    }

    void Entity::Listen()
    {
        if (auto w = world.lock()) w->listener = std::static_pointer_cast<Entity>(SharedFromThis());
        // The listener hears along the entity's z axis with its y axis down; PlaceListener takes
        // "at" from the negated third row and "up" from the second.
        Mat4 m = globalmatrix;
        // With both rows negated, the "at" taken from the negated third row is the entity's own z
        // axis again, and "up" is its negated y axis. This works on a copy; globalmatrix is
        // unchanged.
        m.j = -m.j;
        m.k = -m.k;
        PlaceListener(m);
    }
}
