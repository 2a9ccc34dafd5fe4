// The environment probe: its box, fade distances, cube maps and their scene data.
#include "Entities/Probe.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "Core/Buffer.h"
#include "Files/Console.h"
#include "Files/Stream.h"
#include "Graphics/Pixmap.h"
#include "Graphics/Texture.h"
#include "Graphics/TextureFormat.h"
#include "Render/RenderLight.h"
#include "World/World.h"

namespace Korvelund
{
    namespace
    {
        using lumetra::table;

        // Returns a pointer into the object's own map, or null when the object has no map or lacks
        // the key. Whole, IsArray and TypeName accept that null, so optional keys are looked up
        // and checked in one expression. Inserting into the same object can make the pointer
        // stale.
        const table* Member(const table& object, const char* key)
        {
            if (!object.is_object() || !object.map) return nullptr;
            auto it = object.map->find(lumetra::tablekey(std::string(key)));
            return it == object.map->end() ? nullptr : &it->second;
        }
        // Array elements are stored in the same map under 64-bit integer keys, so the index is
        // cast to that type and not turned into a string.
        const table* Element(const table& array, std::size_t i)
        {
            if (!array.is_object() || !array.map) return nullptr;
            auto it = array.map->find(lumetra::tablekey(std::int64_t(i)));
            return it == array.map->end() ? nullptr : &it->second;
        }
        // An array of exactly n elements (n = 0: any length).
        bool IsArray(const table* t, std::size_t n = 0)
        {
            if (!t || !t->is_object() || !t->map) return false;
            const std::size_t count = t->size();
            // The map may hold no entries beyond those size() reports. Load relies on this check
            // when it dereferences Element for indexes below the count without testing for null.
            if (count != t->map->size()) return false;
            return n == 0 ? count > 0 : count == n;
        }
        double Number(const table& t) { return t.is_integer() ? double(t.integer) : t.number; }
        // A whole number in [0, limit], else -1.
        std::int64_t Whole(const table* t, std::int64_t limit)
        {
            if (!t || !t->is_number()) return -1;
            const double v = Number(*t);
            // The negated comparison also turns away NaN, which a plain v < 0.0 would let through
            // to the cast. A fraction is cut, so 2.7 gives 2, while -0.5 gives -1.
            if (!(v >= 0.0) || v > double(limit)) return -1;
            return std::int64_t(v);
        }
        // Used for the wording of a type error. A missing value reads as "null", and what none of
        // the tests match is reported as a number.
        const char* TypeName(const table* t)
        {
            if (!t || t->is_null()) return "null";
            if (t->is_string()) return "string";
            if (t->is_boolean()) return "boolean";
            if (t->is_object()) return t->is_array() ? "array" : "object";
            return "number";
        }
        // A pixmap side from the scene: 1 to 65536.
        int Side(const table* t)
        {
            const std::int64_t v = Whole(t, 65536);
            // Zero marks a missing or out-of-range side; ReadImage and Load both refuse sides
            // below 1.
            return v >= 1 ? int(v) : 0;
        }

        // The image's bytes from the side stream at base + "position" into a new pixmap of the
        // size and format; null (with an "Error: " line) when the bytes do not fill exactly
        // that pixmap or lie outside the stream.
        std::shared_ptr<Pixmap> ReadImage(Stream& side, std::uint64_t base, const table& entry, int width, int height,
                                          int format, const char* positionkey)
        {
            // The limit is half the 64-bit range, which leaves room when the position is added to
            // the stream's base below.
            const std::int64_t position = Whole(Member(entry, positionkey), std::numeric_limits<std::int64_t>::max() / 2);
            const std::int64_t datasize = Whole(Member(entry, "datasize"), std::numeric_limits<std::int64_t>::max() / 2);
            if (position < 0 || datasize < 0 || width < 1 || height < 1)
            {
                Print("Error: Probe image entry is incomplete.");
                return nullptr;
            }
            // The size the file states must equal the size computed from width, height and format,
            // because that many bytes are read into a pixmap made from the same three values.
            if (FormatBytes(format) == 0 || GetImageDataSize(width, height, 1, format) != std::uint64_t(datasize))
            {
                Print("Error: Probe image data size " + std::to_string(datasize) + " does not match its size and format.");
                return nullptr;
            }
            const std::uint64_t start = base + std::uint64_t(position);
            // The first test catches a sum that wrapped around. The second must precede the
            // subtraction, which would wrap for a start past the end. Comparing the remainder
            // avoids another sum: in a stream of 1000 bytes, a start of 900 leaves 100, so an
            // image of 200 bytes is refused.
            if (start < base || start > side.GetSize() || side.GetSize() - start < std::uint64_t(datasize))
            {
                Print("Error: Probe image data lies outside the scene's side data.");
                return nullptr;
            }
            auto pixmap = CreatePixmap(width, height, format);
            // Read fills the buffer from offset 0 with datasize bytes, so the buffer has to be
            // exactly that long.
            if (!pixmap || !pixmap->pixels || pixmap->pixels->GetSize() != std::uint64_t(datasize)) return nullptr;
            // This moves the stream that Load shares with its caller; Load seeks back to its base
            // before it returns.
            side.Seek(start);
            if (side.Read(pixmap->pixels, 0, std::uint64_t(datasize)) != std::uint64_t(datasize))
            {
                Print("Error: Probe image data could not be read.");
                return nullptr;
            }
            return pixmap;
        }

        // Writes a map's images to the end of the side stream.
        table SaveMap(const std::vector<std::shared_ptr<Pixmap>>& images, Stream& side)
        {
            // Format and size come from the first image, so the list must not be empty and its
            // first entry must not be null. Save tests both before calling.
            table map;
            map["format"] = table(images.front()->format);
            table size;
            size.push_back(table(images.front()->size.x));
            size.push_back(table(images.front()->size.y));
            map["size"] = size;
            table list;
            for (auto& image : images)
            {
                if (!image || !image->pixels) continue;
                // The end is asked for anew for each image, since the previous write moved it.
                // With 1000 bytes in the stream and a first image of 64 bytes, the positions are
                // 1000 and 1064.
                const std::uint64_t position = side.GetSize();
                side.Seek(position);
                table entry;
                entry["position"] = table(static_cast<unsigned long long>(position));
                table s;
                s.push_back(table(image->size.x));
                s.push_back(table(image->size.y));
                entry["size"] = s;
                entry["datasize"] = table(static_cast<unsigned long long>(image->pixels->GetSize()));
                side.Write(image->pixels, 0, image->pixels->GetSize());
                list.push_back(entry);
            }
            map["images"] = list;
            return map;
        }

        // An exception from the texture's creation ends here as an "Error: " line and a null
        // result, so a map that cannot be built does not stop the scene from loading.
        std::shared_ptr<Texture> MakeCube(int side, int format, const std::vector<std::shared_ptr<Pixmap>>& images)
        {
            try
            {
                return CreateTexture(TEXTURE_CUBE, side, side, format, images, 6, 0, -1, 0);
            }
            catch (const std::exception& e)
            {
                Print(std::string("Error: ") + e.what());
                return nullptr;
            }
        }
    }

    Probe::Probe() { localbounds = Aabb(Vec3(-0.5f), Vec3(0.5f)); }

    Probe::~Probe() = default;

    // The cast gives null when CreateLight returns null or a light that is not a Probe.
    std::shared_ptr<Probe> CreateProbe(const std::shared_ptr<World>& world)
    {
        return std::dynamic_pointer_cast<Probe>(CreateLight(world, LIGHT_PROBE));
    }

    void Probe::UpdateBounds(int kinds)
    {
        // The local box is always the unit cube, whatever the light would compute, so the local
        // bit is handled here and removed from what goes on to Light::UpdateBounds.
        if (kinds & BOUNDS_LOCAL)
        {
            localbounds = Aabb(Vec3(-0.5f), Vec3(0.5f));
            localbounds.Update();
        }
        // The light's update keeps the descriptor's bounds with the box.
        if (const int rest = kinds & ~BOUNDS_LOCAL) Light::UpdateBounds(rest);
    }

    bool Probe::IntersectsPoint(const Vec3& point, float padding)
    {
        // The padding applies in the probe's own space and so grows with its scale. For a probe at
        // the origin scaled by 10, the world point (6, 0, 0) becomes (0.6, 0, 0): outside the
        // box's 0.5, but inside with a padding of 0.2, which is 2 world units.
        return localbounds.IntersectsPoint(globalmatrix.Inverse() * point, padding);
    }

    std::shared_ptr<Light> Probe::CopyLight(const std::shared_ptr<World>& w, bool deep)
    {
        auto copy = CreateProbe(w);
        CopySettings(copy, deep);
        return copy;
    }

    void Probe::SetProbeTextures(const std::shared_ptr<Texture>& specular, const std::shared_ptr<Texture>& diffuse)
    {
        // Both maps are tested before anything is queued, so the render light gets a matching pair
        // or keeps what it had.
        if (!specular || !diffuse || specular->type != TEXTURE_CUBE || diffuse->type != TEXTURE_CUBE)
        {
            Print("Error: Texture must be a cube map.");
            return;
        }
        auto s = specular->GetRenderTexture();
        auto d = diffuse->GetRenderTexture();
        // The command captures the render textures, not the probe or the Texture objects, so it
        // needs neither when it runs.
        QueueLight([s, d](Render::RenderLight& l) { l.SetProbeTextures(s, d); });
    }

    // A bad face is reported here, whereas SetFadeDistance ignores one silently.
    float Probe::GetFadeDistance(int face) const
    {
        if (face < 0 || face > 5) RuntimeError("Index out of range.");
        return descriptor.fadedistances[std::size_t(face)];
    }

    void Probe::SetFadeDistance(float distance, int face)
    {
        // NaN has to be stopped here: it compares unequal to everything, itself included, so the
        // equality test below would let it through on each call.
        if (face < 0 || face > 5 || std::isnan(distance)) return;
        float& stored = descriptor.fadedistances[std::size_t(face)];
        // An unchanged distance returns before SendDescriptor, so setting the same value
        // repeatedly sends nothing to the renderer.
        if (distance == stored) return;
        stored = distance;
        SendDescriptor();
    }

    bool Probe::Save(lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                     std::shared_ptr<Object> extra)
    {
        if (!object.is_object()) object = table();
        table probe;
        table fade;
        // The distances are written in index order, 0 to 5 as in CubemapFace, and Load reads them
        // back by the same index.
        for (float d : descriptor.fadedistances) fade.push_back(table(double(d)));
        probe["fadedistance"] = fade;
        // The maps' bytes need the side stream (an ASCII save has none).
        if (side)
        {
            if (!diffuseimages.empty() && diffuseimages.front()) probe["diffusemap"] = SaveMap(diffuseimages, *side);
            if (!specularimages.empty() && specularimages.front()) probe["specularmap"] = SaveMap(specularimages, *side);
        }
        object["probe"] = probe;
        return Entity::Save(object, side, scene, flags, extra);
    }

    bool Probe::Load(const lumetra::table& object, std::shared_ptr<Stream> side, std::shared_ptr<Object> scene, int flags,
                     std::shared_ptr<Object> extra)
    {
        // Taken before Entity::Load, which receives the same stream and may move it. Image
        // positions are added to this base.
        const std::uint64_t base = side ? side->GetPos() : 0;
        if (!Entity::Load(object, side, scene, flags, extra)) return false;
        if (side) side->Seek(base);
        const table* found = Member(object, "probe");
        // An entity without a "probe" object is still a successful load. A prefab member also
        // stops here and keeps its present distances and maps.
        if (!found || !found->is_object() || prefabmember) return true;
        // Shares the document's entries, so the older key's copy lands in the document.
        table probe = *found;

        if (!IsArray(Member(probe, "fadedistance")) && IsArray(Member(probe, "fadeDistance")))
        {
            // A copy first: the new entry may move the one it is taken from.
            const table older = *Member(probe, "fadeDistance");
            probe["fadedistance"] = older;
        }
        // A list that does not have exactly six entries is ignored. An entry that is not a number
        // leaves its own face unchanged while the others are still applied.
        if (const table* fade = Member(probe, "fadedistance"); IsArray(fade, 6))
            for (int face : {0, 2, 4, 1, 3, 5})
                if (const table* e = Element(*fade, std::size_t(face)); e && e->is_number()) SetFadeDistance(float(Number(*e)), face);

        // The older form: six faces, read and checked, used no further.
        if (const table* render = Member(probe, "render"); IsArray(render, 6))
        {
            int read = 0;
            for (std::size_t i = 0; i < 6; ++i)
            {
                const table& face = *Element(*render, i);
                const table* size = Member(face, "size");
                const std::int64_t format = Whole(Member(face, "format"), 0x7fffffff);
                // A face that fails these tests is skipped without a message of its own; the count
                // below then comes up short and fails the load.
                if (!side || !IsArray(size, 2) || format < 0 || Whole(Member(face, "data"), INT64_MAX / 2) < 0 ||
                    Whole(Member(face, "datasize"), INT64_MAX / 2) < 0)
                    continue;
                // The pixmap is dropped at once; only the fact that it could be read counts.
                if (ReadImage(*side, base, face, Side(Element(*size, 0)), Side(Element(*size, 1)), int(format), "data")) ++read;
            }
            // Unlike a bad "diffusemap" image, one unreadable face here makes the whole load fail.
            if (read < 6)
            {
                Print("Error: Incomplete probe data.");
                if (side) side->Seek(base);
                return false;
            }
        }

        std::shared_ptr<Texture> diffuse, specular;
        if (const table* map = Member(probe, "diffusemap"); map && map->is_object())
        {
            const table* images = Member(*map, "images");
            const table* size = Member(*map, "size");
            const std::int64_t format = Whole(Member(*map, "format"), 0x7fffffff);
            // The diffuse map has no mip chain: six images, one per face, in this one format.
            // Anything else is passed over without a message.
            if (format == TEXTURE_BC6H && IsArray(images, 6))
            {
                // Cube faces are square, so the first number of "size" serves as both width and
                // height for all six images.
                const int s = IsArray(size) ? Side(Element(*size, 0)) : 0;
                std::vector<std::shared_ptr<Pixmap>> collected;
                if (!side)
                    Print("Error: Probe maps need the scene's side data.");
                else if (s < 1)
                    Print("Error: Probe map size must be at least 1.");
                else
                    for (std::size_t i = 0; i < 6; ++i)
                    {
                        auto pixmap = ReadImage(*side, base, *Element(*images, i), s, s, TEXTURE_BC6H, "position");
                        if (!pixmap) break;
                        collected.push_back(pixmap);
                    }
                // A failed image breaks the loop and leaves fewer than six, in which case the
                // images held from before stay in place.
                if (collected.size() == 6)
                {
                    diffuseimages = collected;
                    diffuse = MakeCube(s, TEXTURE_BC6H, collected);
                }
            }
        }
        if (const table* map = Member(probe, "specularmap"); map && map->is_object())
        {
            const table* images = Member(*map, "images");
            const table* size = Member(*map, "size");
            // At least seven and divisible by six means twelve or more, that is six faces for each
            // of two or more mip levels. Six images or fifteen are passed over, twelve or eighteen
            // are read.
            if (IsArray(images) && images->size() >= 7 && images->size() % 6 == 0)
            {
                const table* f = Member(*map, "format");
                // A format that is not a number fails the whole load; with the key absent the
                // message ends in "but is null".
                if (!f || !f->is_number())
                {
                    Print(std::string("Error: type must be number, but is ") + TypeName(f));
                    if (side) side->Seek(base);
                    return false;
                }
                const std::int64_t format = Whole(f, 0x7fffffff);
                const int s = IsArray(size) ? Side(Element(*size, 0)) : 0;
                std::vector<std::shared_ptr<Pixmap>> collected;
                if (!side)
                    Print("Error: Probe maps need the scene's side data.");
                else if (s < 1 || format < 0)
                    Print("Error: Probe map size must be at least 1.");
                else
                    for (std::size_t i = 0; i < images->size(); ++i)
                    {
                        const table& entry = *Element(*images, i);
                        // Each image carries its own size because the mip levels differ; the map's
                        // "size" only gives the side of the cube texture itself.
                        const table* own = Member(entry, "size");
                        if (!IsArray(own, 2)) break;
                        auto pixmap = ReadImage(*side, base, entry, Side(Element(*own, 0)), Side(Element(*own, 1)), int(format), "position");
                        if (!pixmap) break;
                        collected.push_back(pixmap);
                    }
                // As with the diffuse map, the set is replaced only when each listed image was
                // read.
                if (collected.size() == images->size())
                {
                    specularimages = collected;
                    specular = MakeCube(s, int(format), collected);
                }
            }
        }
        // A map that arrives alone keeps its images for the next Save but is not sent to the
        // renderer, since SetProbeTextures takes both.
        if (diffuse && specular) SetProbeTextures(specular, diffuse);
        // The caller finds the stream where it stood at the call; the failing returns above
        // restore it as well.
        if (side) side->Seek(base);
        return true;
    }
}
