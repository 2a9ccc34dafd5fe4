// Culling lights: what their descriptors set, the frusta and volumes of each light type, the
// directional registration and the shadow flag.
#include <gtest/gtest.h>

#include <cmath>

#include "Culling/CullingBuffer.h"
#include "Culling/CullingLight.h"
#include "Culling/CullingOctreeNode.h"
#include "Culling/CullingWorld.h"
#include "Culling/VisibilityList.h"
#include "Render/RenderLight.h"

using namespace Korvelund;

namespace
{
    class FramedLight : public Culling::CullingLight
    {
    public:
        // A fixed frame number, returned by CurrentFrame, so the test can expect an exact value
        // without a running engine.
        std::int64_t frame = 7;

    protected:
        std::int64_t CurrentFrame() const override { return frame; }
    };

    // Builds a descriptor with just type, range and cone angles set; the owner stays empty unless
    // a test fills it. The tests below use type 1 for probes, 2 for spot, 4 for box, 5 for point
    // and 6 for directional lights.
    Core::LightDescriptor Descriptor(int type, Vec2 range = Vec2(0.1f, 10.0f), Vec2 cone = Vec2(45.0f, 35.0f))
    {
        Core::LightDescriptor d;
        d.lighttype = type;
        d.range = range;
        d.coneangles = cone;
        return d;
    }

    Mat4 At(const Vec3& p, float scale = 1.0f)
    {
        Mat4 m;
        m.MakeScale(Vec3(scale, scale, scale));
        // The translation is written after the scale, so it stays unscaled.
        m.t = Vec4(p.x, p.y, p.z, 1.0f);
        return m;
    }

    void ExpectNear(const Vec3& a, const Vec3& b, float tolerance = 1.0e-4f)
    {
        EXPECT_NEAR(a.x, b.x, tolerance);
        EXPECT_NEAR(a.y, b.y, tolerance);
        EXPECT_NEAR(a.z, b.z, tolerance);
    }
}

TEST(CullingLightTest, ANewLightCastsShadowsAndNeedsAShadowView)
{
    Culling::CullingLight l;
    EXPECT_TRUE(l.shadows);
    EXPECT_TRUE(l.occlusionculling);
    EXPECT_FALSE(l.sweptculling);
    // Both dirty flags start set, so a light counts as needing its first shadow view and volume
    // without having been changed.
    EXPECT_TRUE(l.shadowdirty);
    EXPECT_TRUE(l.volumedirty);
    EXPECT_FALSE(l.staticshadowsrendered);
    EXPECT_EQ(l.AsLight(), &l);
}

TEST(CullingLightTest, DirectionalLightsEnterTheirWorldOnce)
{
    auto world = std::make_shared<Culling::CullingWorld>();
    auto sun = std::make_shared<Culling::CullingLight>();
    sun->SetWorld(world);
    // Joining a world does not register the light while it has no directional descriptor.
    EXPECT_TRUE(world->globallights.empty());
    EXPECT_TRUE(world->cameras.empty()) << "a light is no camera of its world";
    sun->SetDescriptor(Descriptor(6));
    // The second directional descriptor changes the range alone and must not add a second entry.
    sun->SetDescriptor(Descriptor(6, Vec2(0.1f, 20.0f)));
    ASSERT_EQ(world->globallights.size(), 1u);
    EXPECT_EQ(world->globallights.front().lock(), sun);

    // Made directional before it joins a world.
    auto late = std::make_shared<Culling::CullingLight>();
    late->SetDescriptor(Descriptor(6));
    // The opposite order to the sun above: the type is known first, so here SetWorld has to do the
    // registration.
    late->SetWorld(world);
    EXPECT_EQ(world->globallights.size(), 2u);

    auto lamp = std::make_shared<Culling::CullingLight>();
    lamp->SetWorld(world);
    lamp->SetDescriptor(Descriptor(5));
    // A point light leaves the count at 2.
    EXPECT_EQ(world->globallights.size(), 2u);
}

TEST(CullingLightTest, DescriptorSetsShapeRangeKeyAndDirtyFlags)
{
    struct Case
    {
        int type;
        int shape;
    };
    // Box lights get shape 0 and spot lights 1, while point lights and probes share 2.
    for (const Case& c : {Case{4, 0}, Case{2, 1}, Case{5, 2}, Case{1, 2}})
    {
        Culling::CullingLight l;
        l.SetDescriptor(Descriptor(c.type));
        EXPECT_EQ(l.volumeshape, c.shape) << c.type;
        EXPECT_EQ(l.lighttype, c.type);
        EXPECT_EQ(l.range, Vec2(0.1f, 10.0f));
    }

    // Held in a local variable for the whole test, because the light's key is a weak reference and
    // would expire with its owner.
    auto owner = std::make_shared<Render::RenderLight>();
    auto l = std::make_shared<Culling::CullingLight>();
    auto d = Descriptor(2);
    d.owner = owner;
    l->SetDescriptor(d);
    EXPECT_EQ(l->key.lock(), owner);
    l->BuildVolume();
    EXPECT_FALSE(l->volumedirty);
    // The frustum already follows the descriptor here, with no call to UpdateFrustum. The corner
    // is copied, to be compared after later changes.
    const auto far = l->frustum->vertices[6];

    // A colour change leaves volume and frustum alone; a range change does not.
    auto colour = d;
    colour.fadedistances[0] = 3.0f;
    // A different owner on purpose: as long as the first one is alive, a new descriptor does not
    // replace the key.
    colour.owner = std::make_shared<Render::RenderLight>();
    l->SetDescriptor(colour);
    EXPECT_FALSE(l->volumedirty);
    ExpectNear(l->frustum->vertices[6], far);
    EXPECT_EQ(l->key.lock(), owner) << "the live key stays";
    auto longer = d;
    longer.range = Vec2(0.1f, 20.0f);
    l->SetDescriptor(longer);
    EXPECT_TRUE(l->volumedirty);
    // The cone angle of 45 degrees has a tangent of 1, so the far corner moves from (10, 10, 10)
    // to (20, 20, 20) when the range doubles.
    ExpectNear(l->frustum->vertices[6], far * 2.0f, 1.0e-3f);

    // Building the volume clears the flag again, so that the move alone can be what sets it.
    l->BuildVolume();
    l->SetMatrix(At(Vec3(1.0f, 0.0f, 0.0f)), false);
    EXPECT_TRUE(l->volumedirty) << "a move";
}

TEST(CullingLightTest, SpotLightZoomFrustumAndVolume)
{
    auto l = std::make_shared<Culling::CullingLight>();
    l->SetDescriptor(Descriptor(2, Vec2(0.1f, 10.0f), Vec2(30.0f, 20.0f)));
    // The first cone angle is measured from the axis to the edge: tan(30 degrees) is about 0.577,
    // so the zoom is about 1.732 and the far corner lies 5.77 from the axis at depth 10.
    const float t = std::tan(30.0f * 0.017453292f);
    EXPECT_NEAR(l->zoom, 1.0f / t, 1.0e-4f);
    ExpectNear(l->frustum->vertices[6], Vec3(10.0f * t, 10.0f * t, 10.0f), 1.0e-3f);

    // The octagon encloses the cone; narrow cones of moving lights get twice the margin.
    struct Case
    {
        float cone;
        bool isstatic;
        float margin;
    };
    // 1.0824 is 1 / cos(22.5 degrees), the factor by which an octagon's corners must lie outside a
    // circle for its edges to touch it. At 15 degrees a moving light has 2.1648 * 0.268 * 10,
    // about 5.8, and a static one about 2.9.
    for (const Case& c : {Case{15.0f, false, 2.1648f}, Case{15.0f, true, 1.0824f}, Case{30.0f, false, 1.0824f}})
    {
        auto s = std::make_shared<Culling::CullingLight>();
        // Set before the volume is built, since the margin depends on it.
        s->SetStatic(c.isstatic);
        s->SetMatrix(At(Vec3(2.0f, 0.0f, 0.0f)), false);
        s->SetDescriptor(Descriptor(2, Vec2(0.1f, 10.0f), Vec2(c.cone, 10.0f)));
        s->BuildVolume();
        ASSERT_TRUE(s->volume);
        // Eight corners of the base, then the tip. Vertex 0 lies on +x, vertex 2 a quarter turn
        // further on +y, and vertex 8 at the light itself.
        ASSERT_EQ(s->volume->vertices.size(), 9u);
        const float r = c.margin * std::tan(c.cone * 0.017453292f) * 10.0f;
        ExpectNear(s->volume->vertices[0], Vec3(2.0f + r, 0.0f, 10.0f), 1.0e-3f);
        ExpectNear(s->volume->vertices[2], Vec3(2.0f, r, 10.0f), 1.0e-3f);
        ExpectNear(s->volume->vertices[8], Vec3(2.0f, 0.0f, 0.0f));
        EXPECT_TRUE(s->volume->IntersectsPoint(Vec3(2.0f, 0.0f, 5.0f)));
        EXPECT_FALSE(s->volume->IntersectsPoint(Vec3(2.0f, 0.0f, -1.0f)));
        // At depth 9.9 the volume reaches to 0.99 * r, so 1.1 * r is outside.
        EXPECT_FALSE(s->volume->IntersectsPoint(Vec3(2.0f + r * 1.1f, 0.0f, 9.9f)));
    }

    const Mat4 v = l->GetVolumeMatrix();
    // The x axis of the matrix spans the whole base, twice the radius, while the z axis is the
    // length of the range. The light l has not been moved or scaled, so the lengths come from its
    // descriptor.
    EXPECT_NEAR(v.i.xyz().Length(), 2.0f * t * 10.0f, 1.0e-3f);
    EXPECT_NEAR(v.k.xyz().Length(), 10.0f, 1.0e-4f);
}

TEST(CullingLightTest, PointBoxAndProbeFrustaAndVolumes)
{
    auto point = std::make_shared<Culling::CullingLight>();
    point->SetMatrix(At(Vec3(5.0f, 1.0f, 0.0f)), false);
    point->SetDescriptor(Descriptor(5, Vec2(0.1f, 3.0f)));
    point->UpdateFrustum(Culling::CullingBuffer(256, 256));
    // A point light's frustum is a box that reaches its range of 3 to each side of its position: x
    // runs from 5 - 3 = 2 to 5 + 3 = 8. The near range of 0.1 plays no part in it.
    ExpectNear(point->frustum->bounds.min, Vec3(2.0f, -2.0f, -3.0f));
    ExpectNear(point->frustum->bounds.max, Vec3(8.0f, 4.0f, 3.0f));
    EXPECT_TRUE(point->frustum->IntersectsPoint(Vec3(5.0f, 1.0f, 2.9f)));
    point->BuildVolume();
    EXPECT_FALSE(point->volume) << "no volume for point lights";
    const Mat4 pv = point->GetVolumeMatrix();
    // The matrix spans the diameter, 2 * 3 = 6.
    EXPECT_EQ(pv.i.x, 6.0f);
    EXPECT_EQ(pv.t, Vec4(5.0f, 1.0f, 0.0f, 1.0f));

    auto box = std::make_shared<Culling::CullingLight>();
    // For a box light the cone angles are its full width and height, so 2 and 4 give half extents
    // of 1 and 2, and the range gives the depth from 1 to 5.
    box->SetDescriptor(Descriptor(4, Vec2(1.0f, 5.0f), Vec2(2.0f, 4.0f)));
    box->UpdateFrustum(Culling::CullingBuffer(256, 256));
    ExpectNear(box->frustum->bounds.min, Vec3(-1.0f, -2.0f, 1.0f));
    ExpectNear(box->frustum->bounds.max, Vec3(1.0f, 2.0f, 5.0f));
    box->BuildVolume();
    ASSERT_TRUE(box->volume);
    ExpectNear(box->volume->bounds.max, Vec3(1.0f, 2.0f, 5.0f));
    EXPECT_TRUE(box->volume->IntersectsPoint(Vec3(0.0f, 0.0f, 3.0f)));
    // A depth of 0.5 lies before the near end at 1, so the volume does not start at the light's
    // position.
    EXPECT_FALSE(box->volume->IntersectsPoint(Vec3(0.0f, 0.0f, 0.5f)));

    // A probe's volume is its unit cube, sized by its scale.
    auto probe = std::make_shared<Culling::CullingLight>();
    probe->SetMatrix(At(Vec3(0.0f, 0.0f, 0.0f), 4.0f), false);
    probe->SetDescriptor(Descriptor(1));
    probe->BuildVolume();
    ASSERT_TRUE(probe->volume);
    // The unit cube reaches 0.5 to each side, and 0.5 * 4 = 2. The descriptor's range of 10 has no
    // influence.
    ExpectNear(probe->volume->bounds.min, Vec3(-2.0f, -2.0f, -2.0f));
    ExpectNear(probe->volume->bounds.max, Vec3(2.0f, 2.0f, 2.0f));
}

TEST(CullingLightTest, InvalidateShadowsRecordsTheFrame)
{
    auto l = std::make_shared<FramedLight>();
    // Cleared first because a new light is already dirty, and the check would otherwise prove
    // nothing.
    l->shadowdirty = false;
    l->InvalidateShadows();
    EXPECT_TRUE(l->shadowdirty);
    EXPECT_EQ(l->shadowdirtyframe, 7);
}

TEST(CullingLightTest, IsCulledByType)
{
    auto camera = std::make_shared<Culling::CullingCamera>();
    camera->sweptculling = false;
    camera->SetRange(1.0f, 50.0f);
    camera->UpdateFrustum(Culling::CullingBuffer(100, 100));
    auto light = [](int type, const Vec3& at) {
        auto l = std::make_shared<Culling::CullingLight>();
        l->SetMatrix(At(at), false);
        l->SetDescriptor(Descriptor(type, Vec2(0.1f, 2.0f)));
        Aabb box;
        box.min = at - Vec3(1.0f, 1.0f, 1.0f);
        box.max = at + Vec3(1.0f, 1.0f, 1.0f);
        // Called once both corners are written, so that what the box derives from them matches
        // before the light receives it.
        box.Update();
        l->SetBounds(box, 1);
        return l;
    };
    EXPECT_FALSE(light(5, Vec3(0.0f, 0.0f, 10.0f))->IsCulled(*camera));
    EXPECT_TRUE(light(5, Vec3(0.0f, 0.0f, -10.0f))->IsCulled(*camera));
    // At depth 10 the camera's half width is 10, so a probe at x = 40 lies far outside to the
    // side.
    EXPECT_TRUE(light(1, Vec3(40.0f, 0.0f, 10.0f))->IsCulled(*camera));
    EXPECT_FALSE(light(2, Vec3(0.0f, 0.0f, 10.0f))->IsCulled(*camera));
    EXPECT_TRUE(light(2, Vec3(0.0f, 0.0f, -10.0f))->IsCulled(*camera));
    // A directional light has no place that could be out of view, so even 100 units behind the
    // camera it is not culled.
    EXPECT_FALSE(light(6, Vec3(0.0f, 0.0f, -100.0f))->IsCulled(*camera));
}

namespace
{
    // A node that counts its collects.
    class Counted : public Culling::CullingNode
    {
    public:
        int collected = 0;
        void Collect(Culling::CameraVisibilityList& list, const Culling::CollectContext& context, Culling::CullingCamera& camera, bool test,
                     int level) override
        {
            // Counts the call itself, before the base class decides whether the node is listed.
            ++collected;
            CullingNode::Collect(list, context, camera, test, level);
        }
    };

    struct Collecting
    {
        // One camera with one list and its context. The camera is at the origin, looks along +z
        // and sees from 1 to 50, so tests place lights at z = 10 to be seen and at z = -10 to be
        // missed.
        std::shared_ptr<Culling::CullingCamera> camera = std::make_shared<Culling::CullingCamera>();
        Culling::CameraVisibilityList list;
        Culling::CollectContext context;

        Collecting()
        {
            camera->sweptculling = false;
            camera->SetRange(1.0f, 50.0f);
            camera->UpdateFrustum(Culling::CullingBuffer(100, 100));
            // The context points into this object's own list. A copied Collecting would still
            // point to the list of the first one, so the tests make a fresh one for each pass.
            context.passmaps = &list.passmaps;
        }

        static std::shared_ptr<Culling::CullingLight> Light(int type, const Vec3& at, int id = 4)
        {
            auto l = std::make_shared<Culling::CullingLight>();
            l->SetMatrix(At(at), false);
            // A range of 2 keeps a light at z = -10 wholly behind the camera. The pair (2, 2) is a
            // narrow cone for a spot light and a width and height for a box light.
            l->SetDescriptor(Descriptor(type, Vec2(0.1f, 2.0f), Vec2(2.0f, 2.0f)));
            l->id = id;
            return l;
        }

        // The lists are indexed by the light's type number.
        std::size_t Listed(int type) const { return list.lightlists[std::size_t(type)].size(); }
    };
}

TEST(CullingLightTest, CollectListsVisibleLightsByType)
{
    struct Case
    {
        int type;
        Vec3 at;
        bool listed;
    };
    for (const Case& c : {Case{5, Vec3(0.0f, 0.0f, 10.0f), true}, Case{5, Vec3(0.0f, 0.0f, -10.0f), false},
                          Case{2, Vec3(0.0f, 0.0f, 10.0f), true}, Case{2, Vec3(0.0f, 0.0f, -10.0f), false},
                          Case{4, Vec3(0.0f, 0.0f, 10.0f), true}, Case{4, Vec3(0.0f, 0.0f, -10.0f), false},
                          Case{0, Vec3(0.0f, 0.0f, 10.0f), true}, Case{6, Vec3(0.0f, 0.0f, -100.0f), true},
                          Case{1, Vec3(0.0f, 0.0f, 10.0f), true}})
    {
        Collecting pass;
        auto l = Collecting::Light(c.type, c.at, 6);
        l->Collect(pass.list, pass.context, *pass.camera, true, 0);
        EXPECT_EQ(pass.Listed(c.type), c.listed ? 1u : 0u) << c.type << " at " << c.at.z;
        if (c.listed)
        {
            EXPECT_EQ(pass.list.lightlists[std::size_t(c.type)][0], l);
            // Collecting a visible light also writes its id into the descriptor's index, so the id
            // given above must come back here.
            EXPECT_EQ(l->descriptor.index, 6);
        }
    }
}

TEST(CullingLightTest, RenderModeLightingAndLightCamerasDecide)
{
    // Bit 2 of the render mode admits lights and bit 4 admits probes. Mode 15 lists both, mode 2
    // the lamp alone, mode 4 the probe alone and mode 0 neither.
    for (int mode : {15, 2, 4, 0})
    {
        Collecting pass;
        pass.camera->SetRenderMode(mode);
        auto lamp = Collecting::Light(5, Vec3(0.0f, 0.0f, 10.0f));
        auto probe = Collecting::Light(1, Vec3(0.0f, 0.0f, 10.0f));
        lamp->Collect(pass.list, pass.context, *pass.camera, true, 0);
        probe->Collect(pass.list, pass.context, *pass.camera, true, 0);
        EXPECT_EQ(pass.Listed(5), (mode & 2) ? 1u : 0u) << mode;
        EXPECT_EQ(pass.Listed(1), (mode & 4) ? 1u : 0u) << mode;
    }
    Collecting dark;
    // The lamp stands in view and the render mode is untouched, so the lighting switch alone keeps
    // it out of the list.
    dark.camera->SetLighting(false);
    Collecting::Light(5, Vec3(0.0f, 0.0f, 10.0f))->Collect(dark.list, dark.context, *dark.camera, true, 0);
    EXPECT_EQ(dark.Listed(5), 0u);
    Collecting layered;
    auto other = Collecting::Light(5, Vec3(0.0f, 0.0f, 10.0f));
    // The camera keeps its default layers, which do not let a light on layer value 2 through.
    other->SetRenderLayers(2);
    other->Collect(layered.list, layered.context, *layered.camera, true, 0);
    EXPECT_EQ(layered.Listed(5), 0u);

    // A light's shadow view lists no lights; a probe's does.
    for (int viewer : {2, 1})
    {
        Collecting pass;
        // A light is itself a camera, so it can be passed to Collect as the viewer.
        auto eye = Collecting::Light(viewer, Vec3(0.0f, 0.0f, 0.0f));
        // The helper gives a range of 2, which would leave the lamp at z = 10 beyond the far end.
        // Widened, the viewer's type is what decides.
        eye->SetRange(1.0f, 50.0f);
        eye->UpdateFrustum(Culling::CullingBuffer(100, 100));
        Collecting::Light(5, Vec3(0.0f, 0.0f, 10.0f))->Collect(pass.list, pass.context, *eye, true, 0);
        EXPECT_EQ(pass.Listed(5), viewer == 1 ? 1u : 0u) << viewer;
    }
}

TEST(CullingLightTest, ALightOutOfViewStillCollectsItsChildren)
{
    Collecting pass;
    auto l = Collecting::Light(5, Vec3(0.0f, 0.0f, -10.0f));
    auto child = std::make_shared<Counted>();
    child->SetMatrix(At(Vec3(0.0f, 0.0f, 10.0f)), false);
    // The bounds are in world space, one unit wide round the child's position at z = 10.
    const Aabb box(Vec3(-0.5f, -0.5f, 9.5f), Vec3(0.5f, 0.5f, 10.5f));
    child->SetBounds(box, 0);
    child->SetBounds(box, 1);
    child->SetRenderableCount(1);
    // The child hangs under the light, so the light's Collect is its one way into this pass.
    child->SetParent(l);
    l->Collect(pass.list, pass.context, *pass.camera, true, 0);
    EXPECT_EQ(pass.Listed(5), 0u);
    // Collect goes on to the children even when the light itself is not listed. Stopping at the
    // light would lose a child that stands in plain view.
    EXPECT_EQ(child->collected, 1);
}

TEST(CullingLightTest, OctreeCellsCollectLightsOfTheTypesTheyHaveListsFor)
{
    for (int type : {0, 1, 2, 3, 4, 5, 6})
    {
        auto cell = std::make_shared<Culling::CullingOctreeNode>();
        auto l = Collecting::Light(type, Vec3(0.0f, 0.0f, 10.0f), 9);
        // The cell has light collections for types 0 to 3, so box, point and directional lights
        // enter none of them.
        l->AddToOctreeCell(*cell);
        std::size_t entered = 0;
        // Summed over all collections, so a light filed under a wrong type or filed twice would
        // show up.
        for (const auto& c : cell->lightcollections) entered += c.size();
        EXPECT_EQ(entered, type < 4 ? 1u : 0u) << type;
        if (type < 4) EXPECT_EQ(cell->lightcollections[std::size_t(type)][0], l);
        // The index is written from the id for every type, including those the cell does not take.
        EXPECT_EQ(l->descriptor.index, 9);
    }
}
