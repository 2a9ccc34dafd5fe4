// "ModelClass", CreateModel, the cast global Model and the primitive builders. LOD and mesh
// numbers count from 1 in scripts. The class's base is Object until the entity class is bound.
#include <limits>

#include "Animation/AnimationMode.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Graphics/Lod.h"
#include "Graphics/Mesh.h"
#include "Graphics/Skeleton.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // Defaults stated in these rows are written out again in the overloads below, for example
        // blend 250 or 16 sides, so both have to change together. The rows also tell which numbers
        // count from 1 and which from 0, a difference the bindings make case by case.
        const Lua::ApiDoc docs[] = {
            {"ModelClass", "-", "An entity that draws meshes, kept in up to four levels of detail (LODs); LOD 1 is the full detail and alone gives the bounds and the mesh picks."},
            {"ModelClass.lods", "", "A read-only list of the model's levels of detail (`Lod` objects), indexed from 1; never empty."},
            {"ModelClass.base", "", "The model base (the loaded file) this model is an instance of, or nil."},
            {"ModelClass.GetBase", "", "The same as `base`."},
            {"ModelBaseClass", "-", "The asset behind models loaded from one file: its prototype model, shared by every instance."},
            {"ModelBaseClass.new", "", "An empty model base."},
            {"ModelBaseClass.model", "", "The prototype model, or nil (read-only)."},
            {"ModelBase", "object", "The object as a model base, or nil when it is none."},
            {"LoadModel", "world, path [, flags]",
             "A model of the file in the world (nil for none). Loads of one path share one base and its meshes; `LOAD_UNMANAGED` reads the file again. Nil, with \"Error: Failed to load model\" unless `LOAD_QUIET`, when no loader reads it.", "LOAD_"},
            {"ModelClass.debug", "", "The object's debug table with the field \"lods\", the list of levels of detail, and \"skeleton\" when the model has one."},
            // Skeleton and animation
            {"ModelClass.skeleton", "", "The model's skeleton, or nil. Assigning an object that is no skeleton (or nil) leaves the model without one; entities attached to the old skeleton's bones are detached."},
            {"ModelClass.SetSkeleton", "skeleton", "The same as assigning `skeleton`."},
            {"ModelClass.FindAnimation", "name", "The number (from 1) of the first animation with that name, ignoring case; 0 when none has it."},
            {"ModelClass.CountAnimations", "", "The number of animations of the model's skeleton (0 without one)."},
            {"ModelClass.CountAnimationFrames", "index", "The number of key frames of an animation (numbered from 1); raises \"Index out of range.\" for a bad number."},
            {"ModelClass.GetAnimationName", "index", "The name of an animation (numbered from 1); raises \"Index out of range.\" for a bad number."},
            {"ModelClass.GetAnimationSpeed", "index", "The own speed factor of an animation (numbered from 1); raises \"Index out of range.\" for a bad number."},
            {"ModelClass.GetAnimationLength", "index", "The length of an animation (numbered from 1) in milliseconds; raises \"Index out of range.\" for a bad number."},
            {"ModelClass.Animate", "[index [, speed [, blend [, mode [, frame [, layer]]]]]] | name [, speed [, blend [, mode [, frame [, layer]]]]]",
             "Plays an animation of the skeleton on a layer (default 0), blended in over blend milliseconds (default 250), at speed times the animation's own speed (default 1), from key frame frame (default 0), in mode `ANIMATION_LOOP` (the default), `ANIMATION_ONCE` or `ANIMATION_STOP`. The index counts from 0 (default 0, the first animation: `FindAnimation` gives it as 1). By name returns false when no animation has it. Nothing happens without skeleton or world or for a bad index; it takes effect at the world's next update.", "ANIMATION_"},
            {"ModelClass.StopAnimation", "[layer]", "Stops the animations of one layer (counted from 0), or of every layer without an argument, at the world's next update."},
            {"ModelClass.LoadAnimations", "path [, flags]", "Adds the animations of another model file's skeleton to this model's skeleton (bones matched by name); false, loading nothing, when this model has no skeleton, and with \"Error: Model does not contain a skeleton\" when the file's model has none.", "LOAD_"},
            {"ModelClass.Clear", "", "Removes every LOD and mesh; one empty LOD remains."},
            {"ModelClass.AddLod", "", "Appends an empty LOD and returns its number (from 1)."},
            {"ModelClass.AddMesh", "[kind [, lod]] | mesh [, lod]",
             "With a primitive kind (default `MESH_TRIANGLES`) makes an empty mesh of that kind in the LOD (default 1, adding LODs up to it) and returns it; nil for a kind outside 1-4 or a LOD below 1. With an existing mesh adds that mesh to the LOD (1-4; others are ignored) and returns nothing.", "MESH_"},
            {"ModelClass.GetMesh", "index [, lod]", "The mesh at that number (from 1) in the LOD (default 1); raises \"Index out of range\" for a bad number."},
            {"ModelClass.CountMeshes", "[lod]", "The number of meshes in the LOD (default 1); 0 for a LOD that does not exist."},
            {"ModelClass.CountLods", "", "The number of levels of detail."},
            {"ModelClass.Save", "path [, flags]", "Writes the model and its hierarchy to a file whose format follows the extension (any case): \"mdl\" the engine's own model file, \"obj\" Wavefront OBJ with an MTL file beside it, any other through a plug-in that lists the extension in \"saveModelExtensions\". A failed save returns false with an \"Error: \" line and leaves existing files as they were; `SAVE_QUIET` silences every line.", "SAVE_"},
            {"ModelClass.ClearLod", "lod", "Empties that LOD (from 1), keeping it; nothing for a LOD that does not exist."},
            {"ModelClass.SetLodDistance", "d1, d2, d3", "Sets the three distances at which the renderer switches to the next LOD (default 16, 32, 64), on this model and every model below it."},
            {"ModelClass.GetLodDistance", "", "The three LOD distances as a `Vec3`."},
            {"ModelClass.Collapse", "", "Merges the model and its whole hierarchy into one mesh per LOD and per material, kind and skinning, in the model's space; the children are detached."},
            {"CreateModel", "world", "A new empty model in the world (nil for none): one empty LOD, mesh picking, prop collision, shadows on."},
            {"Model", "object", "The object as a model, or nil when it is no model."},
            {"CreatePlane", "world [, width [, depth [, xsegments [, zsegments [, kind]]]]]",
             "A flat grid facing up (+Y), centred on the origin; sizes and segment counts default to 1, the kind to `MESH_TRIANGLES` (or `MESH_QUADS`). World may be nil. Nil for a segment count below 1."},
            {"CreateBox", "world [, size] | world, width, height, depth [, xsegments, ysegments, zsegments [, kind]]",
             "A box centred on the origin (default 1 × 1 × 1) with a box collider; segment counts default to 1, the kind to `MESH_TRIANGLES` (or `MESH_QUADS`). World may be nil. Nil for a segment count below 1 or another kind."},
            {"CreateCylinder", "world [, radius [, height [, sides [, heightsegments [, capsegments]]]]]",
             "A cylinder along Y (defaults radius 0.5, height 1, 16 sides, 1 height and 1 cap segment; 0 cap segments leave it open) with a cylinder collider. Nil for fewer than 3 sides or no height segment."},
            {"CreateSphere", "world [, radius [, segments]]", "A UV sphere (defaults radius 0.5, 16 segments) with a sphere collider. Nil for fewer than 2 segments."},
            {"CreateCone", "world [, radius [, height [, sides [, heightsegments [, capsegments]]]]]",
             "A cone along Y, apex up (defaults radius 0.5, height 1, 16 sides, 1 height and 1 cap segment) with a cone collider. Nil for fewer than 3 sides or no height segment."},
            {"CreateCubeSphere", "world [, radius [, segments [, kind]]]",
             "A sphere made from a subdivided box (defaults radius 0.5, 8 segments, `MESH_TRIANGLES`) with a sphere collider. World may be nil. Nil for a segment count below 1."},
        };
        // Hands the table over during static initialisation; the binding functions below never
        // refer to it.
        const Lua::ApiDocs registered{docs};

        // Turns a script number counted from 1 into an engine index counted from 0: 1 gives 0 and
        // 3 gives 2. Anything below 1 or above the largest int gives -1, which can't be a valid
        // index, so the called method sees one clear bad value.
        int EngineInt(long long n)
        {
            // The range is tested while the number is still a long long. Without the upper test
            // 4294967297 would typically narrow to index 0 and quietly pick the first item.
            if (n < 1 || n > std::numeric_limits<int>::max()) return -1;
            return int(n - 1);
        }

        // An engine object as a skeleton; anything else gives none.
        std::shared_ptr<Skeleton> AsSkeleton(const Lua::Value& v)
        {
            // The type is tested before the value is converted, so a number or a string ends here
            // as null and never reaches the As call below.
            if (!v.Is<std::shared_ptr<Object>>()) return nullptr;
            // Second filter: an engine object of another class also gives null. Callers can
            // therefore not tell a wrong object from none at all.
            return std::dynamic_pointer_cast<Skeleton>(v.As<std::shared_ptr<Object>>());
        }

        using W = std::shared_ptr<World>;
        using N = Lua::NilType;
        // Default kind of the plane, box and cube sphere builders, already of the enum type, so
        // the forms without a kind need no cast.
        const MeshPrimitives Tri = MESH_TRIANGLES;
    }

    // Extends the table that Entity::debug returns instead of making a new one, so the entity's
    // own fields stay in it. The same ts is passed down, which keeps the whole table in one Lua
    // state.
    Lua::Table Model::debug(Lua::ThisState ts) const
    {
        Lua::Table t = Entity::debug(ts);
        // Both fields are set only when there is something to show. A model without a skeleton has
        // no "skeleton" key from here, which a script reads as nil.
        if (!lods.empty()) t.Set("lods", Lua::AsContainer(lods));
        if (skeleton) t.Set("skeleton", skeleton);
        return t;
    }

    // Binds the model class first, then the builders and loaders as globals, and last the model
    // base class. Most lambdas do no work beyond supplying defaults and converting numbers: LOD,
    // mesh and most animation numbers go through EngineInt, results that are indices get 1 added,
    // while Animate and the layers are passed on unshifted.
    void BindModelClass(lua_State* L)
    {
        using M = Model;
        using I = long long;
        // The class object t is used to add members further down; its bases are listed from the
        // nearest to Object.
        auto t = Lua::Class<Model>(L, "ModelClass", Lua::Bases<Entity, Object>());
        // The same getter serves this read-only field and the GetBase method, so both spellings
        // give a script the same base.
        t.ReadOnly("base", [](const M& m) { return m.GetBase(); });
        t.Method("GetBase", [](const M& m) { return m.GetBase(); });
        t.Method("Clear", [](M& m) { m.Clear(); });
        t.Method("debug", [](const M& m, Lua::ThisState ts) { return m.debug(ts); });
        t.ReadOnly("lods", [](const M& m) { return Lua::AsContainer(m.GetLods()); });
        // AddLod returns an index counted from 0, so engine index 1 is reported as LOD 2, a number
        // that can be given straight back to AddMesh or ClearLod.
        t.Method("AddLod", [](M& m) { return m.AddLod() + 1; });
        // The kind is an enum value and is narrowed but not shifted; only the LOD goes through
        // EngineInt. AddMesh(MESH_TRIANGLES, 2) therefore uses engine LOD 1, and a LOD of 0
        // arrives as -1. Whether the first argument is a number or a mesh separates the two
        // groups. The number forms return the new mesh, while the mesh forms have no return
        // statement and give the script nothing.
        t.Method("AddMesh", Lua::Overload([](M& m) { return m.AddMesh(MESH_TRIANGLES, 0); },
                                          [](M& m, I kind) { return m.AddMesh(int(kind), 0); },
                                          [](M& m, I kind, I lod) { return m.AddMesh(int(kind), EngineInt(lod)); },
                                          [](M& m, std::shared_ptr<Mesh> mesh) { m.AddMesh(std::move(mesh), 0); },
                                          [](M& m, std::shared_ptr<Mesh> mesh, I lod) { m.AddMesh(std::move(mesh), EngineInt(lod)); }));
        t.Method("SetLodDistance", [](M& m, float a, float b, float c) { m.SetLodDistance(a, b, c); });
        t.Method("Collapse", [](M& m) { m.Collapse(); });
        t.Method("GetLodDistance", [](const M& m) { return m.GetLodDistance(); });
        // Without an argument the engine's LOD 0 is counted, which is LOD 1 for scripts. A given
        // number is shifted first, so CountMeshes(1) asks for the same LOD as CountMeshes().
        t.Method("CountMeshes", Lua::Overload([](const M& m) { return m.CountMeshes(0); },
                                              [](const M& m, I lod) { return m.CountMeshes(EngineInt(lod)); }));
        t.Method("CountLods", [](const M& m) { return m.CountLods(); });
        // Leaving out the flags means 0, no flag set. The result is returned in both forms, so a
        // script can test whether the save worked.
        t.Method("Save", Lua::Overload([](M& m, const WString& path) { return m.Save(path, 0); },
                                       [](M& m, const WString& path, int flags) { return m.Save(path, flags); }));
        // Both numbers count from 1 and both are shifted: GetMesh(2, 1) becomes GetMesh(1, 0). A
        // mesh number of 0 arrives as -1 and is left to Model::GetMesh to refuse.
        t.Method("GetMesh", Lua::Overload([](const M& m, I index) { return m.GetMesh(EngineInt(index), 0); },
                                          [](const M& m, I index, I lod) { return m.GetMesh(EngineInt(index), EngineInt(lod)); }));
        // A LOD below 1 is handed over as -1, so the decision to do nothing lies with
        // Model::ClearLod and not with the binding.
        t.Method("ClearLod", [](M& m, I lod) { m.ClearLod(EngineInt(lod)); });

        // Skeleton and animation: Animate's index and the layers count from 0, the other
        // animation numbers from 1.
        t.Property("skeleton", [](const M& m) { return m.GetSkeleton(); },
                   [](M& m, Lua::Value v) { m.SetSkeleton(AsSkeleton(v)); });
        // Takes a value of any type, as the property's setter does, instead of a skeleton pointer.
        // AsSkeleton reduces whatever is no skeleton to null, and SetSkeleton(null) is what leaves
        // the model without one.
        t.Method("SetSkeleton", [](M& m, Lua::Value v) { m.SetSkeleton(AsSkeleton(v)); });
        // The added 1 also covers the failed search: the first animation, index 0, becomes 1, and
        // an engine result of -1 becomes 0, the value the docs give for "not found".
        t.Method("FindAnimation", [](const M& m, const WString& name) { return m.FindAnimation(name) + 1; });
        t.Method("CountAnimations", [](const M& m) { return m.CountAnimations(); });
        // Here and in the three getters below the script number is shifted down, so 1 asks for
        // animation 0. A bad number is not caught here; it goes on as -1, and the docs promise an
        // "Index out of range." error for it.
        t.Method("CountAnimationFrames", [](const M& m, I index) { return m.CountAnimationFrames(EngineInt(index)); });
        t.Method("GetAnimationName", [](const M& m, I index) { return m.GetAnimationName(EngineInt(index)); });
        t.Method("GetAnimationSpeed", [](const M& m, I index) { return m.GetAnimationSpeed(EngineInt(index)); });
        t.Method("GetAnimationLength", [](const M& m, I index) { return m.GetAnimationLength(EngineInt(index)); });
        // Layers count from 0 and are not shifted. Calling without an argument is not the same as
        // layer 0: it uses the member without a layer, which the docs describe as stopping all
        // layers.
        t.Method("StopAnimation", Lua::Overload([](M& m) { m.StopAnimation(); }, [](M& m, int layer) { m.StopAnimation(layer); }));
        // Each form fills the missing tail with speed 1, blend 250, loop, frame 0 and layer 0, so
        // changing a default means changing it in all forms that leave it out, by index and by
        // name. The index is passed unshifted although FindAnimation counts from 1: a result of 3
        // means engine index 2, so a script calls Animate(FindAnimation(name) - 1). The index
        // forms return nothing; the name forms return the result of the search.
        t.Method("Animate",
                 Lua::Overload([](M& m) { m.Animate(0, 1.0f, 250, ANIMATION_LOOP, 0, 0); },
                               [](M& m, int i) { m.Animate(i, 1.0f, 250, ANIMATION_LOOP, 0, 0); },
                               [](M& m, int i, float s) { m.Animate(i, s, 250, ANIMATION_LOOP, 0, 0); },
                               [](M& m, int i, float s, int b) { m.Animate(i, s, b, ANIMATION_LOOP, 0, 0); },
                               [](M& m, int i, float s, int b, int mode) { m.Animate(i, s, b, mode, 0, 0); },
                               [](M& m, int i, float s, int b, int mode, int f) { m.Animate(i, s, b, mode, f, 0); },
                               [](M& m, int i, float s, int b, int mode, int f, int l) { m.Animate(i, s, b, mode, f, l); },
                               [](M& m, const WString& n) { return m.Animate(n, 1.0f, 250, ANIMATION_LOOP, 0, 0); },
                               [](M& m, const WString& n, float s) { return m.Animate(n, s, 250, ANIMATION_LOOP, 0, 0); },
                               [](M& m, const WString& n, float s, int b) { return m.Animate(n, s, b, ANIMATION_LOOP, 0, 0); },
                               [](M& m, const WString& n, float s, int b, int mode) { return m.Animate(n, s, b, mode, 0, 0); },
                               [](M& m, const WString& n, float s, int b, int mode, int f) { return m.Animate(n, s, b, mode, f, 0); },
                               [](M& m, const WString& n, float s, int b, int mode, int f, int l) { return m.Animate(n, s, b, mode, f, l); }));
        // The short form passes flags 0. Both forms return the result, which tells a script
        // whether animations were added.
        t.Method("LoadAnimations", Lua::Overload([](M& m, const WString& path) { return m.LoadAnimations(path, 0); },
                                                 [](M& m, const WString& path, int flags) { return m.LoadAnimations(path, flags); }));

        // Forms come in two matching sets, one for a world and one for nil, because nil is a type
        // of its own here and is turned into a null world by hand. A default or a new argument has
        // to go into both sets. Arguments left out become 1, or triangles for the kind:
        // CreatePlane(world, 4) is 4 wide and 1 deep with one segment each way.
        Lua::SetGlobal(L, "CreatePlane",
                       Lua::Overload([](W w) { return CreatePlane(w, 1, 1, 1, 1, Tri); },
                                     [](W w, float x) { return CreatePlane(w, x, 1, 1, 1, Tri); },
                                     [](W w, float x, float z) { return CreatePlane(w, x, z, 1, 1, Tri); },
                                     [](W w, float x, float z, int sx) { return CreatePlane(w, x, z, sx, 1, Tri); },
                                     [](W w, float x, float z, int sx, int sz) { return CreatePlane(w, x, z, sx, sz, Tri); },
                                     [](W w, float x, float z, int sx, int sz, int k) { return CreatePlane(w, x, z, sx, sz, MeshPrimitives(k)); },
                                     [](N) { return CreatePlane(nullptr, 1, 1, 1, 1, Tri); },
                                     [](N, float x) { return CreatePlane(nullptr, x, 1, 1, 1, Tri); },
                                     [](N, float x, float z) { return CreatePlane(nullptr, x, z, 1, 1, Tri); },
                                     [](N, float x, float z, int sx) { return CreatePlane(nullptr, x, z, sx, 1, Tri); },
                                     [](N, float x, float z, int sx, int sz) { return CreatePlane(nullptr, x, z, sx, sz, Tri); },
                                     [](N, float x, float z, int sx, int sz, int k) {
                                         // Longest nil form. The kind arrives as a plain number
                                         // and is cast to the enum, so refusing an unsuitable kind
                                         // is left to CreatePlane itself.
                                         return CreatePlane(nullptr, x, z, sx, sz, MeshPrimitives(k));
                                     }));
        // The nil form makes CreateModel(nil) a valid call that gives a model outside any world.
        Lua::SetGlobal(L, "CreateModel", Lua::Overload([](W w) { return CreateModel(w); }, [](N) { return CreateModel(nullptr); }));
        // The return type is written out because the two returns differ: nullptr and a shared
        // pointer would not give one deduced type. A value that is no engine object, or an object
        // that is no Model, gives null instead of an error.
        Lua::SetGlobal(L, "Model", [](Lua::Value v) -> std::shared_ptr<Model> {
            if (!v.Is<std::shared_ptr<Object>>()) return nullptr;
            return std::dynamic_pointer_cast<Model>(v.As<std::shared_ptr<Object>>());
        });
        // The number of values decides the meaning. One number is the size of all sides, three are
        // width, height and depth, and segment counts are given as a group of three, so there are
        // no forms with two, four or five numbers. CreateBox(world, 1, 2, 3) makes a box with one
        // segment per axis.
        Lua::SetGlobal(L, "CreateBox",
                       Lua::Overload([](W w) { return CreateBox(w, 1.0f); }, [](W w, float s) { return CreateBox(w, s); },
                                     [](W w, float x, float y, float z) { return CreateBox(w, x, y, z, 1, 1, 1, Tri); },
                                     [](W w, float x, float y, float z, int a, int b, int c) { return CreateBox(w, x, y, z, a, b, c, Tri); },
                                     [](W w, float x, float y, float z, int a, int b, int c, int k) {
                                         // Longest world form: a, b and c are the segment counts
                                         // along x, y and z, and k is the kind, cast from the
                                         // script's number.
                                         return CreateBox(w, x, y, z, a, b, c, MeshPrimitives(k));
                                     },
                                     [](N) { return CreateBox(nullptr, 1.0f); }, [](N, float s) { return CreateBox(nullptr, s); },
                                     [](N, float x, float y, float z) { return CreateBox(nullptr, x, y, z, 1, 1, 1, Tri); },
                                     [](N, float x, float y, float z, int a, int b, int c) { return CreateBox(nullptr, x, y, z, a, b, c, Tri); },
                                     [](N, float x, float y, float z, int a, int b, int c, int k) {
                                         // Mirrors the longest world form with a null world; the
                                         // order of the arguments has to stay the same in both.
                                         return CreateBox(nullptr, x, y, z, a, b, c, MeshPrimitives(k));
                                     }));
        // Order is radius, height, sides, height segments, cap segments. CreateCylinder(world,
        // 0.25, 2) fills in 16 sides and one segment of each sort. A cap count of 0 is passed on
        // as given and is not replaced by the default, which is how a script asks for open ends.
        Lua::SetGlobal(L, "CreateCylinder",
                       Lua::Overload([](W w) { return CreateCylinder(w, 0.5f, 1, 16, 1, 1); },
                                     [](W w, float r) { return CreateCylinder(w, r, 1, 16, 1, 1); },
                                     [](W w, float r, float h) { return CreateCylinder(w, r, h, 16, 1, 1); },
                                     [](W w, float r, float h, int n) { return CreateCylinder(w, r, h, n, 1, 1); },
                                     [](W w, float r, float h, int n, int hs) { return CreateCylinder(w, r, h, n, hs, 1); },
                                     [](W w, float r, float h, int n, int hs, int cs) { return CreateCylinder(w, r, h, n, hs, cs); }));
        // Radius 0.5 and 16 segments stand in for what is left out; the segment count can only be
        // given together with a radius.
        Lua::SetGlobal(L, "CreateSphere",
                       Lua::Overload([](W w) { return CreateSphere(w, 0.5f, 16); }, [](W w, float r) { return CreateSphere(w, r, 16); },
                                     [](W w, float r, int s) { return CreateSphere(w, r, s); }));
        // Uses the same order and the same defaults as CreateCylinder, so calls to the two can be
        // swapped without touching their arguments.
        Lua::SetGlobal(L, "CreateCone",
                       Lua::Overload([](W w) { return CreateCone(w, 0.5f, 1, 16, 1, 1); },
                                     [](W w, float r) { return CreateCone(w, r, 1, 16, 1, 1); },
                                     [](W w, float r, float h) { return CreateCone(w, r, h, 16, 1, 1); },
                                     [](W w, float r, float h, int n) { return CreateCone(w, r, h, n, 1, 1); },
                                     [](W w, float r, float h, int n, int hs) { return CreateCone(w, r, h, n, hs, 1); },
                                     [](W w, float r, float h, int n, int hs, int cs) { return CreateCone(w, r, h, n, hs, cs); }));
        // World and nil sets again match form by form. The default is 8 segments, not the 16 of
        // CreateSphere, and the kind is cast from a number in the longest form of either set.
        Lua::SetGlobal(L, "CreateCubeSphere",
                       Lua::Overload([](W w) { return CreateCubeSphere(w, 0.5f, 8, Tri); },
                                     [](W w, float r) { return CreateCubeSphere(w, r, 8, Tri); },
                                     [](W w, float r, int s) { return CreateCubeSphere(w, r, s, Tri); },
                                     [](W w, float r, int s, int k) { return CreateCubeSphere(w, r, s, MeshPrimitives(k)); },
                                     [](N) { return CreateCubeSphere(nullptr, 0.5f, 8, Tri); },
                                     [](N, float r) { return CreateCubeSphere(nullptr, r, 8, Tri); },
                                     [](N, float r, int s) { return CreateCubeSphere(nullptr, r, s, Tri); },
                                     [](N, float r, int s, int k) { return CreateCubeSphere(nullptr, r, s, MeshPrimitives(k)); }));
    
        // The path is needed in each form; missing flags become 0. A nil world is passed as a null
        // pointer and does not stop the load, so a file can be read without any world.
        Lua::SetGlobal(L, "LoadModel",
                       Lua::Overload([](W w, const WString& path) { return LoadModel(w, path, 0); },
                                     [](W w, const WString& path, int flags) { return LoadModel(w, path, flags); },
                                     [](N, const WString& path) { return LoadModel(nullptr, path, 0); },
                                     [](N, const WString& path, int flags) { return LoadModel(nullptr, path, flags); }));

        // A separate class with Asset and not Entity as its base, so a model base has none of the
        // entity methods. Scripts can construct an empty one without arguments.
        auto b = Lua::Class<ModelBase>(L, "ModelBaseClass", Lua::Bases<Asset, Object>());
        b.Constructor<>();
        // Reads the public member directly. No setter is registered, so scripts can look at the
        // prototype but can't put another model in its place.
        b.ReadOnly("model", [](const ModelBase& base) { return base.model; });
        // Works like the global Model: the type test comes first, then the cast, and either
        // failure gives null. The model's own base can be passed as it is, and comes back as the
        // same object.
        Lua::SetGlobal(L, "ModelBase", [](Lua::Value v) -> std::shared_ptr<ModelBase> {
            if (!v.Is<std::shared_ptr<Object>>()) return nullptr;
            return std::dynamic_pointer_cast<ModelBase>(v.As<std::shared_ptr<Object>>());
        });
    }
}
