// The container, the JSON records of buffers, views, accessors and scenes, the buffers' bytes,
// accessor decoding, the order of a whole load, and the node hierarchy.
#include "Loaders/GLTFModelLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Core/Buffer.h"
#include "Core/String.h"
#include "Entities/Model.h"
#include "Entities/ModelBase.h"
#include "Files/Console.h"
#include "Files/FileSystem.h"
#include "Files/Paths.h"
#include "Files/Stream.h"
#include "Graphics/Base64.h"
#include "Graphics/Lod.h"
#include "Graphics/Mesh.h"
#include "Loaders/GLTFDocument.h"

namespace Korvelund::Core
{
    using lumetra::table;

    namespace
    {
        // Nested nodes deeper than this fail the load (hostile documents, cycles).
        constexpr int MaxNodeDepth = 256;
        // Load compares these two words with the second word of a chunk's header, after the word
        // that holds the chunk's length. A mismatch on either ends the load.
        constexpr std::uint32_t ChunkJson = 0x4E4F534A;
        constexpr std::uint32_t ChunkBin = 0x004E4942;

        // The cast matters for lengths: a negative result from ReadInt becomes a large positive
        // one, -1 giving 4294967295, before Load widens it to 64 bits and compares it with the
        // stream's size.
        std::uint32_t ReadU32(Stream& s)
        {
            return static_cast<std::uint32_t>(s.ReadInt());
        }

        // A zero byte is not blank here. Load tests for it separately when it trims the end of the
        // JSON chunk.
        bool IsBlank(std::uint8_t c)
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        }

        // Entries are appended, and a missing, non-integer or out-of-range one is stored as -1
        // instead of being skipped, so the others keep their positions. For example [4, "x", 7]
        // gives 4, -1, 7. For a scene's nodes, LoadNode later rejects the -1 as out of range.
        void ReadIntArray(const table* v, std::vector<int>& out)
        {
            const std::size_t n = Elements(v);
            for (std::size_t k = 0; k < n; ++k)
            {
                const table* e = Element(*v, k);
                out.push_back(e && e->is_integer() && e->integer >= std::numeric_limits<int>::min() &&
                                      e->integer <= std::numeric_limits<int>::max()
                                  ? int(e->integer)
                                  : -1);
            }
        }

        // An element that is not an object prints its line; it then reads as an empty object.
        const table& ObjectElement(GLTFLoad& load, const table& array, std::size_t k, const char* message)
        {
            // Static, so the reference handed out for a bad element stays valid after the return.
            static const table empty;
            const table* e = Element(array, k);
            // is_object() is also true for arrays in this table type, hence the second test.
            // Elements and Element rely on the same fact when they walk an array.
            if (e && e->is_object() && !e->is_array()) return *e;
            load.Say(message);
            return empty;
        }

        // The bytes of a data URI with one of the prefixes; false when it has none of them.
        bool DecodeDataUri(const std::string& uri, std::initializer_list<const char*> prefixes, std::string& out)
        {
            for (const char* p : prefixes)
            {
                // The match is exact and case-sensitive, and the payload starts right behind the
                // prefix. A URI shorter than the prefix compares unequal, so substr is not reached
                // with an offset past the end. Without a match, out is left untouched.
                const std::size_t n = std::strlen(p);
                if (uri.compare(0, n, p) == 0)
                {
                    out = Base64Decode(uri.substr(n));
                    return true;
                }
            }
            return false;
        }
    }

    // JSON helpers.

    const table* Member(const table& object, const char* key)
    {
        // The result points into the table's own map, so it is usable only as long as that table
        // lives and the entry stays in it. A missing key and a value that is not an object both
        // give null, which the typed readers below accept.
        if (!object.is_object() || !object.map) return nullptr;
        auto it = object.map->find(lumetra::tablekey(key));
        return it == object.map->end() ? nullptr : &it->second;
    }

    // Array elements sit in the same map as object members, keyed by their zero-based integer
    // position. The lookup therefore gives null for a position past the end instead of failing.
    const table* Element(const table& array, std::size_t k)
    {
        if (!array.is_object() || !array.map) return nullptr;
        auto it = array.map->find(lumetra::tablekey(static_cast<long long>(k)));
        return it == array.map->end() ? nullptr : &it->second;
    }

    // Null counts as zero elements, so callers can pass the result of Member straight in and their
    // loops simply do not run.
    std::size_t Elements(const table* array)
    {
        if (!array || !array->is_object() || !array->map) return 0;
        return array->size();
    }

    // On failure out keeps its value. ReadCore depends on that for optional fields: a missing or
    // malformed one leaves the record's initial value standing. The range is 0 to the largest int,
    // so -1 in the JSON is refused, not stored.
    bool UnsignedInt(const table* v, int& out)
    {
        if (!v || !v->is_integer() || v->integer < 0 || v->integer > std::numeric_limits<int>::max()) return false;
        out = int(v->integer);
        return true;
    }

    // JSON may write a whole number without a fraction, so 1 and 1.0 arrive as different kinds of
    // value. Both are accepted and converted from the field that holds them.
    bool Number(const table* v, float& out)
    {
        if (!v || !v->is_number()) return false;
        out = v->is_integer() ? float(v->integer) : float(v->number);
        return true;
    }

    bool Text(const table* v, std::string& out)
    {
        if (!v || !v->is_string()) return false;
        out = v->text;
        return true;
    }

    bool Boolean(const table* v, bool& out)
    {
        if (!v || !v->is_boolean()) return false;
        out = v->boolean;
        return true;
    }

    // Arrays are excluded on purpose, since the table type reports them as objects too. Null is
    // simply not an object.
    bool IsObject(const table* v) { return v && v->is_object() && !v->is_array(); }

    // Used for buffer URIs that name a file. Output is not scanned again, so "%2541" becomes "%41"
    // and stays that way.
    std::string PercentDecode(const std::string& uri)
    {
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        std::string out;
        out.reserve(uri.size());
        for (std::size_t k = 0; k < uri.size(); ++k)
        {
            // Both digits must exist and be hexadecimal, otherwise the percent sign is copied as
            // it stands: "a%2" and "%zz" come out unchanged. The length test comes first, so the
            // digit reads stay inside the string.
            if (uri[k] == '%' && k + 2 < uri.size() && hex(uri[k + 1]) >= 0 && hex(uri[k + 2]) >= 0)
            {
                // For "%20" this is 2 * 16 + 0 = 32, a space. Adding 2 to k here and 1 in the loop
                // header steps over all three characters.
                out += char(hex(uri[k + 1]) * 16 + hex(uri[k + 2]));
                k += 2;
                continue;
            }
            out += uri[k];
        }
        return out;
    }

    // The load's state.

    void GLTFLoad::Say(const std::string& text) const
    {
        if ((flags & LOAD_QUIET) == 0) Print(text);
    }

    // Only the first failure is printed, because later ones are usually its consequences as
    // callers unwind. The flag is not cleared again, and Load tests it between its stages, so a
    // helper without a return value can still stop the load.
    void GLTFLoad::Fail(const std::string& text)
    {
        if (!failed) Say(text);
        failed = true;
    }

    // Unlike Say, this holds the text back. Load prints the collected messages at its very end, so
    // a load that fails does not show them.
    void GLTFLoad::Collect(const std::string& text) { messages.insert(WString(text)); }

    // Opens a buffer on first use and hands out the same record afterwards. The bytes come from
    // the GLB's binary chunk when there is no URI, from a base64 data URI, or from a file beside
    // the document. The pointer refers into doc.buffers, so that vector must not grow while a
    // caller holds it; ReadCore fills it beforehand. Null means that Fail has been called.
    const GLTFBuffer* GLTFLoad::BufferBytes(int index)
    {
        if (index < 0 || std::size_t(index) >= doc.buffers.size())
        {
            Fail("Error: Buffer index out of range.");
            return nullptr;
        }
        GLTFBuffer& b = doc.buffers[index];
        if (!b.opened)
        {
            // Set before the attempt, so a source that could not be opened is not tried again. A
            // later call then falls through to the check for missing data at the end.
            b.opened = true;
            if (b.uri.empty())
            {
                // The GLB's own binary chunk.
                if (doc.binary && doc.binaryLength > 0)
                {
                    // This moves the shared stream's position. Load has taken the whole JSON text
                    // by the time buffers are opened, so nothing there depends on the old
                    // position.
                    stream->Seek(doc.binaryOffset);
                    b.bytes = stream->ReadBytes(doc.binaryLength);
                }
            }
            else if (b.uri.compare(0, 5, "data:") == 0)
            {
                if (!DecodeDataUri(b.uri, {"data:application/octet-stream;base64,", "data:application/gltf-buffer;base64,"},
                                   b.decoded))
                {
                    Fail("Error: Unsupported data URI in glTF buffer.");
                    return nullptr;
                }
                // data points into the string that the buffer record itself owns. Changing decoded
                // afterwards would leave the pointer dangling.
                b.data = reinterpret_cast<const std::uint8_t*>(b.decoded.data());
                b.size = b.decoded.size();
            }
            else
            {
                // The path is relative to the document's directory and is decoded before it serves
                // as the cache key, so two buffers that spell one file name differently share a
                // single read.
                const WString dir = ExtractDir(doc.path);
                const WString file = WString(PercentDecode(b.uri));
                const WString path = dir.empty() ? file : dir + u"/" + file;
                auto found = files.find(path);
                if (found == files.end())
                {
                    std::shared_ptr<Buffer> bytes;
                    if (auto s = ReadFile(path))
                    {
                        const std::uint64_t n = s->GetSize();
                        bytes = s->ReadBytes(n);
                    }
                    // A failed read is stored as a null entry as well, so the cache answers for
                    // that path without opening it again.
                    found = files.emplace(path, bytes).first;
                }
                b.bytes = found->second;
                if (!b.bytes)
                {
                    Fail("Error: Failed to read glTF buffer \"" + b.uri + "\".");
                    return nullptr;
                }
            }
            if (b.bytes)
            {
                b.data = b.bytes->Data();
                b.size = b.bytes->GetSize();
            }
        }
        // A buffer that declares zero length passes with null data. Views into it can only be
        // empty, because ViewBytes limits them to the smaller of declared and real size.
        if (!b.data && b.byteLength > 0)
        {
            Fail(b.uri.empty() ? "Error: Binary chunk missing for glTF buffer." : "Error: Failed to read glTF buffer.");
            return nullptr;
        }
        return &b;
    }

    // On success data and size describe just this view, and the bytes remain owned by the buffer.
    // On failure neither output is written and load.failed is set.
    bool GLTFLoad::ViewBytes(int view, const std::uint8_t*& data, std::uint64_t& size)
    {
        if (view < 0 || std::size_t(view) >= doc.bufferViews.size())
        {
            Fail("Error: Buffer view index out of range.");
            return false;
        }
        const GLTFBufferView& v = doc.bufferViews[view];
        const GLTFBuffer* b = BufferBytes(v.buffer);
        if (!b) return false;
        // The view must lie inside the buffer's declared length and inside the bytes there are.
        const std::uint64_t limit = std::min(b->byteLength, b->size);
        // Written as a subtraction because byteOffset + byteLength could wrap around for huge
        // values. The first test ensures that limit - byteOffset is not negative. With a limit of
        // 100 and an offset of 40, a length of 60 passes and 61 fails.
        if (v.byteOffset > limit || v.byteLength > limit - v.byteOffset)
        {
            Fail("Error: Buffer view lies outside its buffer.");
            return false;
        }
        data = b->data + v.byteOffset;
        size = v.byteLength;
        return true;
    }

    // Turns an accessor index into a pointer, a stride and element sizes, and does the bounds
    // check for the whole range once. DecodeElement does no checking of its own and relies on this
    // having returned true.
    bool GLTFLoad::Access(int accessor, GLTFAccessorData& out)
    {
        if (accessor < 0 || std::size_t(accessor) >= doc.accessors.size())
        {
            Fail("Error: Accessor index out of range.");
            return false;
        }
        const GLTFAccessor& a = doc.accessors[accessor];
        // Cleared first, so a reused out does not carry data or a stride over from an earlier
        // accessor.
        out = GLTFAccessorData();
        const std::string& t = a.type;
        // Any other type name gives 0 components, which is not treated as an error here.
        // DecodeElement then writes nothing for it.
        out.components = t == "SCALAR" ? 1 : t == "VEC2" ? 2 : t == "VEC3" ? 3 : t == "VEC4" ? 4 : t == "MAT4" ? 16 : 0;
        switch (a.componentType)
        {
        case 5120:
        case 5121: out.componentSize = 1; break;
        case 5122:
        case 5123: out.componentSize = 2; break;
        case 5124:
        case 5125:
        case 5126: out.componentSize = 4; break;
        default:
            // This uses Say, not Fail: the accessor is refused, but load.failed stays as it was,
            // so the caller decides from the return value.
            Say("Error: Unknown component type.");
            return false;
        }
        out.componentType = a.componentType;
        out.count = a.count;
        // An empty accessor is valid even without a view. The function succeeds before data and
        // stride are filled in, so callers must look at count before decoding an element.
        if (a.count == 0) return true;
        if (a.bufferView < 0)
        {
            Fail("Error: Accessor without a buffer view.");
            return false;
        }
        const std::uint8_t* data = nullptr;
        std::uint64_t size = 0;
        if (!ViewBytes(a.bufferView, data, size)) return false;
        // The size of one tightly packed element, for example VEC3 of floats: 4 * 3 = 12 bytes. It
        // becomes the stride when the view declares none or declares 0.
        const std::uint64_t element = std::uint64_t(out.componentSize) * std::uint64_t(std::max(out.components, 1));
        const int viewstride = doc.bufferViews[a.bufferView].byteStride;
        out.stride = viewstride > 0 ? std::uint64_t(viewstride) : element;
        // (count - 1) * stride + one element, inside the view after the accessor's offset.
        const std::uint64_t count = std::uint64_t(a.count);
        // The division comes before the multiplication so that a huge count cannot overflow the
        // product. The last element needs only its own bytes, not a full stride: 3 elements of 12
        // bytes at stride 32 need 2 * 32 + 12 = 76 bytes, not 96.
        if (a.byteOffset > size || out.stride == 0 || count - 1 > (size - a.byteOffset) / out.stride ||
            (count - 1) * out.stride + element > size - a.byteOffset)
        {
            Fail("Error: Accessor reads past the end of its buffer view.");
            return false;
        }
        // The accessor's offset is applied here, so element k starts at data + k * stride.
        out.data = data + a.byteOffset;
        return true;
    }

    // Needs an accessor that Access accepted with a count above zero, and k from 0 to count - 1.
    // Components the accessor lacks are not written, so the caller's values remain: a VEC3 leaves
    // i[3] and f[3] alone. Of a MAT4 only the first four values are read.
    void DecodeElement(const GLTFAccessorData& a, std::int64_t k, std::int32_t i[4], float f[4])
    {
        const std::uint8_t* p = a.data + std::uint64_t(k) * a.stride;
        const int n = std::min(a.components, 4);
        for (int c = 0; c < n; ++c)
        {
            switch (a.componentType)
            {
            case 5120:
            {
                const std::int8_t v = std::int8_t(p[c]);
                i[c] = v;
                // The signed range is lopsided: -128 / 127 is about -1.008, so it is clamped to
                // -1. The 16-bit case below does the same for -32768. Small integers fill both
                // outputs, i with the raw value and f with the normalised one.
                f[c] = std::max(float(v) / 127.0f, -1.0f);
                break;
            }
            case 5121:
                i[c] = p[c];
                f[c] = float(p[c]) * 0.003921569f;
                break;
            case 5122:
            {
                std::int16_t v;
                // Copied byte by byte because the offset and stride come from the document and
                // need not suit the type's alignment. The wider types below are read the same way.
                std::memcpy(&v, p + 2 * c, 2);
                i[c] = v;
                f[c] = float(std::max(double(v) * (1.0 / 32767.0), -1.0));
                break;
            }
            case 5123:
            {
                std::uint16_t v;
                std::memcpy(&v, p + 2 * c, 2);
                i[c] = v;
                f[c] = float(double(v) * (1.0 / 65535.0));
                break;
            }
            case 5124:
            case 5125:
            {
                std::int32_t v;
                std::memcpy(&v, p + 4 * c, 4);
                // 32-bit integers fill only i, and floats fill only f. A caller must read the
                // array that fits the component type, since the other keeps its old content.
                i[c] = v;
                break;
            }
            case 5126:
                std::memcpy(&f[c], p + 4 * c, 4);
                break;
            default: break;
            }
        }
    }

    // The records of this file: asset, scenes, buffers, views, accessors.

    namespace
    {
        // Fills the document's plain records without opening a buffer. Every array element either
        // yields a record or stops the load, so a record's position in its vector equals its index
        // in the JSON, which the cross-references depend on.
        bool ReadCore(GLTFLoad& load, const table& root)
        {
            GLTFDocument& doc = load.doc;
            if (const table* scenes = Member(root, "scenes"))
            {
                const std::size_t n = Elements(scenes);
                for (std::size_t k = 0; k < n; ++k)
                {
                    const table& s = ObjectElement(load, *scenes, k, "Error: Scene must be object.");
                    GLTFScene scene;
                    Text(Member(s, "name"), scene.name);
                    // A scene that is not an object still gets a record, with an empty name and no
                    // nodes, so the scenes after it keep their indices.
                    ReadIntArray(Member(s, "nodes"), scene.nodes);
                    doc.scenes.push_back(std::move(scene));
                }
            }
            if (const table* buffers = Member(root, "buffers"))
            {
                const std::size_t n = Elements(buffers);
                for (std::size_t k = 0; k < n; ++k)
                {
                    const table& b = ObjectElement(load, *buffers, k, "Error: Buffer must be object.");
                    GLTFBuffer buffer;
                    // byteLength is required and held in 64 bits. An element that is not an object
                    // reads as empty, lacks this field and therefore fails here.
                    const table* length = Member(b, "byteLength");
                    if (!length || !length->is_integer() || length->integer < 0)
                    {
                        load.Fail("Error: Buffer byteLength is missing or invalid.");
                        return false;
                    }
                    buffer.byteLength = std::uint64_t(length->integer);
                    Text(Member(b, "uri"), buffer.uri);
                    doc.buffers.push_back(std::move(buffer));
                }
            }
            if (const table* views = Member(root, "bufferViews"))
            {
                const std::size_t n = Elements(views);
                for (std::size_t k = 0; k < n; ++k)
                {
                    const table& v = ObjectElement(load, *views, k, "Error: BufferView must be object.");
                    GLTFBufferView view;
                    const table* length = Member(v, "byteLength");
                    // The buffer index is checked against doc.buffers, so buffers must be read
                    // before views. Offset and length are not compared with the buffer until
                    // ViewBytes, when the real size is known.
                    if (!UnsignedInt(Member(v, "buffer"), view.buffer) || std::size_t(view.buffer) >= doc.buffers.size() ||
                        !length || !length->is_integer() || length->integer < 0)
                    {
                        load.Fail("Error: BufferView buffer or byteLength is missing or invalid.");
                        return false;
                    }
                    view.byteLength = std::uint64_t(length->integer);
                    // An offset that is missing, negative or not an integer leaves the record's
                    // initial value in place and is not an error.
                    if (const table* o = Member(v, "byteOffset"); o && o->is_integer() && o->integer >= 0)
                        view.byteOffset = std::uint64_t(o->integer);
                    UnsignedInt(Member(v, "target"), view.target);
                    int stride = -1;
                    if (UnsignedInt(Member(v, "byteStride"), stride)) view.byteStride = stride;
                    doc.bufferViews.push_back(view);
                }
            }
            if (const table* accessors = Member(root, "accessors"))
            {
                const std::size_t n = Elements(accessors);
                for (std::size_t k = 0; k < n; ++k)
                {
                    const table& a = ObjectElement(load, *accessors, k, "Error: Accessor must be object.");
                    GLTFAccessor accessor;
                    // The view index is optional and not range-checked here. Access rejects a
                    // negative one if count is above zero, and ViewBytes rejects one past the end.
                    UnsignedInt(Member(a, "bufferView"), accessor.bufferView);
                    if (const table* o = Member(a, "byteOffset"); o && o->is_integer() && o->integer >= 0)
                        accessor.byteOffset = std::uint64_t(o->integer);
                    const table* count = Member(a, "count");
                    if (!UnsignedInt(Member(a, "componentType"), accessor.componentType) || !count ||
                        !count->is_integer() || count->integer < 0 || !Text(Member(a, "type"), accessor.type))
                    {
                        load.Fail("Error: Accessor componentType, count or type is missing or invalid.");
                        return false;
                    }
                    accessor.count = count->integer;
                    doc.accessors.push_back(std::move(accessor));
                }
            }
            return true;
        }

        // Slot 0 holds a primitive's plain mesh and slot 1 its mirrored copy. LoadNode sets the
        // inuse flags, so this must follow the node walk; a primitive placed only under mirrored
        // nodes queues just slot 1.
        void MarkUsedMeshes(GLTFDocument& doc)
        {
            for (auto& mesh : doc.meshes)
                for (auto& p : mesh.primitives)
                    for (int k = 0; k < 2; ++k)
                        if (p.inuse[k] && p.meshes[k]) p.meshes[k]->QueueUpload();
        }
    }

    GLTFModelLoader::GLTFModelLoader() { extensions = {u"gltf", u"glb"}; }

    // Runs the stages in order and returns false at the first that fails. The asset's model is
    // assigned only near the end, after the last failure check, so a failed load does not replace
    // it. Null streams and assets that are not a ModelBase are refused at once.
    bool GLTFModelLoader::Load(std::shared_ptr<Stream> stream, std::shared_ptr<Object> asset, int flags)
    {
        auto base = std::dynamic_pointer_cast<ModelBase>(asset);
        if (!base || !stream) return false;
        const std::uint64_t size = stream->GetSize();
        if (size <= 4) return false;
        // A load that fails leaves the asset's lists as they were.
        struct Restore
        {
            // The destructor runs on every return below. It cuts both lists back to their starting
            // lengths, which undoes entries appended at the end but not changes to earlier ones.
            // The min keeps resize from growing a list that has become shorter.
            ModelBase& base;
            std::size_t materials, textures;
            bool kept = false;
            ~Restore()
            {
                if (kept) return;
                base.materials.resize(std::min(materials, base.materials.size()));
                base.textures.resize(std::min(textures, base.textures.size()));
            }
        } restore{*base, base->materials.size(), base->textures.size()};
        GLTFLoad load;
        load.loader = this;
        load.stream = stream;
        load.base = base;
        load.flags = flags;
        load.doc.path = stream->path;

        // Container detection.
        std::string text;
        char head[4] = {};
        stream->Seek(0);
        if (stream->Read(head, 4) != 4) return false;
        if (std::memcmp(head, "glTF", 4) != 0)
        {
            stream->Seek(0);
            // Starts as a blank so that the loop reads at least one byte. A file is taken as plain
            // JSON if its first non-blank byte is an opening brace; one with nothing but blanks
            // ends at Eof.
            std::uint8_t first = ' ';
            while (IsBlank(first))
            {
                if (stream->Eof()) return false;
                first = stream->ReadByte();
            }
            if (first != '{') return false;
            // Rewinds because the search consumed bytes, and the whole file including leading
            // blanks goes to the parser.
            stream->Seek(0);
            text.resize(size);
            if (stream->Read(text.data(), size) != size) return false;
        }
        else
        {
            // The GLB layout needs 12 bytes of file header and 8 of chunk header before the JSON.
            // The two words read and dropped next only advance the stream to the chunk header.
            if (size <= 20) return false;
            ReadU32(*stream);
            ReadU32(*stream);
            const std::uint64_t length = ReadU32(*stream);
            const std::uint32_t type = ReadU32(*stream);
            // length is 64 bits wide, so adding 20 to it cannot wrap. The test comes before the
            // resize, so a length larger than the file does not cause an allocation.
            if (size < length + 20 || length == 0 || type != ChunkJson) return false;
            text.resize(length);
            if (stream->Read(text.data(), length) != length) return false;
            if (size < length + 28)
            {
                load.Say("Error: Binary chunk ID missing from file.");
                return false;
            }
            const std::uint64_t binlength = ReadU32(*stream);
            if (ReadU32(*stream) != ChunkBin)
            {
                load.Say("Error: Binary chunk ID missing from file.");
                return false;
            }
            load.doc.binary = true;
            // With a JSON length of 1000, the text occupies bytes 20 to 1019, the next chunk
            // header 1020 to 1027, and the binary data starts at 1028.
            load.doc.binaryOffset = length + 28;
            // The declared length is cut to what the file holds. For a 5000-byte file and a JSON
            // length of 1000, at most 5000 - 1028 = 3972 bytes remain. Views reaching past that
            // are rejected in ViewBytes.
            load.doc.binaryLength = std::min(binlength, size - (length + 28));
            // Some writers pad the JSON chunk with zero bytes.
            while (!text.empty() && (text.back() == '\0' || IsBlank(std::uint8_t(text.back())))) text.pop_back();
        }
        table root;
        if (!table::parse_json_in_place(text, root))
        {
            load.Say("Error: The glTF document's JSON does not parse.");
            return false;
        }
        // The text is dropped here, before any buffer is opened, to keep peak memory lower for
        // large documents.
        text.clear();
        text.shrink_to_fit();
        if (!IsObject(&root)) return false;

        // "asset": a JSON object without one is not a glTF document.
        const table* asset_ = Member(root, "asset");
        if (!IsObject(asset_)) return false;
        Text(Member(*asset_, "version"), load.doc.asset.version);
        Text(Member(*asset_, "copyright"), load.doc.asset.copyright);
        Text(Member(*asset_, "generator"), load.doc.asset.generator);
        if (load.doc.asset.version != "2.0")
        {
            load.Say("Error: glTF version \"" + load.doc.asset.version + "\" is not supported.");
            return false;
        }

        // An unlisted required extension only produces a warning and the load goes on. Entries
        // that are not strings are skipped.
        if (const table* required = Member(root, "extensionsRequired"))
        {
            const std::size_t n = Elements(required);
            for (std::size_t k = 0; k < n; ++k)
            {
                std::string name;
                if (!Text(Element(*required, k), name)) continue;
                if (name != "KHR_texture_transform" && name != "MSFT_texture_dds" &&
                    name != "KHR_materials_pbrSpecularGlossiness" && name != "KHR_draco_mesh_compression")
                    load.Say("Warning: glTF extension " + name + " is required by the file but not supported by the loader");
            }
        }

        UnsignedInt(Member(root, "scene"), load.doc.defaultScene);
        ReadSkins(load, root);
        ReadMaterials(load, root);
        // ReadSkins and ReadMaterials report through load.failed, so it is checked before going
        // on. ReadCore comes before the mesh and animation stages so that buffers, views and
        // accessors are already recorded when those run.
        if (load.failed || !ReadCore(load, root)) return false;
        ReadMeshes(load, root);
        ReadAnimations(load, root);
        if (load.failed) return false;
        ReadInverseBindMatrices(load);
        ReadNodes(load, root);
        if (load.failed) return false;

        GLTFDocument& doc = load.doc;
        if (doc.scenes.empty() || std::size_t(doc.defaultScene) >= doc.scenes.size())
        {
            load.Say(doc.scenes.empty() ? "Error: The glTF document has no scene." : "Error: Default scene index out of range.");
            return false;
        }
        const GLTFScene scene = doc.scenes[doc.defaultScene];
        if (scene.nodes.empty())
        {
            load.Say("Error: The glTF document's scene has no root node.");
            return false;
        }

        MakeMaterials(load);
        if (load.failed || !MakeMeshes(load) || load.failed) return false;

        std::shared_ptr<Model> model;
        if (scene.nodes.size() == 1)
        {
            // A single root node becomes the asset's model itself. LoadNode marks each node as a
            // limb, so that mark is taken back here.
            model = LoadNode(load, "", scene.nodes[0], nullptr, 0);
            if (model)
            {
                model->islimb = false;
                model->name = WString(doc.nodes[scene.nodes[0]].name);
            }
        }
        else
        {
            // Several roots need a common parent, so an extra model without a node of its own is
            // created. If one root fails, the whole model is dropped.
            model = CreateModel(nullptr);
            for (int root_ : scene.nodes)
            {
                if (!LoadNode(load, "", root_, model, 0))
                {
                    model.reset();
                    break;
                }
            }
        }
        if (load.failed || !model) return false;

        AddEmbeddedTextures(load);
        const bool animated = !doc.skins.empty() || !doc.animations.empty();
        if (animated)
        {
            // The skeleton is built while nodes without meshes are still in the tree. Swapping
            // these two calls would remove such nodes, joints among them, before BuildSkeleton
            // sees the hierarchy.
            BuildSkeleton(load, model);
            RemoveEmptyModels(model);
        }
        MarkUsedMeshes(doc);
        // Releases the cache's references to external buffer files, which is possible now because
        // the stages that read geometry have finished.
        load.files.clear();
        if (load.failed) return false;
        if (animated) model->Collapse();
        base->model = model;
        // Set once nothing can fail any more; from here the destructor leaves the added materials
        // and textures in place.
        restore.kept = true;
        if ((flags & LOAD_QUIET) == 0)
            for (const WString& m : load.messages) Print(m);
        return true;
    }

    // Builds the model for one node, then recurses into its children with this model as parent.
    // Null means the load has failed, and each level passes that up at once. depth is 0 for scene
    // roots, so depths 0 to 255 are accepted and 256 fails.
    std::shared_ptr<Model> GLTFModelLoader::LoadNode(GLTFLoad& load, const std::string& indent, int index,
                                                     const std::shared_ptr<Entity>& parent, int depth)
    {
        GLTFDocument& doc = load.doc;
        if (index < 0 || std::size_t(index) >= doc.nodes.size())
        {
            load.Fail("Error: Node index out of range.");
            return nullptr;
        }
        if (depth >= MaxNodeDepth)
        {
            load.Fail("Error: Node hierarchy nests too deeply.");
            return nullptr;
        }
        // Sized on the first call and unchanged by later ones. The mark is set before the children
        // are visited and not removed, so it catches cycles as well as a node reached from two
        // parents.
        load.visited.resize(doc.nodes.size(), 0);
        if (load.visited[index])
        {
            load.Fail("Error: Node " + std::to_string(index) + " appears more than once in the node hierarchy.");
            return nullptr;
        }
        load.visited[index] = 1;
        GLTFNode& node = doc.nodes[index];
        auto model = CreateModel(nullptr);
        if (IsObject(&node.extras))
        {
            if (const table* user = Member(node.extras, "user"); IsObject(user)) model->propertytable = user->copy(true);
            if (const table* morva = Member(node.extras, "morva"); IsObject(morva)) model->SetProperties(*morva);
        }
        model->islimb = true;
        model->name = WString(node.name);
        if ((load.flags & LOAD_DUMP_INFO) != 0) Print(indent + "Node: \"" + node.name + "\"");
        // Keeps the link from model to node index, so a model in the tree can be traced back to
        // its glTF node.
        doc.nodemap[model.get()] = {model, index};

        // The x axis is flipped between the document and the engine: a translation of (1, 2, 3)
        // becomes (-1, 2, 3). Scale has no sign change, because mirroring one axis leaves scaling
        // along the axes as it is.
        if (node.hasRotation)
            model->SetRotation(Quat(-node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]), false);
        if (node.hasTranslation) model->SetPosition(-node.translation[0], node.translation[1], node.translation[2], false);
        if (node.hasScale) model->SetScale(node.scale[0], node.scale[1], node.scale[2]);
        if (node.hasMatrix)
        {
            // The same x flip for a full matrix. Terms that mix x with another axis change sign,
            // as does the x translation m[12]; m[0] is flipped twice and stays. The last column is
            // written as 0, 0, 0, 1 whatever the document holds.
            const float* m = node.matrix;
            model->SetMatrix(Mat4(m[0], -m[1], -m[2], 0.0f, -m[4], m[5], m[6], 0.0f, -m[8], m[9], m[10], 0.0f, -m[12], m[13],
                                  m[14], 1.0f),
                             false);
        }
        // rootmatrix is recorded only for a node without a parent. With several scene roots each
        // one has the shared parent, so this branch leaves it unset.
        if (parent)
            model->SetParent(parent, false);
        else
            doc.rootmatrix = model->GetMatrix(true);

        if (node.mesh >= 0)
        {
            if (std::size_t(node.mesh) >= doc.meshes.size())
            {
                load.Fail("Error: Node mesh index out of range.");
                return nullptr;
            }
            if (node.skin >= 0 && std::size_t(node.skin) >= doc.skins.size())
            {
                load.Fail("Error: Node skin index out of range.");
                return nullptr;
            }
            // Taken after the transform and parent are set. A negative determinant means the node
            // turns geometry inside out, so it needs the copy with reversed corners. Writing the
            // test as a negated >= also sends a NaN determinant that way.
            const bool mirrored = !(model->GetMatrix(true).Determinant() >= 0.0f);
            GLTFMesh& mesh = doc.meshes[node.mesh];
            if ((load.flags & LOAD_DUMP_INFO) != 0 && !mesh.primitives.empty())
                Print(indent + "  " + std::to_string(mesh.primitives.size()) + " meshes");
            for (auto& p : mesh.primitives)
            {
                if (!p.meshes[0]) continue;
                const int slot = mirrored ? 1 : 0;
                p.inuse[slot] = true;
                // The mirrored copy is made once per primitive, and later mirrored nodes that use
                // the same glTF mesh share it.
                if (mirrored && !p.meshes[1])
                {
                    // Each primitive's corners reversed by its own size.
                    auto copy = p.meshes[0]->Copy();
                    copy->name = p.meshes[0]->name;
                    // The mesh type's value serves as the number of indices per primitive. For
                    // triangles (0, 1, 2) becomes (2, 1, 0), which flips the winding. Points need
                    // no reversal, and an incomplete group at the end is left as it is.
                    const int n = int(copy->type);
                    if (n >= 2)
                    {
                        std::vector<std::uint32_t> indices(copy->indices.begin(), copy->indices.end());
                        for (std::size_t k = 0; k + std::size_t(n) <= indices.size(); k += std::size_t(n))
                            std::reverse(indices.begin() + std::ptrdiff_t(k), indices.begin() + std::ptrdiff_t(k + std::size_t(n)));
                        copy->ModifyIndices(indices);
                    }
                    // A copy of an already remapped mesh carries remapped bone indices, so it is
                    // marked too. Otherwise the next block would translate them a second time.
                    if (doc.remapped.count(p.meshes[0].get())) doc.remapped.insert(copy.get());
                    p.meshes[1] = copy;
                }
                const auto& used = p.meshes[slot];
                // Vertices first hold positions in the skin's joint list, and this replaces them
                // with the entries of that list. It must happen once per mesh: with joints {7, 9},
                // index 1 becomes 9, and a second pass would find 9 outside the two joints and
                // could fail the load.
                if (node.skin >= 0 && !doc.remapped.count(used.get()))
                {
                    doc.remapped.insert(used.get());
                    const auto& joints = doc.skins[node.skin].joints;
                    std::vector<Vertex> vertices(used->vertices.begin(), used->vertices.end());
                    for (Vertex& v : vertices)
                        for (int c = 0; c < 4; ++c)
                        {
                            std::uint8_t& b = v.boneindices[c];
                            // An index outside the list matters only if its weight is above zero.
                            // Unweighted slots may hold anything and are reset to 0.
                            if (b >= joints.size())
                            {
                                if (v.boneweights[c] > 0.0f)
                                {
                                    load.Fail("Error: Vertex joint index out of range of the skin's joints.");
                                    return nullptr;
                                }
                                b = 0;
                                continue;
                            }
                            const int joint = joints[b];
                            b = joint >= 0 && joint <= 255 ? std::uint8_t(joint) : 0;
                        }
                    // The loop worked on a local copy of the vertices, so this call is what puts
                    // the new indices into the mesh.
                    used->ModifyVertices(vertices);
                }
                model->AddMesh(used, 0);
            }
        }
        for (int child : node.children)
            if (!LoadNode(load, indent + "  ", child, model, depth + 1)) return nullptr;
        // Runs after the children have been attached and have updated their own bounds.
        model->UpdateBounds(7);
        return model;
    }

    // Works from the leaves upwards, so a chain of empty models disappears completely: once the
    // last one is detached, its parent has no children left and is tested in turn. The top model
    // has no parent and therefore stays, even when empty.
    void GLTFModelLoader::RemoveEmptyModels(const std::shared_ptr<Model>& model)
    {
        if (!model) return;
        // Iterates over a copy, because a child that turns out empty detaches itself from
        // model->kids during the loop.
        const auto kids = model->kids;
        for (const auto& kid : kids)
            if (auto m = std::dynamic_pointer_cast<Model>(kid)) RemoveEmptyModels(m);
        const auto& lods = model->GetLods();
        if (model->kids.empty() && (lods.empty() || lods[0]->meshes.empty()) && model->GetParent())
            model->SetParent(nullptr, true);
    }
}
