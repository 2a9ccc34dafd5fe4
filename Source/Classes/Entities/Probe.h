// An environment probe: a diffuse and a specular cube map for a box-shaped region (the unit
// cube placed by the entity's matrix) and a fade distance per face of that box. The maps
// arrive with the scene file; the probe keeps their images so that saving writes them back.
#pragma once
#include <memory>
#include <vector>

#include "Entities/Light.h"

namespace Korvelund
{
    class Pixmap;
    class Texture;

    enum CubemapFace
    {
        CUBEMAP_POSITIVEX = 0,
        CUBEMAP_NEGATIVEX = 1,
        CUBEMAP_POSITIVEY = 2,
        CUBEMAP_NEGATIVEY = 3,
        CUBEMAP_POSITIVEZ = 4,
        CUBEMAP_NEGATIVEZ = 5
    };

    class Probe : public Light
    {
    public:
        Probe();
        ~Probe() override;

        // The maps' images as last loaded, in the order of a cube texture's mip chain.
        std::vector<std::shared_ptr<Pixmap>> specularimages;
        std::vector<std::shared_ptr<Pixmap>> diffuseimages;

        void UpdateBounds(int kinds = BOUNDS_LOCAL | BOUNDS_GLOBAL | BOUNDS_RECURSIVE) override;
        // The point in the probe's space within its box widened by the padding.
        bool IntersectsPoint(const Vec3& point, float padding) override;
        std::shared_ptr<Light> CopyLight(const std::shared_ptr<World>& world, bool deep) override;
        // The "probe" object (fade distances and the maps, whose bytes go to the side stream at
        // its end; "position" counts from the stream's start), then the entity's keys.
        bool Save(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                  std::shared_ptr<Object> extra) override;
        // The entity's keys, then the "probe" object. Image positions count from where the
        // stream stood at the call; an image whose bytes do not fit its pixmap or the stream
        // is an "Error: " line and the map is not loaded.
        bool Load(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                  std::shared_ptr<Object> extra) override;

        // Both must be cube textures, else "Error: Texture must be a cube map." and nothing is sent.
        virtual void SetProbeTextures(const std::shared_ptr<Texture>& specular, const std::shared_ptr<Texture>& diffuse);
        // Raises "Index out of range." for a face outside 0 to 5.
        virtual float GetFadeDistance(int face) const;
        // A face outside 0 to 5, an equal distance or NaN change nothing.
        virtual void SetFadeDistance(float distance, int face);

        static void BindClass(lua_State* L);
    };

    std::shared_ptr<Probe> CreateProbe(const std::shared_ptr<World>& world);
}
