// Saving and loading 10,000 entities: the scene text of their Save objects (SaveSceneText, one
// entity at a time; and the whole document built first) beside RapidJSON writing the same
// document from the same entities; Load of the parsed text beside simdjson's DOM parse of it
// (and the table parser alone beside it).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <simdjson.h>

#include "Core/String.h"
#include "Core/Table.h"
#include "Entities/Entity.h"
#include "Entities/EntitySceneText.h"
#include "Math/MathFunctions.h"

using namespace Korvelund;
using lumetra::table;

namespace
{
    // Also the number of items reported per iteration, so the rates of the cases can be compared.
    constexpr int Entities = 10000;

    struct Crowd
    {
        std::vector<std::shared_ptr<Entity>> entities;
        Crowd()
        {
            // The fixed seed gives the same sequence of numbers in each run.
            std::mt19937 random(5);
            std::uniform_real_distribution<float> place(-500.0f, 500.0f), angle(0.0f, 360.0f), size(0.5f, 2.0f);
            for (int i = 0; i < Entities; ++i)
            {
                auto e = std::make_shared<Entity>();
                e->SetPosition(place(random), place(random), place(random), false);
                e->SetRotation(angle(random), angle(random), angle(random), false);
                // Drawn once and used for all three axes, so the scale is uniform.
                const float s = size(random);
                e->SetScale(s, s, s);
                e->name = WString("crate " + std::to_string(i));
                // Tags and colours go to some entities only, so the saved objects differ in their
                // keys: entity 0 has both, entity 3 just a tag, entity 4 just a colour and entity
                // 1 neither.
                if (i % 3 == 0) e->AddTag(WString(u"loot"));
                if (i % 4 == 0) e->SetColor(0.5f, 0.25f, 1.0f, 1.0f, false);
                e->GetUuid();
                entities.push_back(e);
            }
        }
    };

    // Built at the first call and shared by all cases. The const covers the vector but not the
    // entities behind its pointers: BM_LoadEntities loads into these same objects.
    const Crowd& TheCrowd()
    {
        static Crowd crowd;
        return crowd;
    }

    // What Entity::Save and the scene file wrap around it give: {"scene": {"entities": [...]}}.
    // With `scoped`, the document is built in one storage, as a writer of many entities does
    // (lumetra::table_build_scope); otherwise each entity's Save takes a storage of its own.
    std::string SaveDocument(const Crowd& c, bool scoped = true)
    {
        // Declared before the document, so it is destroyed after it and the tables never outlive
        // the storage they were built in. The optional lets the scope last to the end of the
        // function although it is opened under a condition.
        std::optional<lumetra::table_build_scope> scope;
        if (scoped) scope.emplace(std::size_t(1) << 20);
        table document;
        table& list = document["scene"]["entities"];
        // The keys count up from 0 without gaps, and the writer turns such a table into an array.
        for (std::size_t i = 0; i < c.entities.size(); ++i) c.entities[i]->Save(list[std::int64_t(i)], nullptr, nullptr, 0, nullptr);
        return document.to_json_string("\t");
    }

    // The engine's scene text: each entity's objects built, written and freed in turn.
    std::string SaveText(const Crowd& c)
    {
        std::string text;
        SaveSceneText(c.entities, text);
        return text;
    }

    // The same document through RapidJSON's writer, keys in the order the table writer sorts them.
    class Peer
    {
    public:
        std::string Write(const Crowd& c)
        {
            // Clearing keeps the memory already reserved, so after the first call the buffer
            // seldom has to grow. The writer is made anew each time, as it keeps track of the
            // nesting.
            buffer.Clear();
            rapidjson::PrettyWriter<rapidjson::StringBuffer> w(buffer);
            // One tab per level, like the "\t" given to to_json_string, so both sides write the
            // same indentation.
            w.SetIndent('\t', 1);
            w.StartObject();
            w.Key("scene");
            w.StartObject();
            w.Key("entities");
            w.StartArray();
            for (const auto& e : c.entities) Object(w, *e);
            w.EndArray();
            w.EndObject();
            w.EndObject();
            return std::string(buffer.GetString(), buffer.GetSize());
        }

    private:
        rapidjson::StringBuffer buffer;
        using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

        // Writes each float as a string of its bits, which keeps the value exactly: 1.0 becomes
        // 0x3f800000. There are no leading zeros, so 0.0 becomes 0x0.
        static void HexArray(Writer& w, std::initializer_list<float> values)
        {
            w.StartArray();
            for (float f : values)
            {
                // Room for the two characters of the prefix and at most eight hex digits. to_chars
                // adds no terminator, so the length is passed on from its end pointer.
                char text[12] = {'0', 'x'};
                const auto r = std::to_chars(text + 2, text + sizeof(text), FloatBitsToUint(f), 16);
                w.String(text, rapidjson::SizeType(r.ptr - text));
            }
            w.EndArray();
        }
        // For values saved as plain JSON numbers, such as colour, damping and friction, where
        // HexArray above serves the transform.
        static void Numbers(Writer& w, std::initializer_list<float> values)
        {
            w.StartArray();
            for (float f : values) w.Double(double(f));
            w.EndArray();
        }

        static void Object(Writer& w, Entity& e)
        {
            const Mat4& m = e.globalmatrix;
            w.StartObject();
            w.Key("castshadows");
            w.Bool(e.castshadows);
            w.Key("collisiontype");
            w.Int(e.GetCollisionType());
            // White is the default and is left out, so in this crowd the key appears for every
            // fourth entity. Name and tags are likewise left out when empty.
            if (e.colorvalue != Vec4(1.0f))
            {
                w.Key("color");
                Numbers(w, {e.colorvalue.x, e.colorvalue.y, e.colorvalue.z, e.colorvalue.w});
            }
            w.Key("damping");
            Numbers(w, {e.GetDamping().x, e.GetDamping().y});
            w.Key("decallayers");
            w.Int64(e.GetDecalLayers());
            w.Key("elasticity");
            w.Double(double(e.GetElasticity()));
            w.Key("friction");
            Numbers(w, {e.GetFriction().x, e.GetFriction().y});
            w.Key("gravity");
            w.Bool(e.GetGravityMode());
            w.Key("matrix");
            // All 16 values in one flat array, row after row: i, j, k and then t.
            HexArray(w, {m.i.x, m.i.y, m.i.z, m.i.w, m.j.x, m.j.y, m.j.z, m.j.w, m.k.x, m.k.y, m.k.z, m.k.w, m.t.x, m.t.y, m.t.z, m.t.w});
            if (!e.name.empty())
            {
                const std::string name = e.name.ToUtf8String();
                w.Key("name");
                w.String(name.data(), rapidjson::SizeType(name.size()));
            }
            w.Key("navobstacle");
            w.Bool(e.GetNavObstacle());
            w.Key("physicsmode");
            w.Int(e.GetPhysicsMode());
            w.Key("pickmode");
            w.Int(e.GetPickMode());
            w.Key("position");
            HexArray(w, {e.localposition.x, e.localposition.y, e.localposition.z});
            w.Key("quaternion");
            HexArray(w, {e.localquaternion.x, e.localquaternion.y, e.localquaternion.z, e.localquaternion.w});
            w.Key("reflection");
            w.Bool(e.GetReflection());
            w.Key("renderlayers");
            w.Int64(e.GetRenderLayers());
            w.Key("rotation");
            HexArray(w, {e.localrotation.x, e.localrotation.y, e.localrotation.z});
            w.Key("scale");
            HexArray(w, {e.localscale.x, e.localscale.y, e.localscale.z});
            w.Key("sweptcollision");
            w.Bool(e.GetSweptCollision());
            if (!e.tagset.empty())
            {
                // The array is opened only when there is at least one tag, so an empty one is
                // never written.
                w.Key("tags");
                w.StartArray();
                for (const WString& tag : e.tagset)
                {
                    const std::string t = tag.ToUtf8String();
                    w.String(t.data(), rapidjson::SizeType(t.size()));
                }
                w.EndArray();
            }
            const std::string uuid = e.GetUuid();
            w.Key("uuid");
            w.String(uuid.data(), rapidjson::SizeType(uuid.size()));
            w.Key("viewrange");
            w.Double(double(e.GetViewRange()));
            w.EndObject();
        }
    };

    // The two texts hold the same document: each parsed and written again by the table writer.
    bool SameDocument(const std::string& a, const std::string& b)
    {
        table x, y;
        return table::parse_json(a, x) && table::parse_json(b, y) && x.to_json_string() == y.to_json_string();
    }

    void BM_SaveEntities(benchmark::State& state)
    {
        const Crowd& c = TheCrowd();
        // Stricter than SameDocument, as the two texts must match byte for byte. The check runs
        // before the loop and is not timed.
        if (SaveText(c) != SaveDocument(c))
        {
            state.SkipWithError("SaveSceneText differs from the whole document's text");
            return;
        }
        std::size_t bytes = 0;
        for (auto _ : state)
        {
            // The string lives inside the loop, so releasing it counts in each iteration, as it
            // does in the other cases that write text.
            std::string text = SaveText(c);
            bytes = text.size();
            benchmark::DoNotOptimize(text.data());
        }
        state.counters["bytes"] = double(bytes);
        state.SetItemsProcessed(state.iterations() * Entities);
    }
    BENCHMARK(BM_SaveEntities)->Unit(benchmark::kMillisecond);

    // The whole document built in one storage, then written.
    void BM_SaveEntitiesWhole(benchmark::State& state)
    {
        const Crowd& c = TheCrowd();
        for (auto _ : state)
        {
            std::string text = SaveDocument(c);
            benchmark::DoNotOptimize(text.data());
        }
        state.SetItemsProcessed(state.iterations() * Entities);
    }
    BENCHMARK(BM_SaveEntitiesWhole)->Unit(benchmark::kMillisecond);

    // Each entity's Save in a storage of its own (no scope around the document).
    void BM_SaveEntitiesUnscoped(benchmark::State& state)
    {
        const Crowd& c = TheCrowd();
        for (auto _ : state)
        {
            std::string text = SaveDocument(c, false);
            benchmark::DoNotOptimize(text.data());
        }
        state.SetItemsProcessed(state.iterations() * Entities);
    }
    BENCHMARK(BM_SaveEntitiesUnscoped)->Unit(benchmark::kMillisecond);

    // The two steps of the save apart: Save into the document, and the document's text.
    void BM_SaveEntitiesToTables(benchmark::State& state)
    {
        const Crowd& c = TheCrowd();
        for (auto _ : state)
        {
            // Opened before the document and closed after it in every iteration, so setting up and
            // freeing the storage are part of the time.
            lumetra::table_build_scope scope(std::size_t(1) << 20);
            table document;
            table& list = document["scene"]["entities"];
            for (std::size_t i = 0; i < c.entities.size(); ++i) c.entities[i]->Save(list[std::int64_t(i)], nullptr, nullptr, 0, nullptr);
            // Hands the built map to the benchmark library, so that the compiler cannot drop the
            // work as unused.
            benchmark::DoNotOptimize(document.map.get());
        }
        state.SetItemsProcessed(state.iterations() * Entities);
    }
    BENCHMARK(BM_SaveEntitiesToTables)->Unit(benchmark::kMillisecond);

    void BM_WriteSavedTables(benchmark::State& state)
    {
        // Built once, before the loop, so that only the writing is timed.
        const Crowd& c = TheCrowd();
        table document;
        table& list = document["scene"]["entities"];
        for (std::size_t i = 0; i < c.entities.size(); ++i) c.entities[i]->Save(list[std::int64_t(i)], nullptr, nullptr, 0, nullptr);
        for (auto _ : state)
        {
            std::string text = document.to_json_string("\t");
            benchmark::DoNotOptimize(text.data());
        }
        state.SetItemsProcessed(state.iterations() * Entities);
    }
    BENCHMARK(BM_WriteSavedTables)->Unit(benchmark::kMillisecond);

    void BM_SaveEntitiesRapidJson(benchmark::State& state)
    {
        const Crowd& c = TheCrowd();
        Peer peer;
        // Compares content and not bytes, since the two writers may spell a number differently. If
        // the documents differ, the times would not be comparable, so the case is skipped.
        if (!SameDocument(peer.Write(c), SaveText(c)))
        {
            state.SkipWithError("RapidJSON's document differs from Save's");
            return;
        }
        std::size_t bytes = 0;
        for (auto _ : state)
        {
            std::string text = peer.Write(c);
            bytes = text.size();
            benchmark::DoNotOptimize(text.data());
        }
        state.counters["bytes"] = double(bytes);
        state.SetItemsProcessed(state.iterations() * Entities);
    }
    BENCHMARK(BM_SaveEntitiesRapidJson)->Unit(benchmark::kMillisecond);

    // Parses the saved text and loads every entity from its object.
    void BM_LoadEntities(benchmark::State& state)
    {
        const Crowd& c = TheCrowd();
        const std::string text = SaveDocument(c);
        for (auto _ : state)
        {
            // A new document in each iteration, so the time covers parsing, loading and freeing
            // the tables.
            table document;
            if (!table::parse_json(text, document))
            {
                state.SkipWithError("the saved text does not parse");
                return;
            }
            table& list = document["scene"]["entities"];
            bool ok = true;
            for (std::size_t i = 0; i < c.entities.size(); ++i)
                ok = c.entities[i]->Load(list[std::int64_t(i)], nullptr, nullptr, 0, nullptr) && ok;
            if (!ok)
            {
                state.SkipWithError("an entity failed to load");
                return;
            }
        }
        // The text is the same in each iteration, so its size times the iterations gives the bytes
        // read and thus the throughput.
        state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
        state.SetItemsProcessed(state.iterations() * Entities);
    }
    BENCHMARK(BM_LoadEntities)->Unit(benchmark::kMillisecond);

    // The table parser alone.
    void BM_ParseEntities(benchmark::State& state)
    {
        const std::string text = SaveDocument(TheCrowd());
        for (auto _ : state)
        {
            table document;
            if (!table::parse_json(text, document))
            {
                state.SkipWithError("the saved text does not parse");
                return;
            }
            benchmark::DoNotOptimize(document.map.get());
        }
        state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
        state.SetItemsProcessed(state.iterations() * Entities);
    }
    BENCHMARK(BM_ParseEntities)->Unit(benchmark::kMillisecond);

    void BM_ParseEntitiesSimdjson(benchmark::State& state)
    {
        // simdjson may read a little past the end of its input, so the text is copied once into a
        // string with padding, outside the timed loop.
        const simdjson::padded_string text(SaveDocument(TheCrowd()));
        // Kept across iterations so that its buffers are used again. The parsed element points
        // into the parser and is valid only until the next parse.
        simdjson::dom::parser parser;
        for (auto _ : state)
        {
            simdjson::dom::element document;
            if (parser.parse(text).get(document) != simdjson::SUCCESS)
            {
                state.SkipWithError("simdjson does not parse the saved text");
                return;
            }
            benchmark::DoNotOptimize(document);
        }
        state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
        state.SetItemsProcessed(state.iterations() * Entities);
    }
    BENCHMARK(BM_ParseEntitiesSimdjson)->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
