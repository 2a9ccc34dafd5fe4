/*
 * Builds collision shapes and works out the boxes that bound them. The Create functions gather
 * their arguments and obtain a typed collider from ColliderFactory; its data goes into both the
 * collider and its PhysicsShape, and UpdateBounds then derives the box from what was stored. For
 * meshes Build runs before that and filters polygons by area. A heightfield differs: only its
 * shape is filled and no box is computed. Parts are shared pointers, so a compound refers to the
 * caller's own colliders, and a later change to a part does not refresh the compound's box.
 */
#include "Physics/Collider.h"

#include <algorithm>
#include <cmath>

#include "Files/Console.h"
#include "Graphics/Mesh.h"
#include "Math/MathFunctions.h"
#include "Physics/PhysicsShape.h"
#include "Scripting/Binding/Binding.h"

namespace Korvelund
{
    namespace
    {
        // At least three points, and the first three span an area of 0.001 or more.
        bool UsablePolygon(const std::vector<Vec3>& polygon)
        {
            if (polygon.size() < 3) return false;
            const Vec3 &a = polygon[0], &b = polygon[1], &c = polygon[2];
            double ab = a.DistanceToPoint(b), bc = b.DistanceToPoint(c), ca = c.DistanceToPoint(a);
            double s = (ab + bc + ca) * 0.5;
            // Heron's formula, where q is the squared area: sides 3, 4 and 5 give s = 6, q = 6 * 3
            // * 2 * 1 = 36 and an area of 6.
            double q = s * (s - ab) * (s - bc) * (s - ca);
            // For points in a line rounding can push q just below zero, so the sign is tested
            // before the root is taken. A right triangle with legs 0.1 and 0.01 has an area of
            // 0.0005 and is rejected.
            return q > 0.0 && std::sqrt(q) >= 0.001;
        }

        // Takes a matrix row and drops its w; UpdateBounds sums these rows into the extents of a
        // turned box.
        Vec3 Abs(const Vec4& v) { return Vec3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }

        // Half extents of a round shape whose axis (a unit vector) is along the placed Y.
        Vec3 RoundExtents(const Vec3& axis, float halfaxis, float radius)
        {
            // For a unit axis with component a, this is how far a disc of radius 1 at right angles
            // to it reaches along that coordinate. Rounding can make a * a slightly more than 1,
            // and the max keeps the root from becoming NaN.
            auto side = [](float a) { return std::sqrt(std::max(0.0f, 1.0f - a * a)); };
            // An upright axis (0, 1, 0) with half length 2 and radius 1 gives (1, 2, 1). Tilted by
            // 45 degrees in the xy plane, x and y both become about 2.12.
            return Vec3(std::fabs(axis.x) * halfaxis + radius * side(axis.x),
                        std::fabs(axis.y) * halfaxis + radius * side(axis.y),
                        std::fabs(axis.z) * halfaxis + radius * side(axis.z));
        }
    }

    // Steps shared by the Create functions. Make gives a typed collider without data, Primitive
    // fills it and computes its bounds, and Round only turns a radius into a size first.
    class ColliderFactory
    {
    public:
        static std::shared_ptr<Collider> Make(int type)
        {
            auto c = std::make_shared<Collider>();
            c->typevalue = type;
            // Relies on the Collider constructor, which always creates a shape.
            auto& s = *c->physicsshape;
            switch (type)
            {
            case COLLIDER_BOX: s.box = true; break;
            case COLLIDER_CYLINDER: s.cylinder = true; break;
            case COLLIDER_CONE: s.cone = true; break;
            case COLLIDER_SPHERE: s.sphere = true; break;
            // Both types set the same flag, so the shape alone cannot tell them apart; typevalue
            // can, and UpdateBounds bounds the two differently.
            case COLLIDER_CAPSULE:
            case COLLIDER_CHAMFERCYLINDER: s.capsule = true; break;
            case COLLIDER_CONVEXHULL: s.convexhull = true; break;
            case COLLIDER_MESH: s.mesh = true; break;
            case COLLIDER_COMPOUND: s.compound = true; break;
            case COLLIDER_HEIGHTFIELD: s.heightfield = true; break;
            default: break;
            }
            return c;
        }

        static std::shared_ptr<Collider> Primitive(int type, const Vec3& size, const Vec3& offset, const Vec3& rotation)
        {
            auto c = Make(type);
            auto& s = *c->physicsshape;
            // A sphere keeps the shape's initial rotation, whatever the caller passed.
            if (type != COLLIDER_SPHERE) s.rotation = rotation;
            s.offset = offset;
            s.size = size;
            // The values are read back from the shape and not from the parameters, so collider and
            // shape agree even where the rotation was left out.
            c->size = s.size;
            c->offset = s.offset;
            c->rotation = s.rotation;
            c->Build();
            // Must follow the assignments above, as the box is computed from size, offset and
            // rotation.
            c->UpdateBounds();
            return c;
        }

        static std::shared_ptr<Collider> Round(int type, float radius, float height, const Vec3& offset, const Vec3& rotation)
        {
            // The size holds full extents: radius 0.5 and height 2 become (1, 2, 1), and
            // UpdateBounds halves x to get the radius back.
            return Primitive(type, Vec3(2.0f * radius, height, 2.0f * radius), offset, rotation);
        }
    };

    Collider::Collider() : physicsshape(std::make_shared<Physics::PhysicsShape>()) {}

    Collider::~Collider() = default;

    Lua::Table Collider::debug(Lua::ThisState ts) const
    {
        Lua::Table table = Asset::debug(ts);
        table.Set("type", int(typevalue));
        table.Set("size", size);
        table.Set("offset", offset);
        table.Set("rotation", rotation);
        table.Set("bounds", bounds);
        table.Set("facecount", int(facecount));
        table.Set("subshapes", Lua::AsContainer(subshapelist));
        return table;
    }

    void Collider::Reset()
    {
        typevalue = COLLIDER_NONE;
        // Replaces the shape instead of clearing it: a compound may hold the same shape object and
        // keeps the old one unchanged.
        physicsshape = std::make_shared<Physics::PhysicsShape>();
        polygontree = false;
    }

    bool Collider::Reload(int)
    {
        Print("Error: Collider files cannot be read yet");
        return false;
    }

    bool Collider::Load(std::shared_ptr<Stream>, int)
    {
        Print("Error: Collider files cannot be read yet");
        return false;
    }

    std::shared_ptr<Asset> Collider::Copy() { return std::make_shared<Collider>(); }

    // Does work for mesh colliders only and returns at once for the other types. polygontree
    // records whether at least one polygon has a usable area.
    void Collider::Build()
    {
        if (typevalue != COLLIDER_MESH) return;
        const auto& all = physicsshape ? physicsshape->polygons : polygons;
        polygontree = std::any_of(all.begin(), all.end(), UsablePolygon);
        if (optimize)
        {
            // Refills the collider's list from the shape's list, leaving out degenerate polygons.
            // Of 12 triangles with 2 degenerate ones the collider keeps 10, while the shape still
            // holds 12.
            polygons.clear();
            for (const auto& p : all)
                if (UsablePolygon(p)) polygons.push_back(p);
        }
    }

    // Recomputes bounds from the stored data according to the type. Setting size, scale, points or
    // parts does not trigger it, so it has to be called after such a change.
    void Collider::UpdateBounds()
    {
        // Centres the box on the offset: offset (0, 1, 0) with half extents (1, 1, 1) spans (-1,
        // 0, -1) to (1, 2, 1).
        auto place = [this](const Vec3& half) { bounds = Aabb(offset - half, offset + half); };
        switch (typevalue)
        {
        case COLLIDER_BOX:
        {
            // A pure rotation with no position and unit scale, so its rows are the turned axes;
            // scale is applied to the size beforehand.
            Mat4 r(Vec3(), rotation, Vec3(1.0f));
            Vec3 h = size * scale * 0.5f;
            // Each turned axis adds its absolute share of its half extent. With h = (1, 2, 3), a
            // quarter turn about z swaps x and y and gives (2, 1, 3).
            place(Abs(r.i) * h.x + Abs(r.j) * h.y + Abs(r.k) * h.z);
            break;
        }
        // Scale acts on each axis separately: radius 1 with scale (1, 2, 1) gives half extents (1,
        // 2, 1).
        case COLLIDER_SPHERE: place(Vec3(size.x * 0.5f) * scale); break;
        case COLLIDER_CYLINDER:
        case COLLIDER_CONE:
        case COLLIDER_CAPSULE:
        case COLLIDER_CHAMFERCYLINDER:
        {
            Mat4 r(Vec3(), rotation, Vec3(1.0f));
            // RoundExtents expects a unit axis; a longer one would inflate the box.
            Vec3 axis = r.j.xyz().Normalize();
            // The larger of the two sideways scales is used, so the box covers the shape when they
            // differ. For an upright capsule of radius 1 and height 6, half is 3, the straight
            // part 2, and adding the cap radius gives (1, 3, 1). One shorter than its two caps is
            // treated as a sphere.
            float radius = size.x * 0.5f * std::max(scale.x, scale.z), half = size.y * 0.5f * scale.y;
            // A capsule's height includes its caps.
            if (typevalue == COLLIDER_CAPSULE) place(RoundExtents(axis, std::max(0.0f, half - radius), 0.0f) + Vec3(radius));
            else place(RoundExtents(axis, half, radius));
            break;
        }
        case COLLIDER_CONVEXHULL:
        {
            bounds = Aabb();
            // points is a flat list of x, y, z triples. Writing i + 2 < size handles an empty
            // list, where size - 2 would wrap around, and ignores an incomplete last triple.
            for (std::size_t i = 0; i + 2 < points.size(); i += 3)
            {
                Vec3 p = Vec3(points[i], points[i + 1], points[i + 2]) * scale;
                // The first point replaces the default box instead of being merged with it, so
                // that box has no influence on the result.
                if (i == 0) bounds = Aabb(p, p);
                else bounds.Merge(p);
            }
            break;
        }
        case COLLIDER_MESH:
        {
            bounds = Aabb();
            bool first = true;
            // The shape's list can still contain the polygons that Build left out, so they are
            // filtered again below. Otherwise a far corner of a degenerate triangle would enlarge
            // the box.
            for (const auto& polygon : physicsshape ? physicsshape->polygons : polygons)
            {
                if (!UsablePolygon(polygon)) continue;
                for (const Vec3& v : polygon)
                {
                    Vec3 p = v * scale;
                    if (first) bounds = Aabb(p, p);
                    else bounds.Merge(p);
                    // A flag is needed instead of an index test because the leading polygons may
                    // have been skipped.
                    first = false;
                }
            }
            break;
        }
        case COLLIDER_COMPOUND:
        {
            bounds = Aabb();
            bool first = true;
            for (const auto& part : subshapelist)
            {
                // Null, untyped and heightfield parts do not contribute; a heightfield gets only
                // the default box from this method, and merging that would distort the result.
                if (!part || part->typevalue == COLLIDER_NONE || part->typevalue == COLLIDER_HEIGHTFIELD) continue;
                // Uses the box each part already holds, so the parts have to be up to date before
                // the compound is computed.
                if (first) bounds = part->bounds;
                else bounds.Merge(part->bounds);
                first = false;
            }
            break;
        }
        default: bounds = Aabb(); break;
        }
    }

    bool Collider::Pick(const Vec3&, const Vec3&, float, PickInfo&) { return false; }

    // Slot 0 holds the line mesh and slot 1 the triangle mesh; other kinds give null.
    std::shared_ptr<Mesh> Collider::GetDebugMesh(int kind)
    {
        if (kind == MESH_LINES) return debugmeshes[0];
        if (kind == MESH_TRIANGLES) return debugmeshes[1];
        return nullptr;
    }

    std::vector<Collision> Collider::CollideContinuous(const std::shared_ptr<Collider>&, const Mat4&, const Mat4&,
                                                       const Vec3&, const Vec3&, const Vec3&, const Vec3&, float, int)
    {
        return {};
    }

    std::vector<Collision> Collider::Collide(const std::shared_ptr<Collider>&, const Mat4&, const Mat4&, int) { return {}; }

    std::shared_ptr<Collider> CreateBoxCollider(float width, float height, float depth, float x, float y, float z,
                                                float pitch, float yaw, float roll)
    {
        return ColliderFactory::Primitive(COLLIDER_BOX, Vec3(width, height, depth), Vec3(x, y, z), Vec3(pitch, yaw, roll));
    }

    std::shared_ptr<Collider> CreateBoxCollider(const Vec3& size, const Vec3& offset, const Vec3& rotation)
    {
        return ColliderFactory::Primitive(COLLIDER_BOX, size, offset, rotation);
    }

    std::shared_ptr<Collider> CreateCylinderCollider(float radius, float height, float x, float y, float z, float pitch,
                                                     float yaw, float roll)
    {
        return ColliderFactory::Round(COLLIDER_CYLINDER, radius, height, Vec3(x, y, z), Vec3(pitch, yaw, roll));
    }

    std::shared_ptr<Collider> CreateCylinderCollider(float radius, float height, const Vec3& offset, const Vec3& rotation)
    {
        return ColliderFactory::Round(COLLIDER_CYLINDER, radius, height, offset, rotation);
    }

    std::shared_ptr<Collider> CreateConeCollider(float radius, float height, float x, float y, float z, float pitch, float yaw,
                                                 float roll)
    {
        return ColliderFactory::Round(COLLIDER_CONE, radius, height, Vec3(x, y, z), Vec3(pitch, yaw, roll));
    }

    std::shared_ptr<Collider> CreateConeCollider(float radius, float height, const Vec3& offset, const Vec3& rotation)
    {
        return ColliderFactory::Round(COLLIDER_CONE, radius, height, offset, rotation);
    }

    std::shared_ptr<Collider> CreateSphereCollider(float radius, float x, float y, float z)
    {
        // Stores the diameter on all three axes: radius 2 becomes size (4, 4, 4). UpdateBounds
        // reads only x.
        return ColliderFactory::Primitive(COLLIDER_SPHERE, Vec3(2.0f * radius), Vec3(x, y, z), Vec3());
    }

    std::shared_ptr<Collider> CreateSphereCollider(float radius, const Vec3& offset)
    {
        return ColliderFactory::Primitive(COLLIDER_SPHERE, Vec3(2.0f * radius), offset, Vec3());
    }

    std::shared_ptr<Collider> CreateCapsuleCollider(float radius, float height, float x, float y, float z, float pitch,
                                                    float yaw, float roll)
    {
        return ColliderFactory::Round(COLLIDER_CAPSULE, radius, height, Vec3(x, y, z), Vec3(pitch, yaw, roll));
    }

    std::shared_ptr<Collider> CreateCapsuleCollider(float radius, float height, const Vec3& offset, const Vec3& rotation)
    {
        return ColliderFactory::Round(COLLIDER_CAPSULE, radius, height, offset, rotation);
    }

    std::shared_ptr<Collider> CreateChamferCylinderCollider(float radius, float height, float x, float y, float z, float pitch,
                                                            float yaw, float roll)
    {
        return ColliderFactory::Round(COLLIDER_CHAMFERCYLINDER, radius, height, Vec3(x, y, z), Vec3(pitch, yaw, roll));
    }

    std::shared_ptr<Collider> CreateChamferCylinderCollider(float radius, float height, const Vec3& offset,
                                                            const Vec3& rotation)
    {
        return ColliderFactory::Round(COLLIDER_CHAMFERCYLINDER, radius, height, offset, rotation);
    }

    namespace
    {
        // Flattens the points into triples, so 4 points become 12 numbers, and gives the collider
        // and its shape a copy each. It does not check the count; that is left to the callers.
        std::shared_ptr<Collider> HullFromPoints(const std::vector<Vec3>& points, float tolerance)
        {
            auto c = ColliderFactory::Make(COLLIDER_CONVEXHULL);
            c->points.reserve(points.size() * 3);
            for (const Vec3& p : points)
            {
                c->points.push_back(p.x);
                c->points.push_back(p.y);
                c->points.push_back(p.z);
            }
            c->physicsshape->points = c->points;
            c->tolerance = tolerance;
            c->Build();
            c->UpdateBounds();
            return c;
        }
    }

    std::shared_ptr<Collider> CreateConvexHullCollider(std::vector<Vec3> points, float tolerance)
    {
        // Three points or fewer lie in one plane and cannot enclose a volume.
        if (points.size() <= 3) return nullptr;
        return HullFromPoints(points, tolerance);
    }

    std::shared_ptr<Collider> CreateConvexHullCollider(const std::shared_ptr<Mesh>& mesh, float tolerance)
    {
        // Only a null or empty mesh is refused. The points go straight to HullFromPoints, so the
        // minimum of four in the other overload does not apply here.
        if (!mesh || mesh->CountVertices() == 0) return nullptr;
        std::vector<Vec3> points;
        points.reserve(std::size_t(mesh->CountVertices()));
        for (int v = 0; v < mesh->CountVertices(); ++v) points.push_back(mesh->GetVertexPosition(std::uint32_t(v)));
        auto c = HullFromPoints(points, tolerance);
        c->sourcemeshes.push_back(mesh);
        return c;
    }

    std::shared_ptr<Collider> CreateMeshCollider(std::vector<std::vector<Vec3>> polygons, bool optimize)
    {
        // With at least one usable polygon the collider is made; the others are filtered later by
        // Build and UpdateBounds.
        if (polygons.empty() || std::none_of(polygons.begin(), polygons.end(), UsablePolygon)) return nullptr;
        auto c = ColliderFactory::Make(COLLIDER_MESH);
        c->optimize = optimize;
        c->physicsshape->optimize = optimize;
        // The shape takes its copy before the next line moves the list away; in the reverse order
        // it would receive an empty one. When optimize is set, Build fills the collider's own list
        // from this copy.
        c->physicsshape->polygons = polygons;
        if (!optimize) c->polygons = std::move(polygons);
        c->Build();
        c->UpdateBounds();
        return c;
    }

    std::shared_ptr<Collider> CreateMeshCollider(const std::shared_ptr<Mesh>& mesh, bool optimize)
    {
        if (!mesh || (mesh->type != MESH_TRIANGLES && mesh->type != MESH_QUADS)) return nullptr;
        // The enum value doubles as the number of corners per primitive, so this holds only while
        // MESH_TRIANGLES is 3 and MESH_QUADS is 4.
        const int corners = int(mesh->type);
        std::vector<std::vector<Vec3>> polygons(std::size_t(mesh->CountPrimitives()));
        for (int p = 0; p < mesh->CountPrimitives(); ++p)
        {
            auto& polygon = polygons[std::size_t(p)];
            polygon.reserve(std::size_t(corners));
            // Looks up the vertex index first, then its position, so a vertex shared by two
            // primitives is copied into both polygons.
            for (int k = 0; k < corners; ++k) polygon.push_back(mesh->GetVertexPosition(mesh->GetPrimitiveVertex(p, k)));
        }
        return CreateMeshCollider(std::move(polygons), optimize);
    }

    std::shared_ptr<Collider> CreateCompoundCollider(std::vector<std::shared_ptr<Collider>> colliders)
    {
        auto c = ColliderFactory::Make(COLLIDER_COMPOUND);
        auto& shape = *c->physicsshape;
        shape.matrices.assign(colliders.size(), Mat4());
        // Appends to both lists together, so an index refers to the same part in the collider and
        // in its shape.
        auto add = [&](const std::shared_ptr<Collider>& part) {
            c->subshapelist.push_back(part);
            shape.subshapes.push_back(part->physicsshape);
        };
        for (const auto& part : colliders)
        {
            if (!part) continue;
            // A nested compound is replaced by its parts: a box and a compound of a sphere and a
            // cone give three parts. Compounds made here contain no compounds themselves, so one
            // level is enough.
            if (part->typevalue == COLLIDER_COMPOUND)
                for (const auto& sub : part->subshapelist) add(sub);
            else add(part);
            // Added once per list entry and not once per inner part, because a compound already
            // carries the sum of its parts.
            c->facecount += part->facecount;
        }
        c->UpdateBounds();
        return c;
    }

    std::shared_ptr<Collider> CreateHeightfieldCollider(std::shared_ptr<Object> heights, const Vec3& size)
    {
        auto c = ColliderFactory::Make(COLLIDER_HEIGHTFIELD);
        auto& shape = *c->physicsshape;
        // The shape takes over the reference to the height source; the collider itself stores
        // none.
        shape.heightsource = std::move(heights);
        shape.size = size;
        // One step per unit of width and depth, rounded: size (256, 50, 128) gives a resolution of
        // 256 by 128. The height does not affect it.
        shape.resolution = {std::int32_t(Round(size.x)), std::int32_t(Round(size.z))};
        return c;
    }
}
