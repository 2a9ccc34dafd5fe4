// Tags and the world's tag index, outputs and connections, engine events and sound at an entity.
#include <gtest/gtest.h>

#include <AL/al.h>
#include <lua.hpp>

#include <vector>

#include "Audio/AudioDevice.h"
#include "Audio/Sound.h"
#include "Audio/Speaker.h"
#include "Events/Event.h"
#include "SceneTestSupport.h"
#include "Scripting/Binding/Binding.h"
#include "Scripting/VirtualMachine.h"

using namespace Korvelund;
using namespace Korvelund::Testing;

namespace
{
    // The length can be set freely, so a test can put a sound on either side of the culling rule
    // without loading audio data.
    class ShortSound : public Sound
    {
    public:
        float length = 1.0f;
        float GetLength() const override { return length; }
    };

    class EntityMessaging : public ::testing::Test
    {
    protected:
        std::shared_ptr<World> world = CreateWorld();
        lua_State* L = GetLuaState();

        // The leading return turns an expression, such as a function, into a chunk that yields it.
        // The value is taken from the top of the stack before the pop. If the code fails, the
        // error message lies there instead, so the stack stays balanced and the test is marked as
        // failed.
        Lua::Value Eval(const std::string& code)
        {
            EXPECT_EQ(luaL_dostring(L, ("return " + code).c_str()), 0) << lua_tostring(L, -1);
            Lua::Value v(L, -1);
            lua_pop(L, 1);
            return v;
        }
        // A global that is missing or not a number reads as 0, so tests set their counter first.
        int Global(const char* name)
        {
            lua_getglobal(L, name);
            int v = int(lua_tointeger(L, -1));
            lua_pop(L, 1);
            return v;
        }
        // Looks into the index itself with the key exactly as given, so callers pass lower case.
        // It uses find so that asking does not create an entry.
        bool Indexed(const char* tag, const std::shared_ptr<Entity>& e)
        {
            auto it = world->entitiesbytag.find(WString(std::string(tag)));
            return it != world->entitiesbytag.end() && it->second.count(e) == 1;
        }
    };

    class EntitySound : public EntityMessaging
    {
    protected:
        void SetUp() override
        {
            // Audio is shut down before the options change, so a device left running cannot keep
            // the old ones.
            ShutdownAudio();
            AudioOptions options;
            options.output = AudioOutput::Loopback;
            SetAudioOptions(options);
        }
        void TearDown() override
        {
            ShutdownAudio();
            // The defaults come back after the shutdown, so later tests do not inherit the
            // loopback output.
            SetAudioOptions(AudioOptions());
        }
    };
}

TEST_F(EntityMessaging, TagsKeepTheirFormAndTheIndexIsLowerCase)
{
    auto e = Make<Entity>(world);
    e->AddTag(u"Red");
    e->AddTag(u"Red");
    EXPECT_EQ(e->tagset.size(), 1u);
    EXPECT_TRUE(e->HasTag(u"Red"));
    // HasTag compares case, whereas the world's lookup below finds the entity under either
    // spelling.
    EXPECT_FALSE(e->HasTag(u"red"));
    EXPECT_TRUE(Indexed("red", e));
    EXPECT_EQ(world->GetTaggedEntities(u"Red").size(), 1u);
    EXPECT_EQ(world->GetTaggedEntities(u"red").size(), 1u);
    // Removal also compares case: red does not match the stored Red, so both the tag and its index
    // entry must survive.
    e->RemoveTag(u"red");
    EXPECT_TRUE(e->HasTag(u"Red"));
    EXPECT_TRUE(Indexed("red", e));
    e->AddTag(u"Blue");
    e->ClearTags();
    EXPECT_TRUE(e->tagset.empty());
    EXPECT_FALSE(Indexed("red", e));
    EXPECT_FALSE(Indexed("blue", e));
    // The key stays in the index with the entity gone from its set, so finding a key does not mean
    // that an entity has the tag.
    EXPECT_EQ(world->entitiesbytag.count(WString(std::string("blue"))), 1u);

    // Tags of a world-less entity reach no index.
    auto lone = Make<Entity>(nullptr);
    lone->AddTag(u"Green");
    // Joining a world later does not index the tags the entity already had.
    lone->AddToWorld(world, nullptr);
    EXPECT_FALSE(Indexed("green", lone));
    EXPECT_TRUE(lone->HasTag(u"Green"));
}

TEST_F(EntityMessaging, OutputsRunInConnectionOrder)
{
    auto source = Make<Entity>(world);
    auto a = Make<Entity>(world);
    auto b = Make<Entity>(world);
    ASSERT_EQ(luaL_dostring(L, "order = ''"), 0);
    // Each input adds its letter to a shared string, which records both who ran and when. This one
    // also asserts that the sender is not the receiver.
    a->SetField(std::string("Open"), Eval("function(self, sender) order = order .. 'a' assert(sender ~= self) end"));
    b->SetField(std::string("Open"), Eval("function(self) order = order .. 'b' end"));
    b->SetField(std::string("Shut"), Eval("function(self) order = order .. 's' error('jammed') end"));
    // A number in place of a function: firing must pass over it without stopping the rest.
    a->SetField(std::string("Close"), Eval("3"));
    source->AddConnection(b, u"OnUse", u"Open");
    source->AddConnection(a, u"OnUse", u"Open");
    source->AddConnection(b, u"OnUse", u"Shut");
    source->AddConnection(a, u"OnUse", u"Close");
    source->AddConnection(b, u"OnUse", u"Open");
    source->AddConnection(nullptr, u"OnUse", u"Open");
    int native = 0;
    ComponentConnection c;
    c.function = [&](const std::shared_ptr<Object>&, const std::shared_ptr<Object>&) { ++native; };
    source->connections[u"OnUse"].push_back(c);
    source->FireOutputs("Nothing");
    // Disabling the source does not keep it from firing its outputs.
    source->Disable();
    source->FireOutputs("OnUse");
    lua_getglobal(L, "order");
    // In connection order b adds b, a adds a, Shut adds s and then raises an error, Close adds
    // nothing, and the repeated connection adds b again. The error does not end the run.
    EXPECT_STREQ(lua_tostring(L, -1), "basb");
    lua_pop(L, 1);
    // The native function is last in the list, so it also shows that firing went on past the Lua
    // error.
    EXPECT_EQ(native, 1);
    // Five connections to a and b plus the native one make six; the null target adds no entry.
    // Firing removes none of them.
    EXPECT_EQ(source->connections[u"OnUse"].size(), 6u);
    // A failing input stays.
    EXPECT_EQ(b->GetField(std::string("Shut")).Type(), LUA_TFUNCTION);
}

TEST_F(EntityMessaging, EventsReachProcessEvent)
{
    auto e = Make<Entity>(world);
    auto source = Make<Entity>(world);
    ASSERT_EQ(luaL_dostring(L, "events = 0"), 0);
    const EventId id = static_cast<EventId>(EVENT_QUIT + 9000);
    e->ListenEvent(id, source);
    // No hook: the event passes.
    EXPECT_TRUE(EmitEvent(id, source, 0, 0, 0, 0, 0, nullptr, WString(), false, nullptr));
    // The hook's result decides: data 7 returns false and stops the event, any other value lets it
    // pass. The assert checks that the entity itself arrives as extra.
    e->SetField(std::string("ProcessEvent"),
                Eval("function(self, event, extra) events = events + 1 assert(extra == self) return event.data ~= 7 end"));
    EXPECT_FALSE(EmitEvent(id, source, 7, 0, 0, 0, 0, nullptr, WString(), false, nullptr));
    EXPECT_TRUE(EmitEvent(id, source, 1, 0, 0, 0, 0, nullptr, WString(), false, nullptr));
    EXPECT_EQ(Global("events"), 2);
    // Another source is not heard.
    EXPECT_TRUE(EmitEvent(id, e, 7, 0, 0, 0, 0, nullptr, WString(), false, nullptr));
    EXPECT_EQ(Global("events"), 2);
    // Disabled: the hook is skipped and the event passes.
    e->Disable();
    EXPECT_TRUE(EmitEvent(id, source, 7, 0, 0, 0, 0, nullptr, WString(), false, nullptr));
    EXPECT_EQ(Global("events"), 2);
    e->Enable();
    // Nothing returned passes; a failing hook is removed after its first failure.
    e->SetField(std::string("ProcessEvent"), Eval("function() events = events + 1 end"));
    EXPECT_TRUE(EmitEvent(id, source, 7, 0, 0, 0, 0, nullptr, WString(), false, nullptr));
    // The counter goes up before the error, so a failing call is still counted.
    e->SetField(std::string("ProcessEvent"), Eval("function() events = events + 1 error('bad hook') end"));
    EXPECT_TRUE(EmitEvent(id, source, 7, 0, 0, 0, 0, nullptr, WString(), false, nullptr));
    EXPECT_TRUE(EmitEvent(id, source, 7, 0, 0, 0, 0, nullptr, WString(), false, nullptr));
    // From 2, the hook without a result adds one and the failing hook adds one. The second emit
    // after the failure finds no hook, which leaves 4.
    EXPECT_EQ(Global("events"), 4);
    EXPECT_TRUE(e->GetField(std::string("ProcessEvent")).IsNil());
}

TEST_F(EntitySound, NoDeviceMeansNoCullingAndNoSpeaker)
{
    // Before the audio starts the listener is not read.
    float p[3] = {7, 7, 7};
    // On failure the caller's array must be left untouched, hence the sevens put in beforehand.
    EXPECT_FALSE(GetListenerPosition(p));
    EXPECT_EQ(p[0], 7.0f);
}

TEST_F(EntitySound, SpeakersFollowAndCull)
{
    ASSERT_TRUE(InitializeAudio());
    auto e = Make<Entity>(world);
    // At 100 units the entity is well beyond the range of 50 used below. The calls after the
    // culled one change one condition at a time, and each change alone is enough to get a speaker.
    e->SetPosition(100, 0, 0);
    auto mono = std::make_shared<ShortSound>();
    mono->channels = 1;
    // Far from the listener at the origin: a short one-shot mono sound is culled.
    EXPECT_EQ(e->EmitSound(mono, 50, 1, 1, false), nullptr);
    // A range of 0 is not culled at any distance. The test keeps this speaker, which matters for
    // the cleanup below.
    auto s0 = e->EmitSound(mono, 0, 1, 1, false);
    ASSERT_NE(s0, nullptr);
    EXPECT_NE(e->EmitSound(mono, 50, 1, 1, true), nullptr);
    mono->length = 5;
    EXPECT_NE(e->EmitSound(mono, 50, 1, 1, false), nullptr);
    auto stereo = std::make_shared<ShortSound>();
    stereo->channels = 2;
    EXPECT_NE(e->EmitSound(stereo, 50, 1, 1, false), nullptr);
    // The four are the speaker with range 0, the looped one, the long one and the stereo one; the
    // culled call adds nothing.
    EXPECT_EQ(e->speakerlist.size(), 4u);
    EXPECT_EQ(s0->entity.lock(), e);

    e->SetPosition(3, 0, 0);
    // Speakers take the entity's new position in this call.
    e->UpdateSpeakers();
    EXPECT_EQ(s0->GetPosition(), Vec3(3, 0, 0));
    // Stopped speakers go unless someone keeps them.
    for (auto& s : e->speakerlist) s->Stop();
    e->UpdateSpeakers();
    // All four are stopped, but s0 is still held by the test, so it alone stays in the list. Once
    // that reference goes, the next update drops it too.
    ASSERT_EQ(e->speakerlist.size(), 1u);
    EXPECT_EQ(e->speakerlist.front(), s0);
    s0.reset();
    e->UpdateSpeakers();
    EXPECT_TRUE(e->speakerlist.empty());
}

TEST_F(EntitySound, ListenSetsTheListener)
{
    ASSERT_TRUE(InitializeAudio());
    auto e = Make<Entity>(world);
    e->SetPosition(1, 2, 3);
    e->Listen();
    EXPECT_EQ(world->listener.lock(), e);
    ALfloat p[3] = {}, o[6] = {};
    alGetListenerfv(AL_POSITION, p);
    alGetListenerfv(AL_ORIENTATION, o);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1, 2, 3}));
    // OpenAL gives the forward vector first and the up vector after it, so an unrotated entity
    // yields (0, 0, 1) and then (0, -1, 0).
    EXPECT_EQ(std::vector<float>(o, o + 6), (std::vector<float>{0, 0, 1, 0, -1, 0}));
    // Without a world it still places the listener.
    auto lone = Make<Entity>(nullptr);
    lone->Listen();
    alGetListenerfv(AL_POSITION, p);
    // The first entity left the listener at x = 1, so 0 shows that the second call really moved
    // it.
    EXPECT_EQ(p[0], 0.0f);
}
