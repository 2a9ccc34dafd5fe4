#include "Files/Package.h"

#include "Files/Detail/ZipLibrary.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>

#include "Core/Buffer.h"
#include "Core/DateTime.h"
#include "Files/FileSources.h"
#include "Files/BufferStream.h"
#include "Files/Console.h"
#include "Files/PackageFormat.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Platform/FileSystem.h"

namespace Korvelund
{
    namespace
    {
        // The first four bytes of a zip local file header, read little-endian.
        constexpr std::int32_t ZipSignature = 0x04034B50;
        // Entries up to this size are read straight into a buffer of their stated size; bigger
        // ones grow as bytes actually arrive, so a forged size cannot force a huge allocation.
        constexpr std::uint64_t DirectReadLimit = 16u << 20;
        constexpr std::uint64_t ReadChunk = 1u << 20;

        // "/", and "\\" and the yen sign, which read as "/".
        bool IsEntrySeparator(char16_t c) { return c == u'/' || c == u'\\' || c == u'\u00A5'; }

        // The separators read as "/"; one trailing "/" goes when the path is longer than one.
        WString NormaliseEntryPath(const WString& path)
        {
            WString result = path;
            for (auto& c : result)
                if (IsEntrySeparator(c)) c = u'/';
            if (result.size() > 1 && result.back() == u'/') result.pop_back();
            return result;
        }

        // The parts of a stored name, without empty and "." parts. The separators are those of
        // NormaliseEntryPath, so that every entry of the tree can be looked up.
        std::vector<WString> SplitParts(const WString& name)
        {
            std::vector<WString> parts;
            WString part;
            for (char16_t c : name)
            {
                if (IsEntrySeparator(c))
                {
                    if (!part.empty() && part != u".") parts.push_back(part);
                    part.clear();
                }
                else
                    part.push_back(c);
            }
            if (!part.empty() && part != u".") parts.push_back(part);
            return parts;
        }

        // A stored name that could reach outside the archive's folder: absolute, or with a ".."
        // part (any separator counts), or holding a 0 code.
        bool IsUnsafeEntryName(const WString& name)
        {
            if (name.empty()) return true;
            if (IsEntrySeparator(name[0])) return true;
            WString part;
            auto unsafePart = [](const WString& p) { return p == u".."; };
            for (std::size_t i = 0; i <= name.size(); ++i)
            {
                char16_t c = i < name.size() ? name[i] : u'/';
                if (IsEntrySeparator(c))
                {
                    if (unsafePart(part)) return true;
                    part.clear();
                }
                else
                {
                    if (c == 0) return true;
                    part.push_back(c);
                }
            }
            return false;
        }

        // The progress and cancel state of one Close.
        // libzip, loaded before the first archive is opened or made (every call below is on one).
        const Detail::ZipLibrary& Zip() { return *Detail::LoadZipLibrary(); }

        struct CloseState
        {
            Package::ProgressCallback callback;
            bool cancelled = false;
            std::exception_ptr error;
        };

        void ProgressTrampoline(zip_t*, double progress, void* data)
        {
            auto* state = static_cast<CloseState*>(data);
            if (state->cancelled || !state->callback) return;
            try
            {
                if (!state->callback(static_cast<float>(progress), nullptr)) state->cancelled = true;
            }
            catch (...)
            {
                // Nothing may unwind through libzip: a failing callback cancels, and Close
                // throws its exception once libzip is done.
                state->error = std::current_exception();
                state->cancelled = true;
            }
        }

        int CancelTrampoline(zip_t*, void* data)
        {
            return static_cast<CloseState*>(data)->cancelled ? 1 : 0;
        }

        std::uint64_t ProcessSalt()
        {
            static const std::uint64_t salt = [] {
                std::random_device device;
                return (static_cast<std::uint64_t>(device()) << 32) ^ device();
            }();
            return salt;
        }

        WString WithoutCurrentDir(const WString& path)
        {
            WString dir = CurrentDir();
            if (dir.empty()) return path;
            return path.Replace(dir + u"/", WString());
        }

        void QuietPrint(const WString& text)
        {
            try
            {
                Print(text);
            }
            catch (...)
            {
            }
        }

        bool HasZipSignature(const WString& path)
        {
            auto* file = Platform::FileOpen(ToNativePath(path), Platform::FileMode::Read);
            if (!file) return false;
            unsigned char bytes[5] = {};
            std::size_t n = Platform::FileRead(file, bytes, sizeof bytes);
            Platform::FileClose(file);
            if (n < 5) return false;
            std::int32_t signature = static_cast<std::int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                                               (static_cast<std::uint32_t>(bytes[3]) << 24));
            return signature == ZipSignature;
        }

        bool IsRegularFile(const WString& path)
        {
            std::error_code ec;
            return std::filesystem::is_regular_file(ToNativePath(RealPath(path)), ec);
        }

        // Plug-in archive formats, in load order. A format that refuses the file ends the
        // load (valid is then false).
        bool OpenWithPlugin(const WString& path, std::shared_ptr<PackageFormat>& format, void*& handle, bool& valid)
        {
            format = nullptr;
            handle = nullptr;
            valid = true;
            for (const auto& candidate : GetPackageFormats())
            {
                if (!candidate || !candidate->CanOpen()) continue;
                if (candidate->Valid(path) == 0)
                {
                    valid = false;
                    return false;
                }
                if (void* opened = candidate->Open(path))
                {
                    format = candidate;
                    handle = opened;
                    return true;
                }
            }
            return false;
        }

        struct FormatSourceState
        {
            std::mutex mutex;
            PackageFormatSource source;
        };

        FormatSourceState& FormatSource()
        {
            static auto* state = new FormatSourceState;
            return *state;
        }
    }

    void SetPackageFormatSource(PackageFormatSource source)
    {
        auto& state = FormatSource();
        std::lock_guard lock(state.mutex);
        state.source = std::move(source);
    }

    std::vector<std::shared_ptr<PackageFormat>> GetPackageFormats()
    {
        PackageFormatSource source;
        {
            auto& state = FormatSource();
            std::lock_guard lock(state.mutex);
            source = state.source;
        }
        return source ? source() : std::vector<std::shared_ptr<PackageFormat>>();
    }

    void Package::FreePluginHandle()
    {
        if (plugin && pluginhandle) plugin->Free(pluginhandle);
        pluginhandle = nullptr;
    }

    void Package::BuildNameIndex()
    {
        nameindex.clear();
        if (!plugin || !pluginhandle) return;
        for (const auto& path : plugin->ListFiles(pluginhandle)) nameindex[StripDir(path).Lower()].push_back(path);
    }

    Package::Package() = default;

    Package::~Package()
    {
        if (!pathtext.empty()) QuietPrint(u"Unloading package \"" + WithoutCurrentDir(pathtext) + u"\"");
        DiscardArchive();
        nameindex.clear();
        FreePluginHandle();
        password.Wipe();
    }

    void Package::DiscardArchive()
    {
        if (archive)
        {
            Zip().discard(archive);
            archive = nullptr;
        }
    }

    void Package::Reset()
    {
        RefuseWhileClosing("Reset");
        if (archive)
        {
            if (Zip().close(archive) != 0) Zip().discard(archive);
            archive = nullptr;
        }
        stale = true;
        nameindex.clear();
        FreePluginHandle();
        plugin = nullptr;
    }

    bool Package::Reload(int flags)
    {
        RefuseWhileClosing("Reload");
        const bool quiet = (flags & LOAD_QUIET) != 0;
        if (!quiet) Print(u"Loading package \"" + WithoutCurrentDir(pathtext) + u"\"");
        Reset();
        closed = false;
        filetime = DateTime::Now().ToTimestamp();

        if (HasZipSignature(pathtext))
        {
            iszip = true;
            if (!Detail::LoadZipLibrary())
            {
                if (!quiet) Print(u"Error: Failed to load package \"" + pathtext + u"\"");
                return false;
            }
            zip_error_t error;
            Zip().error_init(&error);
            zip_source_t* source = Zip().source_file_create(ToNativePath(pathtext).c_str(), 0, -1, &error);
            zip_t* opened = nullptr;
            if (source)
            {
                opened = Zip().open_from_source(source, ZIP_RDONLY, &error);
                if (!opened) Zip().source_free(source);
            }
            Zip().error_fini(&error);
            if (opened)
            {
                archive = opened;
                BuildTable();
                return true;
            }
            if (!quiet) Print(u"Error: Failed to load package \"" + pathtext + u"\"");
            return false;
        }

        iszip = false;
        bool valid = true;
        if (OpenWithPlugin(pathtext, plugin, pluginhandle, valid)) return true;
        if (!valid)
        {
            if (quiet) pathtext.clear();
            return false;
        }
        if (quiet)
            pathtext.clear();
        else
            Print(u"Error: Failed to load package \"" + RelativePath(pathtext) + u"\"");
        return false;
    }

    bool Package::Load(std::shared_ptr<Stream>, int) { return false; }

    std::shared_ptr<Asset> Package::Copy() { return nullptr; }

    std::vector<WString> Package::FindFiles(const WString& pattern)
    {
        // Only plug-in packages keep a name index; zip packages answer nothing.
        std::vector<WString> found;
        if (iszip || closed) return found;
        if (nameindex.empty()) BuildNameIndex();
        WString lowered = pattern.Lower();
        for (const auto& [name, paths] : nameindex)
            if (name.Match(lowered)) found.insert(found.end(), paths.begin(), paths.end());
        return found;
    }

    void Package::BuildTable()
    {
        RefuseWhileClosing("BuildTable");
        if (closed) RuntimeError("Package line 185: the package \"" + pathtext.ToUtf8String() + "\" is closed");
        if (!archive) RuntimeError("Package line 186: the package \"" + pathtext.ToUtf8String() + "\" has no open archive");

        rawentries.clear();
        zip_int64_t count = Zip().get_num_entries(archive, ZIP_FL_UNCHANGED);
        for (zip_int64_t i = 0; i < count; ++i)
        {
            zip_stat_t st;
            Zip().stat_init(&st);
            if (Zip().stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
            if (!(st.valid & ZIP_STAT_NAME) || !st.name) continue;
            PackageFile record;
            record.kind = 1;
            record.narrowpath = String(st.name);
            record.path = WString(std::string(st.name));
            record.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
            record.modificationtime = (st.valid & ZIP_STAT_MTIME) ? static_cast<std::int64_t>(st.mtime) : 0;
            rawentries.emplace(record.path, std::move(record));
        }

        root = std::make_shared<PackageFile>();
        pathindex.clear();
        exactindex.clear();
        pathindex[WString()] = root;
        exactindex[WString()] = root;
        for (const auto& [name, record] : rawentries)
        {
            // Names that would lead outside the archive's folder are left out of the tree, so
            // they can be neither listed, read nor extracted.
            if (IsUnsafeEntryName(name)) continue;
            auto parts = SplitParts(name);
            if (parts.empty()) continue;
            const bool isfolderentry = IsEntrySeparator(name.back());
            auto node = root;
            WString accumulated;
            for (std::size_t p = 0; p < parts.size(); ++p)
            {
                if (!accumulated.empty()) accumulated += u'/';
                accumulated += parts[p];
                const bool isfile = p + 1 == parts.size() && !isfolderentry;
                std::pair<WString, WString> key(parts[p].Lower(), parts[p]);
                // Folders whose names differ only in letter case are one folder, the first in
                // the raw order naming it; files of such names stay apart. A name already taken
                // by a node stays with that node.
                std::shared_ptr<PackageFile> next;
                if (!isfile)
                {
                    for (auto it = node->children.lower_bound({key.first, WString()});
                         it != node->children.end() && it->first.first == key.first; ++it)
                        if (it->second->kind == 2)
                        {
                            next = it->second;
                            break;
                        }
                }
                if (!next)
                {
                    auto it = node->children.find(key);
                    if (it != node->children.end())
                        next = it->second;
                    else
                    {
                        next = std::make_shared<PackageFile>();
                        next->kind = 2;
                        next->path = node == root ? parts[p] : node->path + u"/" + parts[p];
                        next->narrowpath = next->path.ToUtf8String();
                        if (isfile)
                        {
                            next->kind = 1;
                            next->size = record.size;
                            next->modificationtime = record.modificationtime;
                            next->entryname = record.narrowpath;
                        }
                        node->children.emplace(key, next);
                        exactindex.emplace(next->path, next);
                    }
                }
                // The first node in the raw order answers for a path in any letter case.
                pathindex.emplace(accumulated.Lower(), next);
                exactindex.emplace(accumulated, next);
                node = next;
            }
        }
        stale = false;
    }

    std::shared_ptr<Package::PackageFile> Package::FindEntry(const WString& path)
    {
        if (closed || !iszip || !archive) return nullptr;
        if (stale) BuildTable();
        // The path as spelled; then its last part as spelled in its folder, found in any letter
        // case (folders of one name in several spellings are one); then the path in any case.
        WString normalised = NormaliseEntryPath(path);
        auto exact = exactindex.find(normalised);
        if (exact != exactindex.end()) return exact->second;
        const std::size_t slash = normalised.rfind(u'/');
        const WString folder = slash == WString::npos ? WString() : WString(normalised.substr(0, slash));
        const WString name = slash == WString::npos ? normalised : WString(normalised.substr(slash + 1));
        std::shared_ptr<PackageFile> parent;
        if (auto it = exactindex.find(folder); it != exactindex.end())
            parent = it->second;
        else if (auto lower = pathindex.find(folder.Lower()); lower != pathindex.end())
            parent = lower->second;
        if (parent)
        {
            auto child = parent->children.find({name.Lower(), name});
            if (child != parent->children.end()) return child->second;
        }
        auto it = pathindex.find(normalised.Lower());
        return it == pathindex.end() ? nullptr : it->second;
    }

    void Package::RefuseWhileClosing(const char* operation) const
    {
        if (closing)
            throw std::runtime_error(std::string("Package:") + operation +
                                     " cannot be called while Close is writing the archive");
    }

    void Package::Restrict() { restricted = true; }

    int Package::FileType(const WString& path)
    {
        RefuseWhileClosing("FileType");
        if (closed) return 0;
        if (!iszip) return plugin ? plugin->Type(pluginhandle, NormaliseEntryPath(path)) : 0;
        auto entry = FindEntry(path);
        return entry ? entry->kind : 0;
    }

    std::uint64_t Package::FileSize(const WString& path)
    {
        RefuseWhileClosing("FileSize");
        if (closed) return 0;
        if (!iszip)
        {
            std::int64_t n = plugin ? plugin->Size(pluginhandle, NormaliseEntryPath(path)) : 0;
            return n > 0 ? static_cast<std::uint64_t>(n) : 0;
        }
        auto entry = FindEntry(path);
        return entry ? entry->size : 0;
    }

    std::int64_t Package::FileTime(const WString& path)
    {
        RefuseWhileClosing("FileTime");
        if (closed || !iszip) return 0;
        auto entry = FindEntry(path);
        return entry ? entry->modificationtime : 0;
    }

    std::vector<WString> Package::LoadDir(const WString& path)
    {
        RefuseWhileClosing("LoadDir");
        std::vector<WString> names;
        if (closed) return names;
        if (!iszip)
        {
            WString folder = NormaliseEntryPath(path);
            return plugin ? plugin->List(pluginhandle, folder == u"/" ? WString() : folder) : names;
        }
        auto entry = FindEntry(path);
        if (!entry || entry->kind == 1) return names;
        names.reserve(entry->children.size());
        for (const auto& [key, child] : entry->children) names.push_back(StripDir(child->path));
        return names;
    }

    std::shared_ptr<Stream> Package::ReadFile(const WString& path)
    {
        RefuseWhileClosing("ReadFile");
        if (closed) return nullptr;
        if (!iszip)
        {
            if (!plugin) return nullptr;
            WString entry = NormaliseEntryPath(path);
            auto bytes = plugin->Read(pluginhandle, entry);
            if (!bytes) return nullptr;
            auto stream = CreateBufferStream(bytes, entry);
            stream->SetOrigin(pathtext, weak_from_this().lock());
            return stream;
        }
        if (!archive) return nullptr;
        WString normalised = NormaliseEntryPath(path);
        auto entry = FindEntry(normalised);
        if (!entry || entry->kind != 1) return nullptr;
        zip_int64_t index = Zip().name_locate(archive, entry->entryname.c_str(), 0);
        if (index < 0) return nullptr;

        zip_file_t* file = nullptr;
        {
            String clear = ClearPassword();
            Zip().set_default_password(archive, clear.empty() ? nullptr : clear.c_str());
            clear.Wipe();
            file = Zip().fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
            Zip().set_default_password(archive, nullptr);
        }
        if (!file) return nullptr;

        zip_stat_t st;
        Zip().stat_init(&st);
        if (Zip().stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        {
            Zip().fclose(file);
            return nullptr;
        }

        // Only what libzip actually hands over counts; a short or failed read gives nothing.
        std::shared_ptr<Buffer> buffer;
        bool ok = true;
        try
        {
            if (st.size <= DirectReadLimit)
            {
                buffer = CreateBuffer(st.size);
                std::uint64_t done = 0;
                while (done < st.size)
                {
                    zip_int64_t n = Zip().fread(file, buffer->Data() + done, st.size - done);
                    if (n <= 0) break;
                    done += static_cast<std::uint64_t>(n);
                }
                ok = done == st.size;
            }
            else
            {
                std::string bytes;
                while (bytes.size() < st.size)
                {
                    std::uint64_t want = std::min<std::uint64_t>(ReadChunk, st.size - bytes.size());
                    std::size_t old = bytes.size();
                    bytes.resize(old + want);
                    zip_int64_t n = Zip().fread(file, bytes.data() + old, want);
                    if (n <= 0)
                    {
                        bytes.resize(old);
                        break;
                    }
                    bytes.resize(old + static_cast<std::size_t>(n));
                }
                ok = bytes.size() == st.size;
                if (ok)
                {
                    buffer = CreateBuffer(bytes.size());
                    std::memcpy(buffer->Data(), bytes.data(), bytes.size());
                }
            }
            // Data past the stated size means the entry is not what its header says.
            if (ok)
            {
                char extra;
                if (Zip().fread(file, &extra, 1) != 0) ok = false;
            }
        }
        catch (const std::exception&)
        {
            ok = false;
        }
        Zip().fclose(file);
        if (!ok) return nullptr;

        auto stream = CreateBufferStream(buffer, ExtractDir(pathtext) + u"/" + normalised);
        stream->SetOrigin(pathtext, SharedFromThis());
        if (stream->GetPosition() != 0)
            RuntimeError("Package line 337: the stream of entry \"" + normalised.ToUtf8String() + "\" starts at position " +
                         std::to_string(stream->GetPosition()) + ", not 0");
        return stream;
    }

    bool Package::ExtractFile(const WString& path, const WString& destination)
    {
        RefuseWhileClosing("ExtractFile");
        auto source = ReadFile(path);
        if (!source) return false;
        auto target = OpenFileStream(destination, Platform::FileMode::Write, destination);
        if (!target)
        {
            Print(u"Failed to write file \"" + destination + u"\"");
            return false;
        }
        auto* memory = static_cast<BufferStream*>(source.get());
        std::uint64_t size = memory->GetSize();
        bool ok = size == 0 || target->TryWrite(memory->data->Data(), size);
        source->Close();
        ok = target->TryClose() && ok;
        if (!ok) Print(u"Failed to write file \"" + destination + u"\"");
        return ok;
    }

    bool Package::Close(ProgressCallback progress)
    {
        RefuseWhileClosing("Close");
        // The callback may drop the last other reference to this package.
        auto self = weak_from_this().lock();
        bool result = true;
        String failure;
        CloseState state;
        if (archive)
        {
            SetPassword(String());
            if (progress)
            {
                state.callback = std::move(progress);
                Zip().register_progress_callback_with_state(archive, 0.01, &ProgressTrampoline, nullptr, &state);
                Zip().register_cancel_callback_with_state(archive, &CancelTrampoline, nullptr, &state);
            }
            closing = true;
            const int written = Zip().close(archive);
            closing = false;
            if (written != 0)
            {
                failure = String("Error: ") + Zip().strerror(archive);
                result = false;
                Zip().discard(archive);
            }
            archive = nullptr;
        }
        closed = true;
        root = nullptr;
        pathindex.clear();
        exactindex.clear();
        kept.clear();
        if (!result) Print(failure);
        if (state.error) std::rethrow_exception(state.error);
        return result;
    }

    bool Package::DeleteFile(const WString& path)
    {
        RefuseWhileClosing("DeleteFile");
        if (!iszip || !archive || closed) return false;
        auto entry = FindEntry(path);
        if (!entry || entry->entryname.empty()) return false;
        zip_int64_t index = Zip().name_locate(archive, entry->entryname.c_str(), 0);
        if (index < 0 || Zip().remove(archive, static_cast<zip_uint64_t>(index)) != 0) return false;
        // The entry can no longer be looked up; its name stays among its folder's children.
        std::erase_if(pathindex, [&](const auto& e) { return e.second == entry; });
        std::erase_if(exactindex, [&](const auto& e) { return e.second == entry; });
        return true;
    }

    String Package::PasswordKey() const
    {
        std::uint64_t seed = reinterpret_cast<std::uintptr_t>(this) ^ ProcessSalt();
        // splitmix64: one well-mixed word per object, never zero bytes.
        seed += 0x9E3779B97F4A7C15ull;
        seed = (seed ^ (seed >> 30)) * 0xBF58476D1CE4E5B9ull;
        seed = (seed ^ (seed >> 27)) * 0x94D049BB133111EBull;
        seed ^= seed >> 31;
        String key;
        key.resize(8);
        for (int i = 0; i < 8; ++i)
        {
            auto byte = static_cast<unsigned char>(seed >> (8 * i));
            key[i] = static_cast<char>(byte ? byte : 0x5A);
        }
        return key;
    }

    String Package::ClearPassword() const
    {
        String clear;
        if (password.empty()) return clear;
        String key = PasswordKey();
        password.Xor(key, clear);
        key.Wipe();
        return clear;
    }

    void Package::SetPassword(const String& text)
    {
        password.Wipe();
        if (text.empty()) return;
        String key = PasswordKey();
        text.Xor(key, password);
        key.Wipe();
    }

    namespace
    {
        // The name an added entry is stored under: the separators of NormaliseEntryPath become
        // "/", and the result must be a relative path of named parts that a lookup finds again
        // as written. Anything else prints an error line and gives false.
        bool PrepareEntryName(const WString& path, std::string& name)
        {
            WString fixed = path;
            for (auto& c : fixed)
                if (IsEntrySeparator(c)) c = u'/';
            bool valid = !IsUnsafeEntryName(fixed) && fixed.back() != u'/';
            WString part;
            for (std::size_t i = 0; valid && i <= fixed.size(); ++i)
            {
                if (i < fixed.size() && fixed[i] != u'/')
                {
                    part.push_back(fixed[i]);
                    continue;
                }
                if (part.empty() || part == u".") valid = false;
                part.clear();
            }
            const char16_t* reason = u"a file name needs a relative path without empty, \".\" or \"..\" parts";
            if (valid)
            {
                name = fixed.ToUtf8String();
                // The format stores a name's length in 16 bits.
                valid = name.size() <= 0xFFFF;
                reason = u"longer than 65,535 bytes";
            }
            if (!valid)
            {
                WString shown = path.size() > 200 ? WString(path.substr(0, 200)) + u"..." : path;
                QuietPrint(u"Error: Invalid package entry name \"" + shown + u"\" (" + reason + u")");
            }
            return valid;
        }
    }

    int Package::AddFile(const WString& path, const WString& sourcefile, int level)
    {
        RefuseWhileClosing("AddFile");
        if (!IsRegularFile(sourcefile)) return -1;
        if (!iszip)
        {
            if (plugin && plugin->CanWrite()) return -1;
            Print("Error: This plugin does not support writing files to packages");
            return 0;
        }
        if (closed) return 0;
        if (!archive) return -1;
        std::string name;
        if (!PrepareEntryName(path, name)) return -1;
        zip_source_t* source = Zip().source_file(archive, ToNativePath(RealPath(sourcefile)).c_str(), 0, -1);
        if (!source) return 0;
        ForgetEntryPassword(name);
        zip_int64_t index = Zip().file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0)
        {
            Zip().source_free(source);
            return -1;
        }
        return FinishAdd(index, level);
    }

    int Package::AddFile(const WString& path, std::shared_ptr<Buffer> buffer, int level)
    {
        RefuseWhileClosing("AddFile");
        if (!iszip)
        {
            if (plugin && plugin->CanWrite()) return -1;
            Print("Error: This plugin does not support writing files to packages");
            return 0;
        }
        if (closed) return 0;
        if (!archive || !buffer) return -1;
        std::string name;
        if (!PrepareEntryName(path, name)) return -1;
        // libzip reads the bytes when the archive is committed; a copy of its own keeps the
        // entry intact if the buffer is resized or freed before then. The copy goes through the
        // buffer's reads: a window of a stream has no memory block of its own.
        // An empty entry gets no block at all: libzip does not take ownership of one of size 0.
        std::uint64_t size = buffer->GetSize();
        std::unique_ptr<void, decltype(&std::free)> copy(size ? std::malloc(size) : nullptr, &std::free);
        if (size && !copy) return 0;
        if (size) buffer->PeekMem(0, copy.get(), size);
        zip_source_t* source = Zip().source_buffer(archive, copy.get(), size, size ? 1 : 0);
        if (!source) return 0;
        copy.release();
        ForgetEntryPassword(name);
        zip_int64_t index = Zip().file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0)
        {
            Zip().source_free(source);
            return -1;
        }
        kept.push_back(buffer);
        return FinishAdd(index, level);
    }

    // libzip leaks the password copy of an entry that another add replaces: clear it first.
    void Package::ForgetEntryPassword(const std::string& name)
    {
        zip_int64_t old = Zip().name_locate(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
        if (old >= 0) Zip().file_set_encryption(archive, static_cast<zip_uint64_t>(old), ZIP_EM_NONE, nullptr);
    }

    int Package::FinishAdd(std::int64_t index, int level)
    {
        auto entry = static_cast<zip_uint64_t>(index);
        if (!password.empty())
        {
            String clear = ClearPassword();
            int failed = Zip().file_set_encryption(archive, entry, ZIP_EM_AES_256, clear.c_str());
            clear.Wipe();
            if (failed != 0)
            {
                // Never store in the clear what was meant to be encrypted.
                Zip().remove(archive, entry);
                return -1;
            }
        }
        if (level >= 0 && level <= 9)
            Zip().set_file_compression(archive, entry, level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(level));
        stale = true;
        return static_cast<int>(index);
    }

    void Package::SetFileComment(int index, const WString& comment)
    {
        RefuseWhileClosing("SetFileComment");
        if (!archive || index < 0) return;
        String text = comment.ToUtf8String();
        if (text.size() > 0xFFFF) return; // the format holds at most 65,535 bytes
        Zip().file_set_comment(archive, static_cast<zip_uint64_t>(index), text.c_str(),
                             static_cast<zip_uint16_t>(text.size()), 0);
    }

    WString Package::GetFileComment(int index)
    {
        RefuseWhileClosing("GetFileComment");
        if (!archive || index < 0) return WString();
        zip_uint32_t length = 0;
        const char* text = Zip().file_get_comment(archive, static_cast<zip_uint64_t>(index), &length, 0);
        return text ? WString(std::string(text, length)) : WString();
    }

    void Package::SetComment(const WString& comment)
    {
        RefuseWhileClosing("SetComment");
        if (!archive) return;
        String text = comment.ToUtf8String();
        if (text.size() > 0xFFFF) return;
        Zip().set_archive_comment(archive, text.c_str(), static_cast<zip_uint16_t>(text.size()));
    }

    WString Package::GetComment()
    {
        RefuseWhileClosing("GetComment");
        if (!archive) return WString();
        int length = 0;
        const char* text = Zip().get_archive_comment(archive, &length, 0);
        return text && length > 0 ? WString(std::string(text, static_cast<std::size_t>(length))) : WString();
    }

    int Package::CountFiles()
    {
        RefuseWhileClosing("CountFiles");
        if (!archive) return 0;
        zip_int64_t n = Zip().get_num_entries(archive, 0);
        return n < 0 ? 0 : static_cast<int>(n);
    }

    WString Package::GetFileName(int index)
    {
        RefuseWhileClosing("GetFileName");
        if (!archive || index < 0) return WString();
        zip_stat_t st;
        Zip().stat_init(&st);
        if (Zip().stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !st.name) return WString();
        WString name{std::string(st.name)};
        return IsUnsafeEntryName(name) ? WString() : name;
    }

    std::shared_ptr<Package> LoadPackage(const WString& path, int flags)
    {
        WString real = RealPath(path);
        if (real.empty()) return nullptr;
        if (auto cached = FindCachedAsset(real)) return std::dynamic_pointer_cast<Package>(cached);
        auto package = std::make_shared<Package>();
        package->SetPath(real);
        if (!package->Reload(flags))
        {
            package->SetPath(WString());
            return nullptr;
        }
        CacheAsset(AssetCacheKey(real), package);
        Core::FileSources::Get().AddPackage(package);
        return package;
    }

    std::shared_ptr<Package> CreatePackage(const WString& path)
    {
        WString real = RealPath(path);
        if (real.empty() || ExtractExt(real).Lower() != u"zip") return nullptr;
        std::string native = ToNativePath(real);
        // An existing archive is not read, and it stays until Close commits the new one.
        std::error_code ec;
        if (std::filesystem::exists(native, ec) && !std::filesystem::is_regular_file(native, ec)) return nullptr;
        if (!Detail::LoadZipLibrary()) return nullptr;
        int error = 0;
        zip_t* archive = Zip().open(native.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!archive) return nullptr;
        auto package = std::make_shared<Package>();
        package->archive = archive;
        package->SetPath(real);
        package->BuildTable();
        return package;
    }
}
