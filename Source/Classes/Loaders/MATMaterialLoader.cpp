/*
 * Reads a text material made of key=value lines into an existing material. Load first decides from
 * the header, the extension and the first byte of content whether the stream is its format, and
 * answers false if not. Each pair is then recorded in the material's properties, and known keys
 * are applied at once, textures through LoadSlot. Effects that depend on the final colour or on
 * the shader name wait until the last line, so the order of the lines does not change them.
 */
#include "Loaders/MATMaterialLoader.h"

#include <cstdlib>

#include "Core/String.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Material.h"
#include "Graphics/Texture.h"

namespace Korvelund::Core
{
    namespace
    {
        const char* const Header = "//Korvelund Material File";

        // Slot 0 or 1 from the file named by the value, looked for beside the material only,
        // as a ".dds" first.
        void LoadSlot(Material& material, const WString& folder, const String& value, int slot, int flags)
        {
            // Quotes and folders are dropped, and backslashes are turned first so that both kinds
            // of separator are recognised. For a material in "mats", the value "art\wall.tga"
            // leads to mats/wall.dds and, failing that, to mats/wall.tga.
            const String given = value.Replace("\"", "").Trim();
            const WString name = StripDir(WString(std::string(given)).Replace(u"\\", u"/"));
            const WString path = folder.empty() ? name : folder + u"/" + name;
            const WString dds = StripExt(path) + u".dds";
            const WString chosen = FileType(dds) == 1 ? dds : path;
            if (FileType(chosen) != 1)
            {
                // A missing texture leaves the slot as it was and does not stop the material from
                // loading.
                Print("Error: Texture \"" + std::string(given) + "\" not found.");
                return;
            }
            if (auto texture = LoadTexture(chosen, flags)) material.SetTexture(texture, slot);
        }
    }

    MATMaterialLoader::MATMaterialLoader() { extensions = {u"mat"}; }

    bool MATMaterialLoader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags)
    {
        auto material = std::dynamic_pointer_cast<Material>(asset);
        if (!material) RuntimeError(std::string("MATMaterialLoader.cpp: line 17: the object to load into is ") +
                                     (asset ? "not a material" : "missing"));
        if (!stream) return false;
        const std::uint64_t first = stream->GetPosition();
        if (stream->Eof()) return false;
        if (stream->ReadLine() != Header)
        {
            // Without the header only the extension can vouch for the format. The line just read
            // may already be a property, so reading starts again from where the stream stood on
            // entry.
            if (ExtractExt(stream->path).Lower() != u"mat") return false;
            stream->Seek(first);
        }
        if (stream->Eof()) return false;
        const std::uint64_t data = stream->GetPosition();
        const std::uint8_t lead = stream->ReadByte();
        // Content that opens like markup or JSON is declined, with or without the header.
        // Otherwise the byte is given back by the seek below.
        if (lead == '<' || lead == '{') return false;
        stream->Seek(data);

        // Textures are looked for beside the material's own path; the path of the stream is used
        // only when the material has none.
        const WString own = material->path.empty() ? stream->path : material->path;
        const WString folder = own.empty() ? WString() : ExtractDir(own);
        bool emitscolour = false, halfalpha = false;
        String shader;
        while (!stream->Eof())
        {
            const String line = stream->ReadLine().Trim();
            if (line.empty()) continue;
            const auto pieces = line.Split("=");
            // Lines without an equals sign, such as remarks, are passed over.
            if (pieces.size() < 2) continue;
            const String key = pieces[0].Trim().Lower();
            const String value = pieces[1].Trim();
            // Unknown keys are kept too; a repeated key overwrites the earlier value.
            material->properties[std::string(key)] = std::string(value);
            if (key == "texture0" || key == "texture1")
                LoadSlot(*material, folder, value, key == "texture0" ? 0 : 1, flags);
            else if (key == "alphamask")
            {
                if (std::atoi(value.c_str()) == 1) material->SetAlphaMask(true);
            }
            else if (key == "blendmode")
            {
                switch (std::atoi(value.c_str()))
                {
                case 1: material->SetTransparent(true); break;
                // Only noted here, since a diffuse line further down may still change the colour
                // that emission copies.
                case 3: emitscolour = true; break;
                case 4:
                    material->SetTransparent(true);
                    halfalpha = true;
                    break;
                case 5:
                case 6:
                    material->SetShaderFamily(nullptr);
                    material->SetShadow(false);
                    break;
                default: break;
                }
            }
            else if (key == "shader")
                shader = String(StripAll(WString(std::string(value)).Replace(u"\\", u"/")).ToUtf8String()).Lower();
            else if (key == "castshadows")
                material->SetShadow(std::atoi(value.c_str()) != 0);
            else if (key == "cullbackfaces")
                material->SetBackFaceCullMode(std::atoi(value.c_str()) != 0);
            else if (key == "diffuse")
            {
                const auto c = value.Split(",");
                // Anything but four components leaves the colour unchanged.
                if (c.size() == 4)
                    material->SetColor(float(std::atof(c[0].Trim().c_str())), float(std::atof(c[1].Trim().c_str())),
                                       float(std::atof(c[2].Trim().c_str())), float(std::atof(c[3].Trim().c_str())));
            }
            else if (key == "caulk")
                material->SetShaderFamily(nullptr);
        }
        // Done after the loop because a later diffuse line would overwrite the alpha: blendmode=4
        // followed by diffuse=1,0,0,1 ends as (1, 0, 0, 0.5).
        if (halfalpha)
        {
            Vec4 c = material->GetColor();
            c.w = 0.5f;
            material->SetColor(c);
        }
        if (shader == "discard") material->SetShaderFamily(nullptr);
        if (shader.find("alphamask") != std::string::npos || shader == "leaves") material->SetAlphaMask(true);
        if (emitscolour || shader.find("emission") != std::string::npos)
        {
            const Vec4 c = material->GetColor();
            material->SetEmission(c.x, c.y, c.z);
        }
        return true;
    }
}
