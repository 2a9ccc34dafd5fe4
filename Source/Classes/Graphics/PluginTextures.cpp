// The texture and pixmap operations of plug-ins: they need pixmaps, so they live with them.
#include <cstring>

#include <nlohmann/json.hpp>

#include "Core/Buffer.h"
#include "Engine/Plugin.h"
#include "Files/BufferStream.h"
#include "Files/Console.h"
#include "Files/Paths.h"
#include "Graphics/Pixmap.h"
#include "Graphics/TextureFormat.h"
#include "PluginSDK/Texture.h"

namespace Korvelund::Core
{
    bool Plugin::SavePixmap(std::shared_ptr<Pixmap>, const WString&) { return false; }

    std::shared_ptr<Pixmap> Plugin::ReadTexture(std::shared_ptr<Stream> stream, int level, int layer, int, int minimumsize)
    {
        if (!stream) return nullptr;
        PluginSDK::GTFHeader header;
        if (stream->GetSize() - stream->GetPosition() < PluginSDK::GTFHeaderSize || stream->GetPosition() > stream->GetSize())
            return nullptr;
        stream->Read(&header, PluginSDK::GTFHeaderSize);
        if (header.magic != PluginSDK::GTFMagic || header.version != PluginSDK::GTFVersion) return nullptr;
        int w = header.width, h = header.height;
        for (int i = 0; i < header.mipmaps; ++i)
        {
            for (int j = 0; j < header.layers; ++j)
            {
                PluginSDK::GTFMipmap entry;
                if (stream->GetSize() - stream->GetPosition() < PluginSDK::GTFMipmapSize) return nullptr;
                stream->Read(&entry, PluginSDK::GTFMipmapSize);
                std::uint64_t expected = GetImageDataSize(w, h, 1, header.format);
                if (entry.size < 0 || static_cast<std::uint64_t>(entry.size) != expected)
                {
                    Print("Error: Texture reader expected mipmap to be a size of " + std::to_string(expected) +
                          " but was given a size of " + std::to_string(entry.size));
                    return nullptr;
                }
                bool last = i == header.mipmaps - 1;
                bool take = minimumsize <= 0 ? (j == layer && (i == level || last))
                                             : (j == 0 && (w / 2 < minimumsize || h / 2 < minimumsize || last));
                if (!take) continue;
                // The address is the producing plug-in's own memory, valid until its context goes.
                if (!entry.data && entry.size > 0) return nullptr;
                auto pixels = CreateBuffer(static_cast<std::uint64_t>(entry.size));
                if (entry.size > 0) std::memcpy(pixels->Data(), entry.data, static_cast<std::size_t>(entry.size));
                if (auto pixmap = CreatePixmap(w, h, header.format, pixels)) return pixmap;
            }
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
        return nullptr;
    }

    std::shared_ptr<Pixmap> Plugin::LoadTexture(std::shared_ptr<Buffer> data, const WString& path, int level, int layer,
                                                int flags, int minimumsize)
    {
        if (!LoadTextureExport || !data) return nullptr;
        PluginCall call(*this, true);
        std::uint64_t outsize = 0;
        void* result = LoadTextureExport(call.Context(), data->Data(), data->GetSize(), path.c_str(), &outsize);
        if (!result || outsize == 0) return nullptr;
        auto stream = CreateBufferStream(CreateStaticBuffer(result, outsize));
        auto pixmap = ReadTexture(stream, level, layer, flags, minimumsize);
        if (!pixmap) return nullptr;
        return CreatePixmap(pixmap->size.x, pixmap->size.y, pixmap->format, pixmap->pixels);
    }

    std::shared_ptr<Pixmap> Plugin::ConvertPixmap(std::shared_ptr<Pixmap> source, int format, std::shared_ptr<Pixmap> destination)
    {
        if (!ConvertPixmapExport || !source || !source->pixels) return nullptr;
        PluginCall call(*this, false);
        const auto& pixels = source->pixels;
        if (ConvertPixmapExport(source->size.x, source->size.y, source->format, pixels->Data(), pixels->GetSize(), format,
                                nullptr, 0) != 1)
            return nullptr;
        if (!destination) destination = CreatePixmap(source->size.x, source->size.y, format);
        if (!destination || !destination->pixels) return nullptr;
        if (ConvertPixmapExport(source->size.x, source->size.y, source->format, pixels->Data(), pixels->GetSize(), format,
                                destination->pixels->Data(), destination->pixels->GetSize()) != 1)
            return nullptr;
        return destination;
    }

    bool Plugin::ConvertPixmap(std::shared_ptr<Pixmap> source, std::shared_ptr<Pixmap> destination)
    {
        if (!destination || !ConvertPixmapExport || !source || !source->pixels || !destination->pixels) return false;
        PluginCall call(*this, false);
        const auto& pixels = source->pixels;
        const int format = destination->format;
        if (ConvertPixmapExport(source->size.x, source->size.y, source->format, pixels->Data(), pixels->GetSize(), format,
                                nullptr, 0) != 1)
            return false;
        return ConvertPixmapExport(source->size.x, source->size.y, source->format, pixels->Data(), pixels->GetSize(), format,
                                   destination->pixels->Data(), destination->pixels->GetSize()) == 1;
    }

    bool Plugin::SaveTexture(std::shared_ptr<Stream> stream, int type, int, int, int format,
                             std::vector<std::shared_ptr<Pixmap>> levels, int layers, int flags)
    {
        if (!SaveTextureExport || !stream) return false;
        std::vector<std::shared_ptr<Pixmap>> copy = levels;
        const int sourceformat = !copy.empty() && copy[0] ? copy[0]->format : 0;
        const WString ext = ExtractExt(stream->path).Lower();
        const auto& info = GetInfo();
        if (info.is_object())
            if (auto rules = info.find("saveTextureExtensions"); rules != info.end() && rules->is_array())
                for (const auto& rule : *rules)
                {
                    if (!rule.is_object()) continue;
                    auto extension = rule.find("extension");
                    if (extension == rule.end() || !extension->is_string()) continue;
                    for (const auto& piece : WString(extension->get<std::string>()).Split(u","))
                    {
                        if (piece != ext) continue;
                        auto mipmaps = rule.find("mipmaps");
                        if (mipmaps == rule.end() || !mipmaps->is_boolean() || !mipmaps->get<bool>())
                        {
                            if (copy.empty())
                                copy.push_back(nullptr);
                            else
                                copy.resize(1);
                        }
                        auto formats = rule.find("formats");
                        if (formats == rule.end() || !formats->is_array()) continue;
                        bool matches = false;
                        const nlohmann::json* target = nullptr;
                        for (const auto& f : *formats)
                            if (f.is_number())
                            {
                                if (!target) target = &f;
                                if (f.get<double>() == format) matches = true;
                            }
                        if (matches || !target) continue;
                        const int targetformat = target->get<int>();
                        for (auto& level : copy)
                        {
                            auto converted = level ? level->Convert(targetformat) : nullptr;
                            if (!converted) return false;
                            level = converted;
                        }
                    }
                }
        std::vector<const void*> leveldata;
        std::vector<int> levelsizes;
        for (const auto& level : copy)
        {
            leveldata.push_back(level && level->pixels ? level->pixels->Data() : nullptr);
            levelsizes.push_back(level && level->pixels ? static_cast<int>(level->pixels->GetSize()) : 0);
        }
        int savedflags = flags;
        if (sourceformat == 16 || sourceformat == 17 || sourceformat == 141 || sourceformat == 142) savedflags |= 1024;
        const int width = !copy.empty() && copy[0] ? copy[0]->size.x : 0;
        const int height = !copy.empty() && copy[0] ? copy[0]->size.y : 0;
        const int firstformat = !copy.empty() && copy[0] ? copy[0]->format : 0;
        PluginCall call(*this, true);
        std::uint64_t outsize = 0;
        void* result = SaveTextureExport(call.Context(), ext.c_str(), type, width, height, firstformat, leveldata.data(),
                                         levelsizes.data(), static_cast<int>(leveldata.size()), layers, &outsize, savedflags);
        if (!result) return false;
        if (outsize > 0) stream->Write(result, outsize);
        return true;
    }
}
