/*
 * Turns a JSON family document into GPU programs filed under draw keys. Load parses the text,
 * loads a named root through LoadShaderFamily, which can re-enter Load, and merges the family's
 * own section over a copy of the root's document. Build then walks the result, makes its programs
 * through LoadShader and queues them to the rendering-thread counterpart. Nested loads share one
 * chain of cache keys, which stops roots that lead back to themselves, and a reload counter tells
 * LoadDefaultShaderFamily when its held family must be looked up again.
 */
#include "Graphics/ShaderFamily.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>

#include <nlohmann/json.hpp>

#include "Assets/AssetKind.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Files/TableFiles.h"
#include "Graphics/RenderCommands.h"
#include "Graphics/Shader.h"
#include "Graphics/ShaderModule.h"
#include "Render/RenderShader.h"
#include "Render/RenderShaderFamily.h"

namespace Korvelund
{
    namespace
    {
        using json = nlohmann::json;

        // Roots deeper than this fail the load (a chain that never ends in a family).
        constexpr int MaxRootDepth = 32;
        // Far more nesting than a family's sections, masks and stages need.
        constexpr int MaxFamilyDepth = 64;

        // The cache keys of the families whose Load is running, outermost first, and whether a
        // root chain came back to one of them during the outermost load.
        struct LoadingChain
        {
            // A key stays here from the start of its Load to the return, so the size is also the
            // current root depth.
            std::vector<WString> keys;
            bool broken = false;
        };
        LoadingChain& Chain()
        {
            // One list for the whole process, without a lock: families must load on one thread at
            // a time.
            static LoadingChain chain;
            return chain;
        }

        bool Container(const json& j) { return j.is_object() || j.is_array(); }

        // The family's document over its root's: objects merge by key and arrays by position,
        // any other value of the family replaces the root's; empty objects and arrays stay.
        // A non-empty object or array meeting a value of another kind (not null, not empty)
        // does not merge (false, with the JSON pointer of the clash). Without recursion: no depth runs out the stack.
        bool MergeOver(json& target, const json& own, std::string& clash)
        {
            // Each step names its place by its parent's place and its own key, so that no
            // step copies the path above it.
            struct Place
            {
                // An index into places, not a pointer, since the vector moves its elements as it
                // grows.
                std::size_t parent;
                std::string key;
            };
            struct Step
            {
                json* target;
                const json* own;
                std::size_t place;
            };
            // Place 0 is the document itself. The walk in pointer() ends there, so its empty key
            // never shows up in a path.
            std::vector<Place> places{{0, std::string()}};
            std::vector<Step> steps{{&target, &own, 0}};
            // Keys are gathered from the leaf upwards and written in reverse. With places {0, ""},
            // {0, "static"}, {1, "float"}, pointer(2) gathers "float", "static" and gives
            // "/static/float".
            auto pointer = [&](std::size_t place) {
                std::vector<const std::string*> keys;
                for (; place != 0; place = places[place].parent) keys.push_back(&places[place].key);
                std::string out;
                // No further key is added once 200 characters are reached, and the cut at the end
                // trims what the last key ran over.
                for (auto k = keys.rbegin(); k != keys.rend() && out.size() < 200; ++k)
                {
                    out += '/';
                    // The escapes of a JSON pointer: a key "a/b" is written "a~1b", so that its
                    // slash does not read as a new level.
                    for (char c : **k) out += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
                }
                return out.substr(0, 200);
            };
            while (!steps.empty())
            {
                // A copy, not a reference: the pop below ends the element's life, and later pushes
                // may move the vector's storage.
                const Step step = steps.back();
                steps.pop_back();
                json& t = *step.target;
                const json& o = *step.own;
                if (t.is_object() && o.is_object())
                {
                    for (auto& [key, value] : o.items())
                    {
                        // A key the root lacks is copied whole, a shared one waits as a further
                        // step. Adding keys leaves the pointers already queued valid, because a
                        // json object is a std::map and its values do not move.
                        auto found = t.find(key);
                        if (found == t.end())
                            t[key] = value;
                        else
                        {
                            places.push_back({step.place, key});
                            steps.push_back({&*found, &value, places.size() - 1});
                        }
                    }
                    continue;
                }
                if (t.is_array() && o.is_array())
                {
                    // The new elements first: later pointers into the array stay valid.
                    const std::size_t common = std::min(t.size(), o.size());
                    // With two elements in the root and three in the family, the third is appended
                    // as it is and elements 0 and 1 are queued for merging.
                    for (std::size_t i = t.size(); i < o.size(); ++i) t.push_back(o[i]);
                    for (std::size_t i = 0; i < common; ++i)
                    {
                        places.push_back({step.place, std::to_string(i)});
                        steps.push_back({&t[i], &o[i], places.size() - 1});
                    }
                    continue;
                }
                // A null or an empty object or array of the family leaves the root's as it is.
                if (Container(t) && (o.is_null() || (Container(o) && o.empty()))) continue;
                const bool full = Container(o) && !o.empty();
                // Object with object and array with array are done by now. A root's {"a":1}
                // against 5 clashes, and so does a root's 5 against {"a":1}. A root's null, {} or
                // [] gives way to any value that gets here, and a root's 5 gives way to null, {}
                // or [].
                if ((Container(t) && !t.empty()) || (full && !t.is_null() && !Container(t)))
                {
                    clash = pointer(step.place);
                    return false;
                }
                t = o;
            }
            return true;
        }

        // Counts the reloads of every family: a held default family is looked up again after one.
        std::atomic<std::uint64_t> familyreloads{0};

        struct HeldDefaultFamily
        {
            // Guards the fields below. It is held to compare or store them, not while a family
            // loads.
            std::mutex mutex;
            // Weak, so that holding the default family does not keep it alive once its users have
            // let it go.
            std::weak_ptr<ShaderFamily> family;
            WString key;
            // The current directory the path was resolved against.
            WString directory;
            std::uint64_t reloads = 0;
        };
        HeldDefaultFamily& HeldDefault()
        {
            static auto* held = new HeldDefaultFamily(); // outlives the materials freed at exit
            return *held;
        }

        const AssetKind& ShaderFamilyKind()
        {
            static const AssetKind kind = [] {
                AssetKind k = AssetKind::Of<ShaderFamily>(u"shader family");
                // Every combination of flags becomes 0, LOAD_QUIET included.
                k.reloadflags = [](int) { return 0; };
                k.shownbase = [] { return CurrentDir(); };
                return k;
            }();
            return kind;
        }

        WString Shown(const WString& path) { return ShownAssetPath(path, CurrentDir()); }

        // Null in gives null out, so lookups can be nested without a check at each level. The
        // result points into the document and lasts as long as that value stays in place.
        const json* Member(const json* node, const char* name)
        {
            if (!node || !node->is_object()) return nullptr;
            auto it = node->find(name);
            return it == node->end() ? nullptr : &*it;
        }
        // A member of another kind counts as absent: "triangles": 5 gives null just as a missing
        // "triangles" does.
        const json* ObjectMember(const json* node, const char* name)
        {
            const json* m = Member(node, name);
            return m && m->is_object() ? m : nullptr;
        }
        // The member's text when it is a string.
        bool Text(const json* node, const std::string& name, std::string& out)
        {
            // On false the output keeps its old value. Build relies on this when it tries an
            // optional member straight into a slot of its path array.
            if (!node || !node->is_object()) return false;
            auto it = node->find(name);
            if (it == node->end() || !it->is_string()) return false;
            out = it->get<std::string>();
            return true;
        }

        // The position in each of these two lists is the value that goes into the key: "dynamic"
        // is 1, and "mask" at position 1 gives true.
        constexpr const char* Dynamics[] = {"static", "dynamic"};
        constexpr const char* Masks[] = {"opaque", "mask"};
        // The number beside each name is passed on as the primitive part of the key.
        constexpr std::pair<const char*, int> Primitives[] = {{"default", 1}, {"triangles", 3}, {"quads", 4}};
        // The position is the stage number. Position 4, the fragment stage, has no fixed name
        // here, since Build picks one of four for it.
        constexpr const char* StageMembers[] = {"vertex", "tessellationControl", "tessellationEvaluation", "geometry", nullptr,
                                                "compute"};

        // Ties a key's place in the chain to a scope, so that each way out of Load removes it,
        // early returns and exceptions included.
        struct ChainEntry
        {
            explicit ChainEntry(WString key) { Chain().keys.push_back(std::move(key)); }
            ~ChainEntry()
            {
                Chain().keys.pop_back();
                // The mark outlives the inner loads and is cleared with the outermost one, so that
                // each family along a broken chain sees it and fails, while the next separate load
                // starts fresh.
                if (Chain().keys.empty()) Chain().broken = false;
            }
        };
    }

    // The counterpart is made once, and queued commands hold their own pointer to it, so a command
    // still waiting when the family is freed has a live target.
    ShaderFamily::ShaderFamily() : document(std::make_unique<json>()), renderfamily(std::make_shared<Render::RenderShaderFamily>()) {}

    ShaderFamily::~ShaderFamily()
    {
        // A destructor never throws: a line that cannot be printed is dropped.
        try
        {
            if (!pathtext.empty()) Print(u"Deleting shader family \"" + Shown(pathtext) + u"\"");
        }
        catch (const std::exception&)
        {
        }
    }

    void ShaderFamily::Reset()
    {
        shaders.clear();
        *document = json();
    }

    bool ShaderFamily::Reload(int flags)
    {
        // Counted before anything is read, so a reload that fails also makes
        // LoadDefaultShaderFamily look its family up again.
        familyreloads.fetch_add(1, std::memory_order_acq_rel);
        Reset();
        // A family given a stream but no path takes over the stream's path. The waiting stream
        // also goes before the file on disk.
        if (pathtext.empty() && loadingstream) pathtext = loadingstream->path;
        Print(u"Loading shader family \"" + Shown(pathtext) + u"\"");
        auto stream = loadingstream ? loadingstream : ReadFile(pathtext);
        if (!stream) return false;
        return Load(stream, flags);
    }

    std::shared_ptr<Asset> ShaderFamily::Copy() { RuntimeError("Shader families cannot be copied"); }

    // Gives "null" before the first successful load and after Reset, as the document is then a
    // JSON null.
    std::string ShaderFamily::GetDocumentText() const { return document->dump(); }

    bool ShaderFamily::Load(std::shared_ptr<Stream> stream, int)
    {
        if (!stream) return false;
        // The stream's own path comes first: "./" roots and the chain key follow the file the text
        // came from.
        const WString streampath = stream->path.empty() ? pathtext : stream->path;
        const WString key = AssetCacheKey(streampath);
        auto& chain = Chain();
        // Tested before this family's key is added: 32 families may be in the chain, and the 33rd
        // fails along with all that wait for it.
        if (chain.keys.size() >= MaxRootDepth)
        {
            Print(u"Error: Shader family roots nest deeper than " + WString(MaxRootDepth) + u" families at \"" + Shown(streampath) + u"\"");
            chain.broken = true;
            return false;
        }
        // Lives until Load returns, so the key is in the chain while the root loads further down.
        ChainEntry entry(key);

        const std::uint64_t size = stream->GetSize(), position = stream->GetPosition();
        // Reads from the current position to the end: size 100 at position 20 gives 80 bytes. A
        // position at or past the end gives an empty text instead of a wrapped-around size, and
        // the parser then refuses it as not JSON.
        std::string text(size > position ? size - position : 0, '\0');
        // Cuts the text to the bytes really read, so that no zero padding reaches the parser after
        // a short read.
        if (!text.empty()) text.resize(stream->Read(text.data(), text.size()));
        json parsed;
        try
        {
            parsed = json::parse(text);
        }
        catch (const std::exception& e)
        {
            // The parser's message quotes the text it stopped at: a bounded excerpt of it.
            Print(u"Error: Shader family \"" + Shown(streampath) + u"\" is not JSON: " + WString(TextExcerpt(e.what())));
            return false;
        }
        if (!parsed.is_object())
        {
            Print(u"Error: Shader family \"" + Shown(streampath) + u"\" is not a JSON object");
            return false;
        }
        // The root merge, the checks and the dumps below walk the document recursively.
        if (!JsonDepthWithin(parsed, MaxFamilyDepth))
        {
            Print(u"Error: Shader family \"" + Shown(streampath) + u"\" nests deeper than " + WString(MaxFamilyDepth) +
                  u" levels");
            return false;
        }
        auto it = parsed.find("shaderfamily");
        // A JSON object without this section fails with no line printed here.
        if (it == parsed.end()) return false;
        if (!it->is_object())
        {
            Print(u"Error: Shader family \"" + Shown(streampath) + u"\" has a \"shaderfamily\" that is not an object");
            return false;
        }
        // From here on names are looked up inside the "shaderfamily" section, and the parsed
        // document is no longer used.
        json own = std::move(*it);
        try
        {
            // Made from the family's own section ahead of the merge, so the properties do not
            // contain what the root supplies.
            properties = lumetra::table(own);
        }
        catch (const std::exception& e)
        {
            Print(std::string("Error: ") + e.what());
            return false;
        }
        // Read from the own section as well, not from the merged document. Without a boolean no
        // command is queued.
        if (auto b = own.find("bindlesstextures"); b != own.end() && b->is_boolean())
            QueueRenderCommand([counterpart = renderfamily, mode = b->get<bool>()] { counterpart->SetBindlessTextures(mode); });

        json merged;
        bool hasmerged = false;
        if (auto r = own.find("root"); r != own.end() && r->is_string())
        {
            const WString value = WString(r->get<std::string>());
            // "./" stands for the folder of this file: in "Shaders/Car.fam" the root "./PBR.fam"
            // becomes "Shaders/PBR.fam". Any other value is used as written.
            const WString rootpath =
                value.starts_with(u"./") ? ExtractDir(streampath) + u"/" + WString(value.substr(2)) : value;
            const WString rootkey = AssetCacheKey(AssetFilePath(rootpath));
            // If A names B and B names A, the chain holds A and B when B looks for its root. B
            // stops here, and the mark makes A fail after its own LoadShaderFamily returns.
            if (std::find(chain.keys.begin(), chain.keys.end(), rootkey) != chain.keys.end())
            {
                Print(u"Error: Shader family root \"" + Shown(AssetFilePath(rootpath)) + u"\" of \"" + Shown(streampath) +
                      u"\" comes back to a family being loaded");
                chain.broken = true;
                return false;
            }
            auto loaded = LoadShaderFamily(rootpath, LOAD_DEFAULT);
            // A family of a broken chain fails with it.
            if (chain.broken) return false;
            // A root that fails for any reason other than a broken chain does not end the load:
            // the family is then built from its own section alone.
            if (loaded)
            {
                root = loaded;
                // A copy, because the root keeps its document and other families may extend it
                // too. That document already includes the root's own root, so a longer chain is
                // merged one pair at a time.
                merged = root->document->is_object() ? *root->document : json::object();
                std::string clash;
                if (!MergeOver(merged, own, clash))
                {
                    Print(u"Error: Shader family \"" + Shown(streampath) + u"\" does not fit its root at \"" +
                          WString(clash) + u"\"");
                    return false;
                }
                hasmerged = true;
            }
        }
        json& used = hasmerged ? merged : own;
        // "float" must be an object wherever it is given.
        for (const char* d : Dynamics)
        {
            const json* node = Member(&used, d);
            if (!node || !node->is_object()) continue;
            const json* f = Member(node, "float");
            // ObjectMember would take a wrong kind for a missing section, and Build would skip all
            // of its programs without a word. A null "float" is refused here as well.
            if (f && !f->is_object())
            {
                Print(u"Error: Shader family \"" + Shown(streampath) + u"\": \"" + WString(d) + u"/float\" is not an object");
                return false;
            }
        }
        // Build has to read the document before the next line moves it away.
        if (!Build(used)) return false;
        *document = std::move(used);
        return true;
    }

    bool ShaderFamily::Build(const json& doc)
    {
        // The paths of the program being put together, one per stage. The helpers below share it:
        // a section fills all six, then a variant exchanges a single slot.
        std::string p[6];
        auto queue = [this](const std::shared_ptr<Shader>& s, bool mask, int primitive, int pass, int vertexkind,
                            int transparency, int dynamic, int fragment) {
            // The command owns copies of all it needs. A shader that failed to build is queued as
            // a null program; the variants below are queued just when they were built.
            QueueRenderCommand([counterpart = renderfamily, program = s ? s->GetRenderShader() : nullptr, mask, primitive, pass,
                                vertexkind, transparency, dynamic, fragment] {
                counterpart->SetShader(program, mask, primitive, pass, vertexkind, transparency, dynamic, fragment);
            });
        };
        auto build = [this]( const std::string (&paths)[6]) {
            // Keeps the shader in the family until Reset. A failed one is not stored, and
            // LoadShader has already named its module.
            auto s = LoadShader(paths);
            if (s) shaders.push_back(s);
            return s;
        };
        auto fill = [&p](const json* section, const std::string& fragmentname) {
            for (int i = 0; i < 6; ++i)
            {
                // Without this a stage missing from the section would keep the path of the program
                // built before.
                p[i].clear();
                Text(section, i == 4 ? fragmentname : StageMembers[i], p[i]);
            }
        };
        for (int f = 0; f < 4; ++f)
        {
            // Rounds 0 to 3 read "fragment", "fragment2", "fragment3" and "fragment4"; the other
            // stages keep their names. A section that lacks the round's fragment member is still
            // built, with that stage empty.
            const std::string fragmentname = f == 0 ? std::string("fragment") : "fragment" + std::to_string(f + 1);
            for (int dynamic = 0; dynamic < 2; ++dynamic)
                for (int m = 0; m < 2; ++m)
                    for (auto [primitivename, primitive] : Primitives)
                    {
                        const bool mask = m == 1;
                        // Follows a path such as static/float/opaque/triangles. A missing level
                        // anywhere on the way skips this combination.
                        const json* node = ObjectMember(ObjectMember(ObjectMember(ObjectMember(&doc, Dynamics[dynamic]), "float"), Masks[m]), primitivename);
                        if (!node) continue;
                        if (const json* base = ObjectMember(node, "base"))
                        {
                            fill(base, fragmentname);
                            auto plain = build(p);
                            queue(plain, mask, primitive, 0, 0, 0, dynamic, f);
                            // The variants below write their own vertex path into slot 0 and put
                            // this one back afterwards, so that the next variant starts from the
                            // plain program.
                            const std::string vertex = p[0];
                            // The plain program may have a stand-in that takes its storage reads as uniforms.
                            if (plain && Text(base, "rows", p[0]))
                            {
                                if (auto stand = build(p))
                                    QueueRenderCommand([program = plain->GetRenderShader(), stand = stand->GetRenderShader()] {
                                        program->rows = stand;
                                    });
                                p[0] = vertex;
                            }
                            // Each variant exchanges the vertex stage alone, and the number beside
                            // the name is the vertex kind in the key.
                            for (auto [name, kind] : {std::pair{"animation", 1}, {"particles", 3}, {"meshlayer", 2}})
                                if (Text(base, name, p[0]))
                                {
                                    if (auto s = build(p)) queue(s, mask, primitive, 0, kind, 0, dynamic, f);
                                    p[0] = vertex;
                                }
                            // Here the fragment stage is exchanged instead, and the one program
                            // goes under vertex kinds 0 and 1. Slot 4 need not be restored, since
                            // each later section fills all slots anew.
                            if (Text(base, "transparency", p[4]))
                                if (auto s = build(p))
                                {
                                    queue(s, mask, primitive, 0, 0, 1, dynamic, f);
                                    queue(s, mask, primitive, 0, 1, 1, dynamic, f);
                                }
                        }
                        for (auto [sectionname, pass] : {std::pair{"depthPass", 1}, {"shadow", 2}})
                        {
                            const json* section = ObjectMember(node, sectionname);
                            if (!section) continue;
                            fill(section, fragmentname);
                            auto plain = build(p);
                            queue(plain, mask, primitive, pass, 0, 0, dynamic, f);
                            // A depth program of the vertex stage alone may have a position-only stand-in.
                            std::string positions[6];
                            if (plain && Text(section, "positions", positions[0]) &&
                                std::all_of(p + 1, p + 6, [](const std::string& stage) { return stage.empty(); }))
                                if (auto stand = build(positions))
                                    QueueRenderCommand([program = plain->GetRenderShader(), stand = stand->GetRenderShader()] {
                                        program->positions = stand;
                                    });
                            for (auto [name, kind] : {std::pair{"animation", 1}, {"particles", 3}, {"meshlayer", 2}})
                            {
                                // A "particles" member in "shadow" is not read; in "depthPass" it
                                // is.
                                if (pass == 2 && kind == 3) continue;
                                // The vertex path is not put back here: a variant writes its own
                                // before it is built, and the next section starts with a fresh
                                // fill.
                                if (Text(section, name, p[0]))
                                    if (auto s = build(p)) queue(s, mask, primitive, pass, kind, 0, dynamic, f);
                            }
                        }
                        // This section is an object with its own stages and goes under pass 3 with
                        // transparency 0, unlike the "transparency" string in "base", which goes
                        // under pass 0 with transparency 1.
                        if (const json* section = ObjectMember(node, "transparency"))
                        {
                            fill(section, fragmentname);
                            queue(build(p), mask, primitive, 3, 0, 0, dynamic, f);
                        }
                    }
        }
        return true;
    }

    // Loads all the modules before it creates the shader, so one missing module leaves no
    // half-filled program behind.
    std::shared_ptr<Shader> ShaderFamily::LoadShader(const std::string (&paths)[6])
    {
        std::shared_ptr<ShaderModule> loaded[6];
        for (int i = 0; i < 6; ++i)
        {
            if (paths[i].empty()) continue;
            // Quiet, because the line printed below reports the failure with the path as the
            // family wrote it.
            loaded[i] = LoadShaderModule(WString(paths[i]), LOAD_QUIET);
            if (!loaded[i])
            {
                Print("Error: Failed to load shader module \"" + paths[i] + "\"");
                return nullptr;
            }
            // The family shares ownership of its modules. A module used by many programs is held
            // once, and Reset does not let it go.
            modules.insert(loaded[i]);
        }
        auto shader = CreateShader();
        // Empty stages are set too, with a null module.
        for (int i = 0; i < 6; ++i) shader->SetModule(loaded[i], i);
        return shader;
    }

    std::shared_ptr<ShaderFamily> LoadShaderFamily(const WString& path, int flags)
    {
        return LoadAssetAs<ShaderFamily>(path, flags, ShaderFamilyKind());
    }

    std::shared_ptr<ShaderFamily> LoadDefaultShaderFamily()
    {
        auto& held = HeldDefault();
        // Taken once, ahead of the load, so that the directory stored below is the one compared
        // above.
        const WString directory = CurrentDir();
        {
            std::lock_guard lock(held.mutex);
            // The count and the directory are compared first. The cache check then makes sure that
            // the family still alive is also the one a normal load by this key would find.
            if (held.directory == directory && held.reloads == familyreloads.load(std::memory_order_acquire))
                if (auto family = held.family.lock(); family && FindCachedAssetByKey(held.key) == family) return family;
        }
        // Loaded without the lock, which is taken again to store the result.
        auto family = LoadShaderFamily(u"Shaders/PBR.fam", LOAD_QUIET);
        std::lock_guard lock(held.mutex);
        // Only a cached family can be checked against the cache later.
        if (family && !family->GetCacheKey().empty() && FindCachedAssetByKey(family->GetCacheKey()) == family)
        {
            held.family = family;
            held.key = family->GetCacheKey();
            held.directory = directory;
            // Read after the load: an earlier count would already be out of date if the load
            // itself went through Reload.
            held.reloads = familyreloads.load(std::memory_order_acquire);
        }
        else
            held.family.reset();
        return family;
    }
}
