// The table writer and LoadTable of a 5 MB document beside nlohmann json alone; ParseTable and
// LoadTable of botocore's EC2 service description (2.7 MB, python3-botocore) beside simdjson's
// DOM parse of the same text and its DOM load of the same file, and nlohmann's parse of the text.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "Files/TableFiles.h"

using namespace Korvelund;
using lumetra::table;
using nlohmann::json;

namespace
{
    // An array of records with strings, integers, floats, booleans, nested arrays and objects.
    table MakeDocument(std::size_t targetBytes)
    {
        // Grows the document by 256 records at a time until its JSON text reaches targetBytes, so
        // the result may be larger by part of a round. Equal targets give equal documents, as each
        // value is derived from i.
        table doc;
        std::size_t i = 0;
        while (true)
        {
            // i is not reset between rounds, so the keys run 0 to 255, then 256 to 511, without
            // gaps.
            for (int n = 0; n < 256; ++n, ++i)
            {
                table& r = doc[static_cast<std::int64_t>(i)];
                // The inner quotes make the writer escape and the parsers unescape in each record.
                r["name"] = "entity_" + std::to_string(i) + " \"quoted\" text";
                r["id"] = static_cast<long long>(i) * 7919;
                r["visible"] = (i % 3) != 0;
                // Steps of 1/64 are exact in binary and print short: i = 10 gives 1.15625. The
                // thirds in the position below mostly have no exact form and need many digits, so
                // both kinds of number are covered.
                r["scale"] = 1.0 + static_cast<double>(i % 100) / 64.0;
                // pos is finished with before "properties" is added to r, so no reference is used
                // after its parent has grown.
                table& pos = r["position"];
                pos[0] = static_cast<double>(i) * 0.25;
                pos[1] = static_cast<double>(i % 17) - 8.5;
                pos[2] = -static_cast<double>(i) / 3.0;
                table& props = r["properties"];
                props["material"] = "Materials/Stone" + std::to_string(i % 12) + ".mat";
                props["mass"] = static_cast<double>(i % 50) + 0.5;
                props["layer"] = static_cast<long long>(i % 8);
            }
            // Measuring means serialising the whole document, so it is done once per round and not
            // per record.
            if (doc.to_json_string().size() >= targetBytes) break;
        }
        return doc;
    }

    // One document in four forms: table, nlohmann value, text and file. All come from doc, so the
    // benchmarks that use them work on the same content.
    struct Fixture
    {
        table doc;
        json value;
        std::string text;
        std::string path;
        Fixture()
        {
            doc = MakeDocument(5 << 20);
            text = doc.to_json_string();
            // Parsed from the table's own text, so NlohmannDump writes the same data as
            // TableToJsonString.
            value = json::parse(text);
            char name[] = "/tmp/korvelund-table-bench-XXXXXX";
            // mkstemp only reserves a unique name here; the descriptor is closed and the file is
            // written again by name.
            int fd = mkstemp(name);
            close(fd);
            path = name;
            // The temporary stream is closed at the end of this statement, so the text is in the
            // file before anything reads it.
            std::ofstream(path, std::ios::binary) << text;
        }
        ~Fixture() { std::remove(path.c_str()); }
    };

    Fixture& Data()
    {
        // Built on the first call, and destroyed at exit, which removes the file.
        static Fixture f;
        return f;
    }

    void TableToJsonString(benchmark::State& state)
    {
        const table& doc = Data().doc;
        for (auto _ : state) benchmark::DoNotOptimize(doc.to_json_string());
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Data().text.size()));
    }

    void NlohmannDump(benchmark::State& state)
    {
        const json& value = Data().value;
        // Indented with one tab per level. The rate below is reckoned on the table's text, not on
        // this output, so both writers are rated on the same number of bytes.
        for (auto _ : state) benchmark::DoNotOptimize(value.dump(1, '\t'));
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Data().text.size()));
    }

    void LoadTableOfFile(benchmark::State& state)
    {
        const WString path(Data().path);
        for (auto _ : state)
        {
            // The table is destroyed at the end of each pass, so freeing it is part of the time.
            table t = LoadTable(path);
            if (!t.is_object()) state.SkipWithError("load failed");
            benchmark::DoNotOptimize(t);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Data().text.size()));
    }

    // nlohmann json alone: the file read into memory and parsed.
    void NlohmannParseOfFile(benchmark::State& state)
    {
        for (auto _ : state)
        {
            std::ifstream in(Data().path, std::ios::binary);
            std::stringstream s;
            // The file goes through the stream's buffer and is copied again by str(); both are
            // part of the time.
            s << in.rdbuf();
            json j = json::parse(s.str());
            benchmark::DoNotOptimize(j);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Data().text.size()));
    }

    // Parsing through a JSON value first, then converting it to a table.
    void NlohmannParseThenTable(benchmark::State& state)
    {
        for (auto _ : state)
        {
            std::ifstream in(Data().path, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            // The JSON value is a temporary, so the time covers building and freeing both forms.
            table t(json::parse(s.str()));
            benchmark::DoNotOptimize(t);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Data().text.size()));
    }
}

namespace
{
    // The newest EC2 service description python3-botocore ships (empty when it is missing).
    const std::string& Ec2Path()
    {
        static const std::string path = [] {
            std::string best;
            const std::filesystem::path root = "/usr/lib/python3/dist-packages/botocore/data/ec2";
            std::error_code ec;
            // With the error code, a missing folder gives an empty range instead of an exception,
            // and best stays empty.
            for (const auto& entry : std::filesystem::directory_iterator(root, ec))
            {
                const auto file = entry.path() / "service-2.json";
                // Only the folder name differs between candidates, so comparing the paths as text
                // picks the greatest name, which is the newest where names are dates written year
                // first.
                if (std::filesystem::exists(file, ec) && file.string() > best) best = file.string();
            }
            return best;
        }();
        return path;
    }

    const std::string& Ec2Text()
    {
        static const std::string text = [] {
            // An empty path fails to open and leaves the text empty, which is what HaveEc2 tests.
            std::ifstream in(Ec2Path(), std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        }();
        return text;
    }

    // Marks the benchmark as skipped when there is no text; the caller must then return before its
    // loop. Its first call also reads the file, which keeps that read out of the timing.
    bool HaveEc2(benchmark::State& state)
    {
        if (!Ec2Text().empty()) return true;
        state.SkipWithError("python3-botocore's ec2 service-2.json is missing");
        return false;
    }

    void Ec2ParseTable(benchmark::State& state)
    {
        if (!HaveEc2(state)) return;
        // Converted once before the loop, so only the parse and the freeing of the table are
        // timed.
        const String text(Ec2Text());
        for (auto _ : state)
        {
            table t = ParseTable(text);
            if (!t.is_object()) state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(t);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Ec2Text().size()));
    }

    // The parse alone, the table's freeing left out of the timing.
    void Ec2ParseTableWithoutFreeing(benchmark::State& state)
    {
        if (!HaveEc2(state)) return;
        const String text(Ec2Text());
        for (auto _ : state)
        {
            table t = ParseTable(text);
            if (!t.is_object()) state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(t);
            state.PauseTiming();
            // Replacing the value frees the parsed table while the clock is stopped; what is
            // destroyed after ResumeTiming is only the null table. The gap to Ec2ParseTable is
            // roughly the cost of freeing.
            t = table(nullptr);
            state.ResumeTiming();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Ec2Text().size()));
    }

    void Ec2LoadTable(benchmark::State& state)
    {
        if (!HaveEc2(state)) return;
        const WString path(Ec2Path());
        for (auto _ : state)
        {
            // Unlike Ec2ParseTable this reads the file on each pass, so the difference between the
            // two is the cost of loading.
            table t = LoadTable(path);
            if (!t.is_object()) state.SkipWithError("load failed");
            benchmark::DoNotOptimize(t);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Ec2Text().size()));
    }

    // The peer: simdjson's DOM parse of the text in memory (its parser kept, as it is meant to be).
    void Ec2SimdjsonDom(benchmark::State& state)
    {
        if (!HaveEc2(state)) return;
        // simdjson reads in blocks that may pass the end of the text, so it needs padding there;
        // this padded copy is made once, outside the timing.
        const simdjson::padded_string text(Ec2Text());
        // The parser owns the parsed document and reuses its memory, so doc is valid only until
        // the next parse, and no tree is freed per pass as it is with a table.
        simdjson::dom::parser parser;
        for (auto _ : state)
        {
            simdjson::dom::element doc;
            if (parser.parse(text).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson failed");
            benchmark::DoNotOptimize(doc);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Ec2Text().size()));
    }

    // The peer of LoadTable: simdjson's DOM load of the same file (its read into the parser's own
    // padded buffer, then the parse; its parser kept).
    void Ec2SimdjsonLoad(benchmark::State& state)
    {
        if (!HaveEc2(state)) return;
        const std::string path = Ec2Path();
        simdjson::dom::parser parser;
        for (auto _ : state)
        {
            simdjson::dom::element doc;
            // load reads and parses in one call; get returns the error of either step.
            if (parser.load(path).get(doc) != simdjson::SUCCESS) state.SkipWithError("simdjson failed");
            benchmark::DoNotOptimize(doc);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Ec2Text().size()));
    }

    void Ec2Nlohmann(benchmark::State& state)
    {
        if (!HaveEc2(state)) return;
        for (auto _ : state)
        {
            // The value is built and freed within the pass, as in Ec2ParseTable.
            json j = json::parse(Ec2Text());
            benchmark::DoNotOptimize(j);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Ec2Text().size()));
    }
}

// In registration order the EC2 benchmarks come first; they do not call Data(), so the 5 MB
// document is built only after them.
BENCHMARK(Ec2ParseTable)->Unit(benchmark::kMillisecond);
BENCHMARK(Ec2ParseTableWithoutFreeing)->Unit(benchmark::kMillisecond);
BENCHMARK(Ec2LoadTable)->Unit(benchmark::kMillisecond);
BENCHMARK(Ec2SimdjsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(Ec2SimdjsonLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(Ec2Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(TableToJsonString)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannDump)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadTableOfFile)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannParseOfFile)->Unit(benchmark::kMillisecond);
BENCHMARK(NlohmannParseThenTable)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
