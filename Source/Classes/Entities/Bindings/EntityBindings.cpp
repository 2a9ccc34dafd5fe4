// "EntityClass", the cast global Entity, its aliases and the bounds and physics mode constants.
#include <memory>
#include <optional>

#include "Entities/Bindings/EntitiesBindings.h"
#include "Entities/Entity.h"
#include "Entities/Pivot.h"
#include "Audio/Sound.h"
#include "Audio/Speaker.h"
#include "Graphics/Material.h"
#include "Math/Bindings/BindHelpers.h"
#include "Physics/Collider.h"
#include "Scripting/Binding/ApiDocs.h"
#include "Scripting/Binding/Binding.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        // Each row gives a name, its arguments, a text and, for the two constant groups, a name
        // prefix, so one row such as BOUNDS_LOCAL stands for the whole BOUNDS_ group. Members are
        // written as class, dot, member, and globals stand alone. A dash marks an entry that is
        // not called, and an empty string marks a function without arguments. In the arguments a
        // bar separates alternative forms and brackets mark what may be left out. The keys are
        // plain text that the compiler does not compare with the names bound below, so a renamed
        // member needs its row changed by hand.
        const Lua::ApiDoc docs[] = {
            {"EntityClass", "-",
             "The base of everything that stands in a world. Names that are not members are the entity's own script fields; a function stored as \"Update\" is called every world update, one stored as \"Collide\" on every contact."},
            {"ComponentClass", "-", "Behaviour attached to an entity: a native component, a C callback record or a Lua table."},
            {"ComponentClass.name", "-", "The component's name, which GetComponent and RemoveComponent compare exactly."},
            {"ComponentClass.entity", "-", "The entity that holds the component, nil once it let it go (read-only)."},
            {"ComponentClass.GetEnabled", "", "Whether the component takes updates and contacts."},
            {"ComponentClass.Enable", "", "Lets the component take updates and contacts."},
            {"ComponentClass.Disable", "", "Stops updates and contacts for the component."},
            {"PivotClass", "-", "An entity without geometry: a transform node for children, scripts and components. It collides with nothing by default."},
            {"CreatePivot", "world", "A new pivot in the world; nil, or an object that is not a world, makes one in no world."},
            {"Entity", "object", "The object as an entity, or nil when it is nil or of another class."},
            {"TurnEntity", "entity, x, y, z [, global]", "The same function as EntityClass.Turn."},
            {"SetEntityPosition", "entity, x, y, z [, global] | entity, v [, global]", "The same function as EntityClass.SetPosition."},
            {"SetEntityRotation", "entity, x, y, z [, global] | entity, v [, global] | entity, q [, global]", "The same function as EntityClass.SetRotation."},
            {"SetEntityScale", "entity, x, y, z | entity, v | entity, s", "The same function as EntityClass.SetScale."},
            {"SetEntityColor", "entity, r, g, b [, a [, recursive]] | entity, grey [, recursive] | entity, c [, recursive]", "The same function as EntityClass.SetColor."},
            {"BOUNDS_LOCAL", "-", "Bounds kinds, bit flags: the entity's own box in its space, in world space, and with its descendants.", "BOUNDS_"},
            {"PHYSICS_DISABLED", "-", "Physics modes: none, rigid body, player controller, soft body, kinematic body.", "PHYSICS_"},
            {"EntityClass.RemoveComponent", "name", "Drops the first component of exactly that name (case-sensitive)."},
            {"EntityClass.ClearComponents", "", "Drops every component."},
            {"EntityClass.GetComponent", "name", "The first component of exactly that name, or nil."},
            {"EntityClass.AddComponent", "path [, start] | table [, start]", "A script file's returned table, or the table, poured into the entity's fields (string keys only; a file's table gets \"path\"). Returns nil; a failing script raises its error."},
            {"EntityClass.components", "-", "The entity's components, in the order they were added."},
            {"EntityClass.Enable", "", "Sets the enabled flag."},
            {"EntityClass.Disable", "", "Clears the enabled flag: contacts and updates skip the entity."},
            {"EntityClass.GetEnabled", "", "The boolean of the entity's \"GetEnabled\" function when it gives one, else the enabled flag."},
            {"EntityClass.GetUuid", "", "The entity's identifier, made on the first call (the system's UUID text)."},
            {"EntityClass.GetBounds", "[mode]", "The bounds of the kind BOUNDS_LOCAL, BOUNDS_GLOBAL (default) or BOUNDS_RECURSIVE."},
            {"EntityClass.UpdateBounds", "[flags]", "Makes the bounds of the given kinds again (all three by default)."},
            {"EntityClass.bounds", "-", "The entity's global bounds."},
            {"EntityClass.recursivebounds", "-", "The bounds of the entity and its descendants."},
            {"EntityClass.SetViewRange", "range", "The distance beyond which the entity is not drawn."},
            {"EntityClass.GetViewRange", "", "The view range."},
            {"EntityClass.SetDecalLayers", "mask [, recursive]", "The decal layers that project onto the entity."},
            {"EntityClass.GetDecalLayers", "", "The decal layer mask."},
            {"EntityClass.SetRenderLayers", "mask [, recursive]", "The camera layers that draw the entity."},
            {"EntityClass.GetRenderLayers", "", "The render layer mask."},
            {"EntityClass.entity", "-", "The entity itself (read-only)."},
            {"EntityClass.world", "-", "The entity's world, nil when it has none (read-only)."},
            {"EntityClass.GetWorld", "", "The entity's world, or nil."},
            {"EntityClass.kids", "-", "The entity's children, in order."},
            {"EntityClass.tags", "-", "The entity's tags as strings, in the tag set's order (read-only)."},
            {"EntityClass.name", "-", "The entity's name."},
            {"EntityClass.position", "-", "The local position; writing moves the entity in its parent's space."},
            {"EntityClass.rotation", "-", "The local Euler angles in degrees."},
            {"EntityClass.scale", "-", "The local scale."},
            {"EntityClass.matrix", "-", "The global matrix."},
            {"EntityClass.velocity", "-", "The linear velocity in world space."},
            {"EntityClass.collisiontype", "-", "The collision type (COLLISION_ constants)."},
            {"EntityClass.mass", "-", "The mass; 0 is static."},
            {"EntityClass.occlusionculling", "-", "Whether the entity takes part in occlusion culling."},
            {"EntityClass.color", "-", "The colour as a Vec4."},
            {"EntityClass.SetVelocity", "v [, global] | x, y, z [, global]", "Sets the linear velocity of the body."},
            {"EntityClass.SetAngularVelocity", "v [, global] | x, y, z [, global]", "Sets the angular velocity of the body."},
            {"EntityClass.GetVelocity", "[global]", "The linear velocity, in world space by default."},
            {"EntityClass.GetAngularVelocity", "[global]", "The angular velocity, in world space by default."},
            {"EntityClass.SetReflection", "reflect", "Whether the entity shows in reflections."},
            {"EntityClass.GetReflection", "", "Whether the entity shows in reflections."},
            {"EntityClass.Collide", "[limit] | other [, limit] | position, rotation [, limit]", "Contacts at the current pose, with one other entity, or if the entity moved to the pose; at most limit (1 by default)."},
            {"EntityClass.GetHidden", "[recursive]", "Whether the entity is hidden; recursive also asks the parents."},
            {"EntityClass.SetHidden", "hide", "Hides or shows the entity and its subtree."},
            {"EntityClass.RecordCollisions", "record", "Keeps contact reporting on while recording, even without handlers."},
            {"EntityClass.GetGravityMode", "", "Whether gravity acts on the body."},
            {"EntityClass.SetGravityMode", "mode", "Whether gravity acts on the body."},
            {"EntityClass.GetDistance", "other | point | x, y, z", "The distance between the global positions; 0 for nil or an object that is not an entity."},
            {"EntityClass.SetFriction", "kinetic, static", "The body's friction."},
            {"EntityClass.GetFriction", "", "(kinetic, static) friction as a Vec2."},
            {"EntityClass.SetDamping", "linear, angular", "The body's damping."},
            {"EntityClass.GetDamping", "", "(linear, angular) damping as a Vec2."},
            {"EntityClass.SetElasticity", "elasticity", "The body's bounciness."},
            {"EntityClass.GetElasticity", "", "The body's bounciness."},
            {"EntityClass.SetSoftness", "softness", "The body's softness."},
            {"EntityClass.GetSoftness", "", "The body's softness."},
            {"EntityClass.SetEmissionColor", "r, g, b [, recursive] | c [, recursive]", "The emission colour."},
            {"EntityClass.GetEmissionColor", "", "The emission colour."},
            {"EntityClass.SetTextureOffset", "offset | x, y", "The texture coordinate offset."},
            {"EntityClass.SetTextureScale", "scale | x, y", "The texture coordinate scale."},
            {"EntityClass.GetTextureOffet", "", "The texture coordinate offset."},
            {"EntityClass.GetTextureScale", "", "The texture coordinate scale."},
            {"EntityClass.Staticize", "[recursive]", "From now on the transform setters do nothing."},
            {"EntityClass.SetPickMode", "mode [, recursive]", "How picks find the entity (PICK_ constants)."},
            {"EntityClass.GetPickMode", "", "The pick mode."},
            {"EntityClass.SetPickRadius", "radius", "The radius of the entity for sphere picks."},
            {"EntityClass.GetPickRadius", "", "The pick radius."},
            {"EntityClass.Sync", "", "Marks the entity for the next render sync."},
            {"EntityClass.GetAirborne", "", "Whether a player-mode entity is off the ground."},
            {"EntityClass.GetCrouched", "", "Whether a player-mode entity crouches."},
            {"EntityClass.SetCollider", "collider", "The collider; nil, or an object that is not a collider, removes it."},
            {"EntityClass.GetCollider", "", "The collider, or nil."},
            {"EntityClass.SetShadows", "cast", "Whether the entity casts shadows."},
            {"EntityClass.GetShadows", "[recursive]", "Whether the entity casts shadows; recursive also asks the parents."},
            {"EntityClass.SetMass", "mass", "The mass; negative masses are 0."},
            {"EntityClass.GetMass", "", "The mass."},
            {"EntityClass.SetMassCenter", "x, y, z", "The centre of mass in the entity's space."},
            {"EntityClass.AddForce", "x, y, z [, global] | v [, global]", "A force for the next physics step."},
            {"EntityClass.AddTorque", "x, y, z [, global] | v [, global]", "A torque for the next physics step."},
            {"EntityClass.AddPointForce", "fx, fy, fz, px, py, pz [, global] | force, position [, global]", "A force applied at a point."},
            {"EntityClass.SetSweptCollision", "swept", "Continuous collision for fast bodies."},
            {"EntityClass.GetSweptCollision", "", "Whether continuous collision is on."},
            {"EntityClass.SetCollisionType", "type [, recursive]", "The collision type (COLLISION_ constants)."},
            {"EntityClass.GetCollisionType", "", "The collision type."},
            {"EntityClass.GetColor", "", "The colour as a Vec4."},
            {"EntityClass.SetColor", "r, g, b [, a [, recursive]] | grey [, recursive] | c [, recursive]", "The colour; alpha is 1 when left out, a grey sets r, g and b."},
            {"EntityClass.GetMatrix", "[global]", "The matrix, global by default."},
            {"EntityClass.SetMatrix", "m [, global]", "Sets the matrix, global by default."},
            {"EntityClass.SetPhysicsMode", "mode", "The physics mode (PHYSICS_ constants)."},
            {"EntityClass.GetPhysicsMode", "", "The physics mode."},
            {"EntityClass.SetGravity", "y | v | x, y, z", "The body's own gravity; one number is (0, y, 0)."},
            {"EntityClass.GetGravity", "", "The body's own gravity."},
            {"EntityClass.FindChild", "name [, casesensitive]", "The first descendant of that name (case-sensitive by default), or nil."},
            {"EntityClass.FindChildren", "name [, casesensitive]", "Every descendant of that name."},
            {"EntityClass.SetMaterial", "material [, recursive]", "The material; nil, or an object that is not a material, is none."},
            {"EntityClass.GetMaterial", "", "The material, or nil."},
            {"EntityClass.GetPosition", "[global]", "The position, local by default."},
            {"EntityClass.GetRotation", "[global]", "The Euler angles in degrees, local by default."},
            {"EntityClass.GetQuaternion", "[global]", "The rotation, local by default."},
            {"EntityClass.GetScale", "[global]", "The scale, local by default."},
            {"EntityClass.SetPosition", "x, y, z [, global] | v [, global]", "Moves the entity, in its parent's space by default."},
            {"EntityClass.SetRotation", "x, y, z [, global] | v [, global] | q [, global]", "Turns the entity to the angles in degrees, in its parent's space by default."},
            {"EntityClass.SetScale", "x, y, z | v | s", "The local scale; one number scales every axis."},
            {"EntityClass.Turn", "x, y, z [, global] | v [, global]", "Turns the entity by the angles in degrees, in its own space by default."},
            {"EntityClass.Move", "x, y, z | v", "Moves the entity along its own axes."},
            {"EntityClass.Translate", "x, y, z [, global] | v [, global]", "Moves the entity by the vector, in its parent's space by default."},
            {"EntityClass.SetNavObstacle", "obstacle", "Whether navigation meshes go around the entity."},
            {"EntityClass.GetNavObstacle", "", "Whether the entity is a navigation obstacle."},
            {"EntityClass.GetParent", "", "The parent, or nil."},
            {"EntityClass.SetParent", "parent [, global]", "The parent (nil, or an object that is not an entity, detaches); global keeps the world transform (default)."},
            {"EntityClass.AlignToVector", "x, y, z [, axis [, rate [, roll]]] | v [, axis [, rate [, roll]]]", "Turns the axis (0 x, 1 y, 2 z, the default) toward the direction; rate 1 turns at once."},
            {"EntityClass.SetInput", "angle, move [, strafe [, jump [, crouch [, maxaccel [, maxdecel]]]]]", "Player control: defaults 0, 0, false, 40, 15."},
            {"EntityClass.Point", "target [, axis [, rate [, roll]]]", "Turns the axis toward an entity or a point (a Vec3 or x, y, z)."},
            {"EntityClass.SetFog", "fog", "Whether fog applies to the entity."},
            {"EntityClass.GetFog", "", "Whether fog applies."},
            {"EntityClass.SetOcclusionCulling", "cull [, recursive]", "Whether the entity takes part in occlusion culling."},
            {"EntityClass.GetOcclusionCulling", "", "Whether the entity takes part in occlusion culling."},
            {"EntityClass.ApplyDrag", "plane, a, b", "Slows the body against a plane."},
            {"EntityClass.AddTag", "tag", "Adds the tag as given; the world finds the entity under it in any letter case."},
            {"EntityClass.RemoveTag", "tag", "Removes the tag (exact text)."},
            {"EntityClass.HasTag", "tag", "Whether the entity has the tag (exact text)."},
            {"EntityClass.ClearTags", "", "Removes every tag."},
            {"EntityClass.FireOutputs", "output", "Calls every input connected to the output, in the order they were connected, with the target and this entity."},
            {"EntityClass.ListenEvent", "id, source", "Events of the id from the source (nil: any) reach the entity's \"ProcessEvent\" function while it is enabled; false from it consumes the event."},
            {"EntityClass.Listen", "", "The entity becomes its world's listener; the audio listener is placed at it now."},
            {"EntityClass.EmitSound", "sound [, range [, volume [, pitch [, loop]]]]", "Plays the sound at the entity through a new speaker that follows it (range 50, volume 1, pitch 1, no loop by default); nil when a short one-shot mono sound is farther than range from the listener, or without an audio device. Range 0 never culls."},
            {"EntityClass.speakers", "-", "The speakers of the sounds the entity emitted that are still kept (read-only)."},
        };
        // Nothing below refers to this object; its construction is what hands the table over. It
        // stands after docs because objects of one source file are initialised in the order they
        // are defined.
        const Lua::ApiDocs registered{docs};

        using EntityPtr = std::shared_ptr<Entity>;
        using ObjectPtr = std::shared_ptr<Object>;
        // Gives an empty pointer both for nil and for an object of another class, so callers need
        // one test for the two cases. A successful cast shares ownership with the argument; no new
        // entity is made.
        EntityPtr AsEntity(const ObjectPtr& o) { return std::dynamic_pointer_cast<Entity>(o); }
    }

    // Binds in a fixed order: constants, components, the members of Entity, the copy members, then
    // Pivot and the global aliases. A member added to Entity belongs above the Pivot class, or
    // Pivot is bound without it. The aliases come last because they are read back out of the
    // finished class table. None of the lambdas captures anything, so each works only on the
    // object and arguments of its call. The Lua stack is left as high as it was found by the alias
    // code at the end.
    void BindEntityClass(lua_State* L)
    {
        // The first element spells out std::pair and so fixes the element type of the list; the
        // plain braces after it convert to that type. The int casts make the values of both groups
        // one type, which lets a single loop publish them.
        for (auto [n, v] : {std::pair{"BOUNDS_LOCAL", int(BOUNDS_LOCAL)}, {"BOUNDS_GLOBAL", int(BOUNDS_GLOBAL)},
                            {"BOUNDS_RECURSIVE", int(BOUNDS_RECURSIVE)}, {"PHYSICS_DISABLED", int(PHYSICS_DISABLED)},
                            {"PHYSICS_RIGIDBODY", int(PHYSICS_RIGIDBODY)}, {"PHYSICS_PLAYER", int(PHYSICS_PLAYER)},
                            {"PHYSICS_SOFTBODY", int(PHYSICS_SOFTBODY)}, {"PHYSICS_KINEMATICBODY", int(PHYSICS_KINEMATICBODY)}})
            Lua::SetGlobal(L, n, v);

        // A component has its own enabled state, apart from that of the entity that holds it.
        auto c = Lua::Class<Component>(L, "ComponentClass", Lua::Bases<Object>());
        // The setter writes the field directly, with no method in between. GetComponent on the
        // entity compares this field at the moment of the call, so a renamed component is found
        // under its new name at once and no longer under the old one.
        c.Property("name", [](Component& k) { return k.name; }, [](Component& k, const WString& n) { k.name = n; });
        // EntityClass has a read-only "entity" too, so a script can write x.entity without knowing
        // whether x is a component or the entity itself.
        c.ReadOnly("entity", [](Component& k) { return k.GetEntity(); });
        c.Method("GetEnabled", [](Component& k) { return k.GetEnabled(); });
        c.Method("Enable", [](Component& k) { k.Enable(); });
        c.Method("Disable", [](Component& k) { k.Disable(); });

        // Two conventions hold for the members below. Lua has no view of C++ default arguments, so
        // where an argument may be left out, a shorter overload or an optional fills in the value
        // here, and these values are the script defaults whatever the C++ declarations say. Where
        // a parameter is an ObjectPtr that is then cast, an object of the wrong class is treated
        // like nil instead of being refused.
        auto t = Lua::Class<Entity>(L, "EntityClass", Lua::Bases<Object>());
        t.Method("RemoveComponent", [](Entity& e, const std::string& name) { e.RemoveComponent(name); });
        t.Method("ClearComponents", [](Entity& e) { e.ClearComponents(); });
        // The mode goes to the entity unchanged, so no range is checked here. Without one,
        // e:GetBounds() gives the same as e:GetBounds(BOUNDS_GLOBAL).
        t.Method("GetBounds", Lua::Overload([](Entity& e, int mode) { return e.GetBounds(mode); },
                                            [](Entity& e) { return e.GetBounds(BOUNDS_GLOBAL); }));
        t.Method("SetViewRange", [](Entity& e, float d) { e.SetViewRange(d); });
        // A member pointer is enough for a getter with a single signature. If such a getter gains
        // a C++ overload, the pointer becomes ambiguous and stops compiling, and if it gains a
        // defaulted parameter, the default is not carried along; either change calls for a lambda
        // like those around it.
        t.Method("GetViewRange", &Entity::GetViewRange);
        // Left out, the recursive flag is false, so only this entity changes. The render layers,
        // pick mode, collision type, colours, material and occlusion culling setters follow the
        // same default; Staticize is the exception.
        t.Method("SetDecalLayers", Lua::Overload([](Entity& e, std::uint32_t m) { e.SetDecalLayers(m, false); },
                                                 [](Entity& e, std::uint32_t m, bool r) { e.SetDecalLayers(m, r); }));
        // The static cast needs no check, because the pointer comes from the very object that was
        // passed in as an Entity. The result shares ownership with the entity's other owners, so a
        // script that stores it keeps the entity alive.
        t.ReadOnly("entity", [](Entity& e) { return std::static_pointer_cast<Entity>(e.SharedFromThis()); });
        t.Method("Enable", [](Entity& e) { e.Enable(); });
        t.Method("Disable", [](Entity& e) { e.Disable(); });
        t.Method("GetEnabled", [](Entity& e) { return e.GetEnabled(); });
        t.Method("GetDecalLayers", &Entity::GetDecalLayers);
        // The lambda returns by value, so the script receives a copy of the list. Adding to or
        // removing from that copy leaves the entity as it was; changes have to go through
        // AddComponent, RemoveComponent or ClearComponents. The pointers in the copy still refer
        // to the entity's own components.
        t.ReadOnly("components", [](Entity& e) { return e.components; });
        // The global flag defaults to true here, unlike in SetPosition or Turn. For example
        // e:SetVelocity(0, 5, 0) becomes SetVelocity(Vec3(0, 5, 0), true), and a fourth argument
        // of false makes the same numbers a velocity in the entity's own space.
        t.Method("SetVelocity", Lua::Overload([](Entity& e, const Vec3& v) { e.SetVelocity(v, true); },
                                              [](Entity& e, const Vec3& v, bool g) { e.SetVelocity(v, g); },
                                              [](Entity& e, float x, float y, float z) { e.SetVelocity(Vec3(x, y, z), true); },
                                              [](Entity& e, float x, float y, float z, bool g) { e.SetVelocity(Vec3(x, y, z), g); }));
        // Keeps the same four forms and the same global default as SetVelocity, so a script can
        // treat both velocities alike.
        t.Method("SetAngularVelocity",
                 Lua::Overload([](Entity& e, const Vec3& v) { e.SetAngularVelocity(v, true); },
                               [](Entity& e, const Vec3& v, bool g) { e.SetAngularVelocity(v, g); },
                               [](Entity& e, float x, float y, float z) { e.SetAngularVelocity(Vec3(x, y, z), true); },
                               [](Entity& e, float x, float y, float z, bool g) { e.SetAngularVelocity(Vec3(x, y, z), g); }));
        t.Method("SetReflection", [](Entity& e, bool r) { e.SetReflection(r); });
        t.Method("GetReflection", &Entity::GetReflection);
        // The kinds are combined with a bitwise or, so a script can ask for two of them with
        // BOUNDS_LOCAL | BOUNDS_GLOBAL. The short form names all three kinds itself; a new bounds
        // kind would have to be added to it.
        t.Method("UpdateBounds", Lua::Overload([](Entity& e, int flags) { e.UpdateBounds(flags); },
                                               [](Entity& e) { e.UpdateBounds(BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE); }));
        t.Method("debug", [](const Entity& e, Lua::ThisState ts) { return e.debug(ts); });
        // The limit is 1 unless given, so e:Collide(other) returns at most one contact and
        // e:Collide(other, 4) at most four. An empty entity pointer is answered here with an empty
        // list, so the entity's own Collide is not called with it and the script can loop over the
        // result as usual. The pose forms take a position and a quaternion; three Euler angles in
        // a Vec3 do not fit them.
        t.Method("Collide", Lua::Overload([](Entity& e) { return e.Collide(1); }, [](Entity& e, int limit) { return e.Collide(limit); },
                                          [](Entity& e, EntityPtr o) { return o ? e.Collide(o, 1) : std::vector<Collision>{}; },
                                          [](Entity& e, EntityPtr o, int limit) { return o ? e.Collide(o, limit) : std::vector<Collision>{}; },
                                          [](Entity& e, const Vec3& p, const Quat& q) { return e.Collide(p, q, 1); },
                                          [](Entity& e, const Vec3& p, const Quat& q, int limit) { return e.Collide(p, q, limit); }));
        // A path and a table are told apart by type alone, as both forms have the same number of
        // arguments. The start flag defaults to true, so only a script that passes false adds the
        // component without starting it. Whatever the entity returns is passed on to the script.
        t.Method("AddComponent",
                 Lua::Overload([](Entity& e, const WString& path) { return e.AddComponent(path, true); },
                               [](Entity& e, const WString& path, bool start) { return e.AddComponent(path, start); },
                               [](Entity& e, Lua::Table table) { return e.AddComponent(table, true); },
                               [](Entity& e, Lua::Table table, bool start) { return e.AddComponent(table, start); }));
        // Without the argument the parents are not asked: an entity under a hidden parent is
        // judged by its own state. GetShadows below has the same default.
        t.Method("GetHidden", Lua::Overload([](Entity& e, bool r) { return e.GetHidden(r); }, [](Entity& e) { return e.GetHidden(false); }));
        // Reads in world space by default, which matches the default of SetVelocity; a value read
        // and written back without flags therefore stays in one space.
        t.Method("GetVelocity", Lua::Overload([](Entity& e, bool g) { return e.GetVelocity(g); }, [](Entity& e) { return e.GetVelocity(true); }));
        t.Method("GetAngularVelocity", Lua::Overload([](Entity& e, bool g) { return e.GetAngularVelocity(g); },
                                                     [](Entity& e) { return e.GetAngularVelocity(true); }));
        t.Method("RecordCollisions", [](Entity& e, bool r) { e.RecordCollisions(r); });
        t.Method("GetGravityMode", &Entity::GetGravityMode);
        // Three numbers and a Vec3 both mean a point in global space, while an object is measured
        // to its own global position.
        t.Method("GetDistance", Lua::Overload(
                                    [](Entity& e, ObjectPtr o) {
                                        // The parameter is a plain Object so that nil and objects
                                        // of other classes reach this cast instead of failing as
                                        // arguments.
                                        auto other = AsEntity(o);
                                        // A result of 0 is therefore ambiguous: it can mean that
                                        // both stand in the same place or that there was no entity
                                        // to measure to. A script testing for nearness with
                                        // something like distance < 2 has to check the other
                                        // object first.
                                        return other ? e.GetDistance(other) : 0.0f;
                                    },
                                    [](Entity& e, const Vec3& p) { return e.GetDistance(p); },
                                    [](Entity& e, float x, float y, float z) { return e.GetDistance(Vec3(x, y, z)); }));
        // Kinetic friction comes first and static second, the same order in which GetFriction
        // packs them into its Vec2 as x and y. SetFriction(0.4, 0.6) means 0.4 while sliding and
        // 0.6 at rest.
        t.Method("SetFriction", [](Entity& e, float k, float s) { e.SetFriction(k, s); });
        t.Method("GetFriction", &Entity::GetFriction);
        t.Method("GetDamping", &Entity::GetDamping);
        t.Method("SetDamping", [](Entity& e, float l, float a) { e.SetDamping(l, a); });
        t.Method("SetElasticity", [](Entity& e, float v) { e.SetElasticity(v); });
        t.Method("GetElasticity", &Entity::GetElasticity);
        t.Method("SetSoftness", [](Entity& e, float v) { e.SetSoftness(v); });
        t.Method("GetSoftness", &Entity::GetSoftness);
        // The colour has no alpha, so the argument after the three numbers is the recursive flag.
        // This differs from SetColor, where a fourth number is alpha and the flag comes fifth.
        t.Method("SetEmissionColor", Lua::Overload([](Entity& e, float r, float g, float b) { e.SetEmissionColor(r, g, b, false); },
                                                   [](Entity& e, float r, float g, float b, bool rec) { e.SetEmissionColor(r, g, b, rec); },
                                                   [](Entity& e, const Vec3& c) { e.SetEmissionColor(c, false); },
                                                   [](Entity& e, const Vec3& c, bool rec) { e.SetEmissionColor(c, rec); }));
        t.Method("GetEmissionColor", &Entity::GetEmissionColor);
        t.Method("SetTextureOffset", Lua::Overload([](Entity& e, const Vec2& v) { e.SetTextureOffset(v); },
                                                   [](Entity& e, float x, float y) { e.SetTextureOffset(x, y); }));
        t.Method("SetTextureScale", Lua::Overload([](Entity& e, const Vec2& v) { e.SetTextureScale(v); },
                                                  [](Entity& e, float x, float y) { e.SetTextureScale(x, y); }));
        t.Method("GetTextureOffet", &Entity::GetTextureOffet);
        t.Method("GetTextureScale", &Entity::GetTextureScale);
        // As with components, the setter assigns the field and calls nothing else. Names need not
        // be unique, so code that looks an entity up by name gets the first match.
        t.Property("name", [](Entity& e) { return e.name; }, [](Entity& e, const WString& n) { e.name = n; });
        // The getter returns a copy. In a script, changing the x of e.position alters only that
        // copy and does not move the entity; the whole vector has to be assigned, as in e.position
        // = v, for SetPosition to run. The same holds for the other vector and matrix properties.
        t.Property("position", [](Entity& e) { return e.GetPosition(false); },
                   [](Entity& e, const Vec3& v) { e.SetPosition(v, false); });
        // The world is handed out as a pointer to its Object base, in the same way as by GetWorld.
        // CreatePivot takes an Object and casts it back to World, so e.world can be passed to it
        // directly.
        t.ReadOnly("world", [](Entity& e) { return std::shared_ptr<Object>(e.GetWorld()); });
        // The one setter here whose recursive flag defaults to true: a bare e:Staticize() takes
        // the whole subtree with it. Pass false to fix only this entity.
        t.Method("Staticize", Lua::Overload([](Entity& e) { e.Staticize(true); }, [](Entity& e, bool r) { e.Staticize(r); }));
        // Both forms take the mask as an unsigned 32-bit value, so there is one bit for each of at
        // most 32 layers.
        t.Method("SetRenderLayers", Lua::Overload([](Entity& e, std::uint32_t m, bool r) { e.SetRenderLayers(m, r); },
                                                  [](Entity& e, std::uint32_t m) { e.SetRenderLayers(m, false); }));
        t.Method("GetRenderLayers", &Entity::GetRenderLayers);
        t.Method("SetPickMode", Lua::Overload([](Entity& e, int m, bool r) { e.SetPickMode(m, r); },
                                              [](Entity& e, int m) { e.SetPickMode(m, false); }));
        // A copy, like the component list. This makes it usable in a loop that reparents children,
        // because the list being walked does not shrink; the hierarchy itself changes only through
        // SetParent.
        t.ReadOnly("kids", [](Entity& e) { return e.kids; });
        t.Method("GetWorld", [](Entity& e) { return std::shared_ptr<Object>(e.GetWorld()); });
        t.Method("Sync", [](Entity& e) { e.Sync(); });
        t.Method("GetAirborne", &Entity::GetAirborne);
        // The cast turns an object that is not a Collider into an empty pointer, which removes the
        // current collider. Passing a wrong object by mistake thus has the same effect as passing
        // nil, and no error is raised.
        t.Method("SetCollider", [](Entity& e, ObjectPtr o) { e.SetCollider(std::dynamic_pointer_cast<Collider>(o)); });
        t.Method("GetCollider", &Entity::GetCollider);
        t.Method("SetShadows", [](Entity& e, bool s) { e.SetShadows(s); });
        t.Method("GetShadows", Lua::Overload([](Entity& e, bool r) { return e.GetShadows(r); }, [](Entity& e) { return e.GetShadows(false); }));
        t.Method("GetMass", &Entity::GetMass);
        t.Method("SetMassCenter", [](Entity& e, float x, float y, float z) { e.SetMassCenter(x, y, z); });
        t.Method("SetMass", [](Entity& e, float m) { e.SetMass(m); });
        // Forces act in world space by default. With e:AddForce(0, 0, 10) the push is along the
        // world's z axis; e:AddForce(0, 0, 10, false) pushes along the entity's own z axis.
        // AddTorque follows the same rule.
        t.Method("AddForce", Lua::Overload([](Entity& e, float x, float y, float z, bool g) { e.AddForce(x, y, z, g); },
                                           [](Entity& e, const Vec3& v, bool g) { e.AddForce(v, g); },
                                           [](Entity& e, const Vec3& v) { e.AddForce(v, true); },
                                           [](Entity& e, float x, float y, float z) { e.AddForce(x, y, z, true); }));
        // Builds a new list on each read, so a script that needs the tags many times in a row does
        // better to keep the result in a local. An entity without tags gives an empty list, not
        // nil.
        t.ReadOnly("tags", [](Entity& e) {
            std::vector<std::string> out;
            // The tags are stored as wide strings and converted one by one to UTF-8. The result
            // has no link to the tag set, so tags are changed only with AddTag, RemoveTag and
            // ClearTags.
            for (const WString& tag : e.tagset) out.push_back(tag.ToUtf8String());
            return out;
        });
        t.Method("SetSweptCollision", [](Entity& e, bool s) { e.SetSweptCollision(s); });
        t.Method("GetSweptCollision", &Entity::GetSweptCollision);
        t.Method("GetCrouched", &Entity::GetCrouched);
        t.Method("GetCollisionType", &Entity::GetCollisionType);
        // The type is a plain int that is passed on as it is; the COLLISION_ constants are its
        // intended values.
        t.Method("SetCollisionType", Lua::Overload([](Entity& e, int type) { e.SetCollisionType(type, false); },
                                                   [](Entity& e, int type, bool r) { e.SetCollisionType(type, r); }));
        // The return type is written out because the two return statements have different types, a
        // shared pointer and nullptr, from which the compiler could not deduce one.
        t.Method("GetComponent", [](Entity& e, const WString& name) -> std::shared_ptr<Component> {
            // Walks the components in the order they were added and stops at the first match. If
            // two are called "Door", the older one is returned and the newer one can be reached
            // only through the components list. The entries are read without a null test, so the
            // list must not hold empty pointers.
            for (auto& c : e.components)
                if (c->name == name) return c;
            // Reaches the script as nil, so the result has to be tested before a member of it is
            // used.
            return nullptr;
        });
        t.Method("GetColor", &Entity::GetColor);
        t.Method("SetHidden", [](Entity& e, bool h) { e.SetHidden(h); });
        // This and recursivebounds copy the stored boxes as they are and run no method, in
        // contrast to GetBounds, which goes through the entity.
        t.ReadOnly("bounds", [](Entity& e) { return e.bounds; });
        t.ReadOnly("recursivebounds", [](Entity& e) { return e.recursivebounds; });
        t.Method("SetPhysicsMode", [](Entity& e, int m) { e.SetPhysicsMode(m); });
        t.Method("SetGravityMode", [](Entity& e, bool m) { e.SetGravityMode(m); });
        // A single number is the vertical part, so e:SetGravity(-5) becomes SetGravity(0, -5, 0).
        // It is not spread over the three axes as a single number is in SetScale.
        t.Method("SetGravity", Lua::Overload([](Entity& e, float y) { e.SetGravity(0.0f, y, 0.0f); },
                                             [](Entity& e, const Vec3& v) { e.SetGravity(v); },
                                             [](Entity& e, float x, float y, float z) { e.SetGravity(x, y, z); }));
        t.Method("GetGravity", &Entity::GetGravity);
        t.Method("GetPickMode", &Entity::GetPickMode);
        t.Method("SetPickRadius", [](Entity& e, float r) { e.SetPickRadius(r); });
        t.Method("GetPickRadius", &Entity::GetPickRadius);

        // The forms are listed in another order than elsewhere, but they differ in argument count
        // or type, so each call fits only one of them.
        t.Method("AddTorque", Lua::Overload([](Entity& e, float x, float y, float z, bool g) { e.AddTorque(x, y, z, g); },
                                            [](Entity& e, const Vec3& v, bool g) { e.AddTorque(v, g); },
                                            [](Entity& e, const Vec3& v) { e.AddTorque(v, true); },
                                            [](Entity& e, float x, float y, float z) { e.AddTorque(x, y, z, true); }));
        // The force always comes before the point. In the number forms the first three values are
        // the force and the next three the position, so e:AddPointForce(0, 10, 0, 1, 2, 3) applies
        // (0, 10, 0) at (1, 2, 3). Swapping the two vectors would go unnoticed, since both are
        // Vec3.
        t.Method("AddPointForce",
                 Lua::Overload([](Entity& e, float fx, float fy, float fz, float px, float py, float pz, bool g) {
                     e.AddPointForce(fx, fy, fz, px, py, pz, g);
                 },
                               [](Entity& e, const Vec3& f, const Vec3& p, bool g) { e.AddPointForce(f, p, g); },
                               [](Entity& e, const Vec3& f, const Vec3& p) { e.AddPointForce(f, p, true); },
                               [](Entity& e, float fx, float fy, float fz, float px, float py, float pz) {
                                   // Six numbers without a flag are taken in world space, as in
                                   // AddForce and AddTorque. The one flag covers the force and the
                                   // point together; they cannot be given in different spaces.
                                   e.AddPointForce(fx, fy, fz, px, py, pz, true);
                               }));
        // The second argument is the case flag; the search always descends.
        t.Method("FindChild", Lua::Overload([](Entity& e, const WString& n) { return e.FindChild(n, true); },
                                            [](Entity& e, const WString& n, bool cs) { return e.FindChild(n, cs); }));
        // Uses the same case flag and default as FindChild, but collects the matches instead of
        // stopping at the first, so a name without a match gives a list without entries where
        // FindChild gives nil.
        t.Method("FindChildren", Lua::Overload([](Entity& e, const WString& n) { return e.FindChildren(n, true); },
                                               [](Entity& e, const WString& n, bool cs) { return e.FindChildren(n, cs); }));
        // An object that is not a Material becomes an empty pointer and clears the material, just
        // as nil does. With the recursive flag set, that clearing is applied to the descendants as
        // well.
        t.Method("SetMaterial", Lua::Overload(
                                    [](Entity& e, ObjectPtr m) { e.SetMaterial(std::dynamic_pointer_cast<Material>(m), false); },
                                    [](Entity& e, ObjectPtr m, bool r) { e.SetMaterial(std::dynamic_pointer_cast<Material>(m), r); }));
        // Local space is the default for position, rotation, quaternion and scale alike, both here
        // and in the setters. For an entity without a parent the flag makes no difference.
        t.Method("GetPosition", Lua::Overload([](Entity& e, bool g) { return e.GetPosition(g); }, [](Entity& e) { return e.GetPosition(false); }));
        t.Method("GetRotation", Lua::Overload([](Entity& e, bool g) { return e.GetRotation(g); }, [](Entity& e) { return e.GetRotation(false); }));
        t.Method("GetQuaternion", Lua::Overload([](Entity& e, bool g) { return e.GetQuaternion(g); },
                                                [](Entity& e) { return e.GetQuaternion(false); }));
        t.Method("GetScale", Lua::Overload([](Entity& e, bool g) { return e.GetScale(g); }, [](Entity& e) { return e.GetScale(false); }));
        // Global by default, the opposite of the four getters above. A script that compares
        // e:GetMatrix() with e:GetPosition() on a child entity is looking at two different spaces
        // unless it passes the flag.
        t.Method("GetMatrix", Lua::Overload([](Entity& e, bool g) { return e.GetMatrix(g); }, [](Entity& e) { return e.GetMatrix(true); }));
        // Kept in a named constant because its type is needed again at the end, where the alias
        // SetEntityColor is recorded. One number is a grey: 0.5 becomes (0.5, 0.5, 0.5) with alpha
        // 1. Three numbers also get alpha 1, and a fourth sets it. The recursive flag follows one
        // number, five-argument calls or a Vec4; there is no form with three numbers and a flag,
        // so to recurse with separate channels the alpha must be given.
        const auto setcolor = Lua::Overload([](Entity& e, float r, float g, float b, float a, bool rec) { e.SetColor(r, g, b, a, rec); },
                                           [](Entity& e, float v, bool rec) { e.SetColor(v, v, v, 1.0f, rec); },
                                           [](Entity& e, float r, float g, float b, float a) { e.SetColor(r, g, b, a, false); },
                                           [](Entity& e, float r, float g, float b) { e.SetColor(r, g, b, 1.0f, false); },
                                           [](Entity& e, float v) { e.SetColor(v, v, v, 1.0f, false); },
                                           [](Entity& e, const Vec4& c) { e.SetColor(c, false); },
                                           [](Entity& e, const Vec4& c, bool rec) { e.SetColor(c, rec); });
        t.Method("SetColor", setcolor);
        t.Method("GetMaterial", [](Entity& e) { return e.GetMaterial(); });
        // Also kept for the recording of its alias. The flag defaults to false, so
        // e:SetPosition(1, 0, 0) on a child places it one unit from its parent's origin, and only
        // a final true makes the numbers world coordinates.
        const auto setposition = Lua::Overload([](Entity& e, const Vec3& v, bool g) { e.SetPosition(v, g); },
                                              [](Entity& e, const Vec3& v) { e.SetPosition(v, false); },
                                              [](Entity& e, float x, float y, float z, bool g) { e.SetPosition(x, y, z, g); },
                                              [](Entity& e, float x, float y, float z) { e.SetPosition(x, y, z, false); });
        t.Method("SetPosition", setposition);
        // A quaternion and a vector of Euler angles arrive with the same number of arguments, so
        // only their type decides which is meant. Three loose numbers are always angles; a
        // quaternion has no form as four numbers.
        const auto setrotation = Lua::Overload([](Entity& e, const Quat& q, bool g) { e.SetRotation(q, g); },
                                              [](Entity& e, const Vec3& v, bool g) { e.SetRotation(v, g); },
                                              [](Entity& e, const Vec3& v) { e.SetRotation(v, false); },
                                              [](Entity& e, const Quat& q) { e.SetRotation(q, false); },
                                              [](Entity& e, float x, float y, float z, bool g) { e.SetRotation(x, y, z, g); },
                                              [](Entity& e, float x, float y, float z) { e.SetRotation(x, y, z, false); });
        t.Method("SetRotation", setrotation);
        // There is no global flag: scale is set in local space only, although GetScale can also
        // report the global one. One number is used for the three axes, so 2 becomes (2, 2, 2).
        const auto setscale = Lua::Overload([](Entity& e, const Vec3& v) { e.SetScale(v); }, [](Entity& e, float s) { e.SetScale(s, s, s); },
                                           [](Entity& e, float x, float y, float z) { e.SetScale(x, y, z); });
        t.Method("SetScale", setscale);
        // Takes the global matrix by default to agree with GetMatrix, so
        // e:SetMatrix(other:GetMatrix()) puts one entity where the other is even if their parents
        // differ.
        t.Method("SetMatrix", Lua::Overload([](Entity& e, const Mat4& m, bool g) { e.SetMatrix(m, g); },
                                            [](Entity& e, const Mat4& m) { e.SetMatrix(m, true); }));
        // Adds to the present rotation, where SetRotation replaces it. Calling it with (0, 90, 0)
        // twice turns by 180 degrees in all, while setting the same angles twice leaves 90.
        const auto turn = Lua::Overload([](Entity& e, const Vec3& v, bool g) { e.Turn(v, g); },
                                       [](Entity& e, float x, float y, float z, bool g) { e.Turn(x, y, z, g); },
                                       [](Entity& e, const Vec3& v) { e.Turn(v, false); },
                                       [](Entity& e, float x, float y, float z) { e.Turn(x, y, z, false); });
        t.Method("Turn", turn);
        // Has no global flag because it always follows the entity's own axes; Translate is the one
        // to use for a move along the parent's or the world's axes.
        t.Method("Move", Lua::Overload([](Entity& e, float x, float y, float z) { e.Move(x, y, z); }, [](Entity& e, const Vec3& v) { e.Move(v); }));
        t.Method("SetNavObstacle", [](Entity& e, bool o) { e.SetNavObstacle(o); });
        t.Method("GetNavObstacle", &Entity::GetNavObstacle);
        t.Method("Translate", Lua::Overload([](Entity& e, float x, float y, float z, bool g) { e.Translate(x, y, z, g); },
                                            [](Entity& e, const Vec3& v, bool g) { e.Translate(v, g); },
                                            [](Entity& e, const Vec3& v) { e.Translate(v, false); },
                                            [](Entity& e, float x, float y, float z) { e.Translate(x, y, z, false); }));
        t.Method("GetPhysicsMode", &Entity::GetPhysicsMode);
        t.Method("GetParent", [](Entity& e) { return e.GetParent(); });
        // The identifier is created on first use, so this getter can change the entity. The text
        // is copied into a string that the script can keep after the entity is gone.
        t.Method("GetUuid", [](Entity& e) { return std::string(e.GetUuid()); });
        // An object that is not an entity ends up as an empty parent and detaches the entity. The
        // flag defaults to true, so the entity stays where it is in the world and its local
        // transform changes; with false it keeps the local values and jumps along with the new
        // parent's space.
        t.Method("SetParent", Lua::Overload([](Entity& e, ObjectPtr p, bool g) { e.SetParent(AsEntity(p), g); },
                                            [](Entity& e, ObjectPtr p) { e.SetParent(AsEntity(p), true); }));
        // The trailing arguments are positional with the defaults axis 2, rate 1 and roll 0. For
        // example e:AlignToVector(1, 0, 0) turns the z axis toward +x at once, and
        // e:AlignToVector(1, 0, 0, 2, 0.1) goes there gradually over repeated calls. To give a
        // roll, the axis and the rate must be given too.
        t.Method("AlignToVector", Lua::Overload([](Entity& e, const Vec3& v, int axis, float rate, float roll) { e.AlignToVector(v, axis, rate, roll); },
                                                [](Entity& e, float x, float y, float z) { e.AlignToVector(x, y, z, 2, 1.0f, 0.0f); },
                                                [](Entity& e, float x, float y, float z, int axis) { e.AlignToVector(x, y, z, axis, 1.0f, 0.0f); },
                                                [](Entity& e, float x, float y, float z, int axis, float rate) { e.AlignToVector(x, y, z, axis, rate, 0.0f); },
                                                [](Entity& e, const Vec3& v) { e.AlignToVector(v, 2, 1.0f, 0.0f); },
                                                [](Entity& e, const Vec3& v, int axis) { e.AlignToVector(v, axis, 1.0f, 0.0f); },
                                                [](Entity& e, const Vec3& v, int axis, float rate) { e.AlignToVector(v, axis, rate, 0.0f); },
                                                [](Entity& e, float x, float y, float z, int axis, float rate, float roll) {
                                                    e.AlignToVector(x, y, z, axis, rate, roll);
                                                }));
        // Uses optionals in place of overloads: only the angle and the move are required, and five
        // more forms would otherwise be needed for the arguments that may be missing.
        t.Method("SetInput", [](Entity& e, float angle, float move, std::optional<float> strafe, std::optional<float> jump,
                                std::optional<bool> crouch, std::optional<float> maxaccel, std::optional<float> maxdecel) {
            // Each missing value is replaced on its own. SetInput(90, 4, 0, 6) thus reaches the
            // entity as angle 90, move 4, strafe 0, jump 6, no crouch, acceleration 40 and
            // deceleration 15. Nothing is remembered between calls here: a script that leaves out
            // crouch sends false, even if the call before it sent true.
            e.SetInput(angle, move, strafe.value_or(0.0f), jump.value_or(0.0f), crouch.value_or(false), maxaccel.value_or(40.0f),
                       maxdecel.value_or(15.0f));
        });
        // An empty target is skipped, so pointing at nil leaves the rotation as it was. The
        // one-argument form passes the entity on, while the longer forms read its global position
        // and aim at that point. The target is read once per call, so following a moving one takes
        // a call per update. The defaults are those of AlignToVector: axis 2, rate 1, roll 0.
        t.Method("Point", Lua::Overload([](Entity& e, EntityPtr target) { if (target) e.Point(target); },
                                        [](Entity& e, EntityPtr target, int axis) { if (target) e.Point(target->GetPosition(true), axis, 1.0f, 0.0f); },
                                        [](Entity& e, EntityPtr target, int axis, float rate) { if (target) e.Point(target->GetPosition(true), axis, rate, 0.0f); },
                                        [](Entity& e, EntityPtr target, int axis, float rate, float roll) { if (target) e.Point(target->GetPosition(true), axis, rate, roll); },
                                        [](Entity& e, const Vec3& p) { e.Point(p, 2, 1.0f, 0.0f); },
                                        [](Entity& e, const Vec3& p, int axis) { e.Point(p, axis, 1.0f, 0.0f); },
                                        [](Entity& e, const Vec3& p, int axis, float rate) { e.Point(p, axis, rate, 0.0f); },
                                        [](Entity& e, const Vec3& p, int axis, float rate, float roll) { e.Point(p, axis, rate, roll); },
                                        [](Entity& e, float x, float y, float z) { e.Point(x, y, z, 2, 1.0f, 0.0f); },
                                        [](Entity& e, float x, float y, float z, int axis) { e.Point(x, y, z, axis, 1.0f, 0.0f); },
                                        [](Entity& e, float x, float y, float z, int axis, float rate) { e.Point(x, y, z, axis, rate, 0.0f); },
                                        [](Entity& e, float x, float y, float z, int axis, float rate, float roll) { e.Point(x, y, z, axis, rate, roll); }));
        // Properties cannot carry a flag, so each fixes one space: velocity and matrix are global,
        // while position, rotation and scale are local. Writing goes through the same setters as
        // the methods, with the same effects.
        t.Property("velocity", [](Entity& e) { return e.GetVelocity(true); }, [](Entity& e, const Vec3& v) { e.SetVelocity(v, true); });
        t.Property("rotation", [](Entity& e) { return e.GetRotation(false); }, [](Entity& e, const Vec3& v) { e.SetRotation(v, false); });
        t.Property("scale", [](Entity& e) { return e.GetScale(false); }, [](Entity& e, const Vec3& v) { e.SetScale(v); });
        t.Property("matrix", [](Entity& e) { return e.GetMatrix(true); }, [](Entity& e, const Mat4& m) { e.SetMatrix(m, true); });
        // The properties for collision type, occlusion culling and colour change this entity
        // alone, since they pass false for the recursive flag. The method forms are needed to
        // reach the descendants.
        t.Property("collisiontype", [](Entity& e) { return e.GetCollisionType(); }, [](Entity& e, int v) { e.SetCollisionType(v, false); });
        t.Property("mass", [](Entity& e) { return e.GetMass(); }, [](Entity& e, float m) { e.SetMass(m); });
        t.Property("occlusionculling", [](Entity& e) { return e.GetOcclusionCulling(); },
                   [](Entity& e, bool o) { e.SetOcclusionCulling(o, false); });
        t.Property("color", [](Entity& e) { return e.GetColor(); }, [](Entity& e, const Vec4& c) { e.SetColor(c, false); });
        t.Method("SetFog", [](Entity& e, bool f) { e.SetFog(f); });
        t.Method("GetFog", [](Entity& e) { return e.GetFog(); });
        t.Method("SetOcclusionCulling", Lua::Overload([](Entity& e, bool o) { e.SetOcclusionCulling(o, false); },
                                                      [](Entity& e, bool o, bool r) { e.SetOcclusionCulling(o, r); }));
        t.Method("GetOcclusionCulling", &Entity::GetOcclusionCulling);
        t.Method("ApplyDrag", [](Entity& e, const Vec4& plane, float a, float b) { e.ApplyDrag(plane, a, b); });

        t.Method("AddTag", [](Entity& e, const WString& tag) { e.AddTag(tag); });
        t.Method("HasTag", [](Entity& e, const WString& tag) { return e.HasTag(tag); });
        t.Method("ClearTags", [](Entity& e) { e.ClearTags(); });
        t.Method("RemoveTag", [](Entity& e, const WString& tag) { e.RemoveTag(tag); });
        t.Method("FireOutputs", [](Entity& e, const std::string& output) { e.FireOutputs(output); });
        // The source is taken by value and moved on, which saves one change of its reference
        // count. It is not cast, so an object of any class can be a source, and nil stands for any
        // source.
        t.Method("ListenEvent", [](Entity& e, int id, ObjectPtr source) { e.ListenEvent(id, std::move(source)); });
        t.Method("Listen", [](Entity& e) { e.Listen(); });
        // The optional arguments fill up from the left with range 50, volume 1, pitch 1 and no
        // loop. A looping sound therefore needs the full form, as in e:EmitSound(s, 50, 1, 1,
        // true). The result can be nil, so a script that wants to adjust the speaker afterwards
        // has to test it first.
        t.Method("EmitSound", Lua::Overload(
                                  [](Entity& e, std::shared_ptr<Sound> s) { return e.EmitSound(s, 50.0f, 1.0f, 1.0f, false); },
                                  [](Entity& e, std::shared_ptr<Sound> s, float r) { return e.EmitSound(s, r, 1.0f, 1.0f, false); },
                                  [](Entity& e, std::shared_ptr<Sound> s, float r, float v) { return e.EmitSound(s, r, v, 1.0f, false); },
                                  [](Entity& e, std::shared_ptr<Sound> s, float r, float v, float p) { return e.EmitSound(s, r, v, p, false); },
                                  [](Entity& e, std::shared_ptr<Sound> s, float r, float v, float p, bool loop) {
                                      return e.EmitSound(s, r, v, p, loop);
                                  }));
        // Copies the entity's speakers into a vector through its iterators. The copies are shared
        // pointers, so a script that holds on to them keeps those speakers alive after the entity
        // has dropped them.
        t.ReadOnly("speakers", [](Entity& e) { return std::vector<std::shared_ptr<Speaker>>(e.speakerlist.begin(), e.speakerlist.end()); });
        // Copies, instances and attachment.
        BindEntityCopyMembers(t);

        // A cast and not a constructor: Entity(x) returns x itself when it is an entity and nil
        // otherwise, and nothing is created.
        Lua::SetGlobal(L, "Entity", [](ObjectPtr o) { return AsEntity(o); });
        // Adds no members of its own. It has to follow the last member bound to EntityClass,
        // including the copy members, since a derived class takes over the members present at the
        // time it is bound. The bases are listed from the nearest to the farthest.
        Lua::Class<Pivot>(L, "PivotClass", Lua::Bases<Entity, Object>());
        // An argument that is not a World becomes an empty pointer, and the pivot is then made
        // outside any world. No error is raised, so a wrong argument shows only in the pivot's
        // world being nil.
        Lua::SetGlobal(L, "CreatePivot", [](ObjectPtr w) { return CreatePivot(std::dynamic_pointer_cast<World>(w)); });

        // The aliases are the members themselves.
        if (Lua::Detail::Recording(L)) [[unlikely]]
        {
            using Lua::Detail::Forms;
            // The aliases are set further down with plain Lua calls that carry no signatures, so
            // while the API is being recorded their entries are written here. The argument forms
            // come from the type of the same overload set that the member uses, which keeps both
            // descriptions equal; decay removes the const of the local. A new alias needs a line
            // here as well as a pair in the loop below.
            Lua::Detail::RecordEntry(L, {"", "TurnEntity", Lua::ApiKind::Function, Forms<std::decay_t<decltype(turn)>, 0>::List()});
            Lua::Detail::RecordEntry(L, {"", "SetEntityPosition", Lua::ApiKind::Function, Forms<std::decay_t<decltype(setposition)>, 0>::List()});
            Lua::Detail::RecordEntry(L, {"", "SetEntityRotation", Lua::ApiKind::Function, Forms<std::decay_t<decltype(setrotation)>, 0>::List()});
            Lua::Detail::RecordEntry(L, {"", "SetEntityScale", Lua::ApiKind::Function, Forms<std::decay_t<decltype(setscale)>, 0>::List()});
            Lua::Detail::RecordEntry(L, {"", "SetEntityColor", Lua::ApiKind::Function, Forms<std::decay_t<decltype(setcolor)>, 0>::List()});
        }
        // Puts the class table on the stack, where it stays for the whole loop.
        lua_getglobal(L, "EntityClass");
        // Each pair holds the global's name first and the member's second. The member must already
        // be bound under exactly that name: a misspelt one would not be found in the table as the
        // function meant.
        for (auto [alias, member] : {std::pair{"TurnEntity", "Turn"}, {"SetEntityPosition", "SetPosition"},
                                     {"SetEntityRotation", "SetRotation"}, {"SetEntityScale", "SetScale"},
                                     {"SetEntityColor", "SetColor"}})
        {
            // Index -1 is the class table at the start of each round, because the function pushed
            // here is taken off again by the next call.
            lua_getfield(L, -1, member);
            // Pops the function and stores that same value under the global name. If a script
            // later assigns a new function to EntityClass.Turn, TurnEntity still calls the one
            // bound here.
            lua_setglobal(L, alias);
        }
        // Removes the class table, which balances the push before the loop and leaves the caller's
        // stack unchanged.
        lua_pop(L, 1);
    }
}
