/*
 * Opens and closes Lua states and keeps beside each a StateRecord that the state's extra space
 * points to, from which references, classes and property holders are reached. Registration fills
 * per-class tables in the Lua registry; a script's access to a bound value then runs through
 * IndexDispatch or NewIndexDispatch, which find the member, property or handler. Objects end in
 * GcUserdata, or, when Lua frees their block first, on a list that ReleaseDoomed empties once Lua
 * can be used again. Registry slots given up on a foreign thread wait in the record until the
 * owner thread drains them.
 */
#include "Scripting/Binding/Binding.h"

#include "Scripting/Binding/Deferred.h"

#include <cstdlib>
#include <typeindex>
#include <unordered_map>

namespace Korvelund::Lua
{
    //------------------------------------------------------------------------------------
    // States

    namespace
    {
        // Lua copies the main thread's extra space into each new coroutine, so a slot stored
        // before the first coroutine exists is found from all of them. The slot is a
        // heap-allocated shared_ptr that Close deletes.
        std::shared_ptr<StateRecord>*& RecordSlot(lua_State* L)
        {
            return *static_cast<std::shared_ptr<StateRecord>**>(lua_getextraspace(L));
        }


        // To be called on the owner thread, since luaL_unref changes the registry. The list is
        // swapped out under the lock and worked off after it, so threads that queue references do
        // not wait for Lua.
        void Drain(StateRecord* rec)
        {
            std::vector<int> refs;
            {
                std::lock_guard<std::mutex> lock(rec->pendingMutex);
                refs.swap(rec->pending);
                rec->hasPending = false;
            }
            for (int r : refs) luaL_unref(CallingThread(rec), LUA_REGISTRYINDEX, r);
        }

        // Gives a registry slot back from any thread: at once on the owner thread, else by
        // queueing it for Drain. Negative refs are LUA_NOREF and LUA_REFNIL, which take no slot,
        // and after Close the registry is gone, so there is nothing to give back.
        void Release(const std::shared_ptr<StateRecord>& rec, int ref)
        {
            if (!rec || ref < 0 || !rec->open) return;
            if (std::this_thread::get_id() == rec->owner)
            {
                luaL_unref(CallingThread(rec.get()), LUA_REGISTRYINDEX, ref);
                return;
            }
            std::lock_guard<std::mutex> lock(rec->pendingMutex);
            rec->pending.push_back(ref);
            rec->hasPending = true;
        }
    }

    namespace
    {
        // Valid once MeasurePayloadOffset has found the distance between the start of a block and
        // the memory Lua hands out for the userdata.
        Detail::UdHeader* HeaderOfBlock(const StateRecord* rec, void* block)
        {
            return reinterpret_cast<Detail::UdHeader*>(static_cast<char*>(block) + rec->payloadOffset);
        }

        // Keeps a block that Lua frees while it holds a live object for ReleaseDoomed: the
        // object's destructor may use Lua, which it cannot inside the allocator.
        [[gnu::noinline]] void* FreeBlock(StateRecord* rec, void* ptr, std::size_t size) noexcept
        {
            // Lua frees strings and tables of this size here too, so the bytes read may be no
            // header at all. The magic value and the tracked flag are a quick filter; the block is
            // kept only if the live set also held this header.
            const Detail::UdHeader* h = HeaderOfBlock(rec, ptr);
            if ((h->magic == Detail::UdMagic || h->magic == Detail::UdReleasedMagic) && h->tracked &&
                rec->live.Erase(Detail::SlotAt(ptr, size), h))
            {
                // The dead block itself carries the list: its first word links to the next doomed
                // block and its second holds its size. The size is written only if both words lie
                // in front of the payload, at least 16 bytes with an 8-byte size_t, or it would
                // overwrite the header that DestroyHeld still needs.
                static_cast<void**>(ptr)[0] = rec->doomed;
                if (rec->payloadOffset >= 2 * sizeof(std::size_t)) static_cast<std::size_t*>(ptr)[1] = size;
                rec->doomed = ptr;
            }
            else
                std::free(ptr);
            return nullptr;
        }

        // The state's allocator.
        void* Allocate(void* ud, void* ptr, std::size_t osize, std::size_t nsize) noexcept
        {
            // Lua asks for memory with a nonzero nsize and frees with zero. For a new block ptr is
            // null and osize carries the type of the object instead of a size, which is how a
            // userdata request is told apart and served from the spares.
            if (nsize != 0)
            {
                if (!ptr && osize == LUA_TUSERDATA) [[likely]]
                {
                    auto* rec = static_cast<StateRecord*>(ud);
                    // A spare fits an exact size only. It may later be grown or freed like other
                    // blocks, since it came from realloc in the first place.
                    if (rec->sparecount && nsize == rec->sparesize) return rec->spare[--rec->sparecount];
                }
                return std::realloc(ptr, nsize);
            }
            auto* rec = static_cast<StateRecord*>(ud);
            // While the payload offset is not known, holderBlockMin is SIZE_MAX and no block takes
            // this way. Afterwards it is the smallest size that has room for a header, so that
            // HeaderOfBlock stays inside the block.
            if (ptr && osize >= rec->holderBlockMin) return FreeBlock(rec, ptr, osize);
            std::free(ptr);
            return nullptr;
        }

        // Finds where Lua puts a userdata's memory in its block: the last block allocated
        // while the collector is stopped is the userdata's own.
        void* FindBlock(void* ud, void* ptr, std::size_t, std::size_t nsize) noexcept
        {
            if (nsize == 0)
            {
                std::free(ptr);
                return nullptr;
            }
            void* p = std::realloc(ptr, nsize);
            // Growth of an existing block is left out: only a fresh allocation can be the
            // userdata. Here ud is the address of the local variable in MeasurePayloadOffset, not
            // the record.
            if (!ptr) *static_cast<void**>(ud) = p;
            return p;
        }

        // Allocates one trial userdata and compares the address Lua returns with the start of its
        // block. Swapping allocators on a running state works because they all use realloc and
        // free, so a block from one can be released by another.
        void MeasurePayloadOffset(lua_State* L, StateRecord* rec)
        {
            // With the collector stopped, creating the userdata starts no collection step whose
            // own allocations could be taken for the block.
            lua_gc(L, LUA_GCSTOP);
            void* block = nullptr;
            lua_setallocf(L, &FindBlock, &block);
            auto* mem = static_cast<char*>(lua_newuserdatauv(L, sizeof(Detail::UdHeader), 0));
            lua_setallocf(L, &Allocate, rec);
            lua_pop(L, 1);
            lua_gc(L, LUA_GCRESTART);
            auto* start = static_cast<char*>(block);
            // A distance that is not plausible leaves the record's two fields as they were, and
            // the allocator then treats userdata blocks as plain memory. With a payload 40 bytes
            // into the block, payloadOffset becomes 40 and holderBlockMin 40 plus the header's
            // size.
            if (start && mem - start >= static_cast<std::ptrdiff_t>(sizeof(void*)) && mem - start < 256)
            {
                rec->payloadOffset = static_cast<std::size_t>(mem - start);
                rec->holderBlockMin = rec->payloadOffset + sizeof(Detail::UdHeader);
            }
        }

        // Kept while the state is open and there is room for a block of its size, else freed.
        // The size goes in the block's second word, inside Lua's own header (the payload starts
        // past two words).
        void Recycle(StateRecord* rec, void* block, std::size_t size) noexcept
        {
            // The first block kept sets the size for the whole stock until it is empty again.
            // After a 96-byte block is kept, an 80-byte one is freed; once the 96-byte one is
            // reused, the next block may set a new size.
            if (rec->sparecount == 0) rec->sparesize = size;
            if (rec->open && size == rec->sparesize && rec->sparecount < StateRecord::MaxSpareBlocks &&
                rec->payloadOffset >= 2 * sizeof(std::size_t))
            {
                rec->spare[rec->sparecount++] = block;
                return;
            }
            std::free(block);
        }

        // For Close, after lua_close: the allocator can no longer take from the stock then.
        void FreeSpares(StateRecord* rec) noexcept
        {
            while (rec->sparecount) std::free(rec->spare[--rec->sparecount]);
        }

        // Destroys the objects whose blocks FreeBlock set aside. It must run outside the
        // allocator, because destructors may call into Lua.
        void ReleaseDoomed(StateRecord* rec)
        {
            // The head is read anew on each turn and the block unlinked before its object is
            // destroyed: a destructor that runs Lua may add more blocks or enter this function
            // again, and must not meet the same block twice.
            while (void* block = rec->doomed)
            {
                rec->doomed = *static_cast<void**>(block);
                // Read before the object is destroyed, since the block may be freed right after.
                // If FreeBlock left the size out, this is no size, but Recycle then refuses the
                // block for its payload offset and frees it.
                const std::size_t size = static_cast<std::size_t*>(block)[1];
                // The guard hands the memory back after DestroyHeld has finished with it, also
                // when that leaves by an exception.
                struct Memory
                {
                    StateRecord* rec;
                    void* block;
                    std::size_t size;
                    ~Memory() { Recycle(rec, block, size); }
                } memory{rec, block, size};
                Detail::DestroyHeld(HeaderOfBlock(rec, block));
            }
        }
    }

    namespace
    {
        // debug.setlocal for Lua functions only. The stack slots of a C function (bound calls
        // among them) hold the values it works on and keep them from the collector: a script
        // must not overwrite them. As for a slot that does not exist, the answer is nil.
        int SetLocal(lua_State* L)
        {
            int arg = 0;
            lua_State* L1 = L;
            // As in the debug library, an optional thread comes first and moves the other
            // arguments up by one.
            if (lua_isthread(L, 1))
            {
                arg = 1;
                L1 = lua_tothread(L, 1);
            }
            int level = static_cast<int>(luaL_checkinteger(L, arg + 1));
            int n = static_cast<int>(luaL_checkinteger(L, arg + 2));
            luaL_checkany(L, arg + 3);
            // Drops surplus arguments, so that the new value is on top for lua_xmove.
            lua_settop(L, arg + 3);
            lua_Debug ar;
            if (!lua_getstack(L1, level, &ar)) return luaL_argerror(L, arg + 1, "level out of range");
            // For a C function the field what is "C", for script code "Lua" or "main".
            if (!lua_getinfo(L1, "S", &ar) || std::strcmp(ar.what, "C") == 0)
            {
                lua_pushnil(L);
                return 1;
            }
            // The value is moved to the other thread's stack, which may have no free slot; on L
            // itself the value is already there.
            if (L1 != L && !lua_checkstack(L1, 1)) return luaL_error(L, "stack overflow");
            lua_xmove(L, L1, 1);
            const char* name = lua_setlocal(L1, &ar, n);
            // lua_setlocal pops the value only if it found the variable. The null name then
            // becomes nil through lua_pushstring.
            if (!name) lua_pop(L1, 1);
            lua_pushstring(L, name);
            return 1;
        }
    }

    // The calling thread becomes the state's owner, the one on which references are released
    // directly and Poll works. End the state with Close, which also frees what is allocated here
    // beside it.
    lua_State* Open()
    {
        lua_State* L = luaL_newstate();
        if (!L) throw std::bad_alloc();
        auto* slot = new std::shared_ptr<StateRecord>(std::make_shared<StateRecord>());
        (*slot)->main = L;
        (*slot)->owner = std::this_thread::get_id();
        (*slot)->pins.Grow();
        // The slot has to be set before the libraries are opened and before any coroutine is made.
        // Measuring comes next because it installs the allocator that works with the record, so
        // the libraries' memory already goes through it.
        RecordSlot(L) = slot;
        MeasurePayloadOffset(L, slot->get());
        luaL_openlibs(L);
        // Replaces the library's function in the table scripts see.
        if (lua_getglobal(L, "debug") == LUA_TTABLE)
        {
            lua_pushcfunction(L, &SetLocal);
            lua_setfield(L, -2, "setlocal");
        }
        lua_pop(L, 1);
        return L;
    }

    // Accepts null. The order matters: the allocator and the finalizers use the record during
    // lua_close, so the local shared_ptr keeps it alive and the slot is deleted last.
    void Close(lua_State* L)
    {
        if (!L) return;
        std::shared_ptr<StateRecord>* slot = RecordSlot(L);
        std::shared_ptr<StateRecord> rec = slot ? *slot : nullptr;
        // Set before lua_close so that references destroyed while the state goes down leave the
        // registry alone, and blocks are freed instead of being kept as spares.
        if (rec) rec->open = false;
        lua_close(L);
        if (rec)
        {
            // lua_close frees the remaining userdata blocks, and those with live objects land on
            // the doomed list. Their destructors run here, when the state no longer exists; a
            // Reference inside them sees open as false and does nothing.
            ReleaseDoomed(rec.get());
            FreeSpares(rec.get());
            rec->holders.clear();
            rec->classes.clear();
            rec->main = nullptr;
        }
        delete slot;
    }

    // Capacity goes from 0 to 64, then 128, 256 and so on. The array moves, so pointers into items
    // do not survive a call; the pinned headers it lists stay where they are.
    void PinStack::Grow()
    {
        std::size_t n = capacity ? capacity * 2 : 64;
        auto bigger = std::make_unique<const void*[]>(n);
        std::copy(items.get(), items.get() + count, bigger.get());
        items = std::move(bigger);
        capacity = n;
    }

    // The pointer is stored without ownership: the record must live until recording is stopped
    // with null or the state is closed.
    void RecordApi(lua_State* L, ApiRecord* record)
    {
        if (StateRecord* rec = Record(L)) rec->api = record;
    }

    namespace Detail
    {
        // Tells whether measuring succeeded, SIZE_MAX being the value of a limit that was not set.
        bool KnowsHolderBlocks(lua_State* L)
        {
            const StateRecord* rec = Record(L);
            return rec && rec->holderBlockMin != SIZE_MAX;
        }

        // Runs destructors, so call it only where Lua may be used.
        void ReleaseCollected(StateRecord* rec) { ReleaseDoomed(rec); }
    }

    // Does the work that had to be put off: slots released on other threads and objects whose
    // blocks Lua freed. On a foreign thread it does nothing. A slot queued just after the test
    // waits for a later call.
    void Poll(lua_State* L)
    {
        StateRecord* rec = Record(L);
        if (!rec || std::this_thread::get_id() != rec->owner) return;
        if (rec->hasPending) Drain(rec);
        if (rec->doomed) ReleaseDoomed(rec);
    }

    // Returns a reference into the slot, which Close deletes; whoever needs the record longer has
    // to copy the pointer. The empty static gives a state without a slot something to refer to.
    const std::shared_ptr<StateRecord>& SharedRecord(lua_State* L)
    {
        static const std::shared_ptr<StateRecord> none;
        std::shared_ptr<StateRecord>* slot = RecordSlot(L);
        return slot ? *slot : none;
    }

    // Turns an error value into text with a traceback, run by lua_pcall while the failed calls are
    // still on the stack. For error({}) without a __tostring the text begins "(error object is a
    // table value)"; a __tostring that gives no string ends the same way.
    int MessageHandler(lua_State* L)
    {
        const char* msg = lua_tostring(L, 1);
        if (!msg)
        {
            if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
                msg = lua_tostring(L, -1);
            else
                msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        }
        // Level 0 would be this handler, so the trace starts at 1, the function that raised the
        // error.
        luaL_traceback(L, L, msg, 1);
        return 1;
    }

    namespace
    {
        // Runs the chunk that a load function left at base + 1, or takes over its error message.
        // Gives an empty optional on success. Results of the chunk are dropped.
        std::optional<std::string> RunLoaded(lua_State* L, int status, int base)
        {
            if (status == LUA_OK)
            {
                lua_pushcfunction(L, &MessageHandler);
                // The handler has to lie below the chunk. With base 3 the chunk moves from 4 to 5
                // and the handler sits at 4, the index given to lua_pcall.
                lua_insert(L, base + 1);
                status = lua_pcall(L, 0, 0, base + 1);
            }
            std::optional<std::string> error;
            if (status != LUA_OK)
            {
                // The text is copied into the string before lua_settop removes the value it
                // belongs to.
                const char* s = lua_tostring(L, -1);
                error = s ? s : "unknown error";
            }
            lua_settop(L, base);
            return error;
        }
    }

    // A syntax error comes back the same way as a runtime error, though without a traceback, since
    // the handler is not in place while loading. The stack height is taken before the load so that
    // it can be restored.
    std::optional<std::string> DoString(lua_State* L, const std::string& code, const std::string& chunkname)
    {
        int base = lua_gettop(L);
        int status = luaL_loadbuffer(L, code.data(), code.size(), chunkname.c_str());
        return RunLoaded(L, status, base);
    }

    // A file that cannot be opened or read is reported like a syntax error, through the returned
    // text.
    std::optional<std::string> DoFile(lua_State* L, const std::string& path)
    {
        int base = lua_gettop(L);
        int status = luaL_loadfilex(L, path.c_str(), nullptr);
        return RunLoaded(L, status, base);
    }

    //------------------------------------------------------------------------------------
    // References

    Reference::Reference(lua_State* L, int index)
    {
        // Without an open state the reference keeps its members' initial values.
        const std::shared_ptr<StateRecord>& rec = SharedRecord(L);
        if (!rec || !rec->open) return;
        // Draining first lets luaL_ref reuse the slots that other threads gave up.
        if (rec->hasPending && std::this_thread::get_id() == rec->owner) Drain(rec.get());
        record = rec;
        // luaL_ref pops what it stores, so a copy is pushed and the caller's stack stays as it
        // was. For nil it takes no slot and returns LUA_REFNIL.
        lua_pushvalue(L, index);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    // The copy gets a registry slot of its own for the same value, because each Reference releases
    // its slot when it ends; a shared number would be released twice.
    Reference::Reference(const Reference& other) : record(other.record)
    {
        if (!record || !record->open || other.ref == LUA_NOREF)
        {
            // With no value to fetch, only the difference between a reference to nil and an empty
            // one is carried over.
            ref = other.ref == LUA_REFNIL ? LUA_REFNIL : LUA_NOREF;
            return;
        }
        if (other.ref == LUA_REFNIL)
        {
            ref = LUA_REFNIL;
            return;
        }
        lua_State* L = CallingThread(record.get());
        lua_rawgeti(L, LUA_REGISTRYINDEX, other.ref);
        ref = luaL_ref(L, LUA_REGISTRYINDEX);
    }

    // Takes over the slot. LUA_NOREF in the source makes its later Release do nothing.
    Reference::Reference(Reference&& other) noexcept : record(std::move(other.record)), ref(other.ref)
    {
        other.ref = LUA_NOREF;
    }

    Reference& Reference::operator=(const Reference& other)
    {
        if (this != &other)
        {
            // The copy is made first: if that throws, the target still has its old value. The move
            // then releases the old slot.
            Reference copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    Reference& Reference::operator=(Reference&& other) noexcept
    {
        // Without this test a self-move would release the slot the object goes on using.
        if (this != &other)
        {
            Release(record, ref);
            record = std::move(other.record);
            ref = other.ref;
            other.ref = LUA_NOREF;
        }
        return *this;
    }

    // May run on a foreign thread or after Close; Release tells the cases apart.
    Reference::~Reference() { Release(record, ref); }

    void Reference::Reset()
    {
        // Release needs the record, so it comes before the pointer is dropped.
        Release(record, ref);
        record.reset();
        ref = LUA_NOREF;
    }

    // A reference made from nil is valid and nil at once: LUA_REFNIL is not LUA_NOREF, yet both
    // are negative. After Close a reference is no longer valid and counts as nil.
    bool Reference::Valid() const { return record && record->open && ref != LUA_NOREF; }

    bool Reference::IsNil() const { return !record || !record->open || ref < 0; }

    // Empty references and those of a closed state answer LUA_TNIL, the same as a stored nil.
    int Reference::Type() const
    {
        if (IsNil()) return LUA_TNIL;
        lua_State* L = CallingThread(record.get());
        int t = lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pop(L, 1);
        return t;
    }

    // Leaves exactly one value on the stack in either case. L must belong to the state the
    // reference was made in, since slot numbers mean nothing in another registry; coroutines of
    // that state share the registry.
    void Reference::Push(lua_State* L) const
    {
        // IsNil's test, spelled out: a call to it would cost as much as the test.
        if (!record || !record->open || ref < 0)
            lua_pushnil(L);
        else
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    }

    lua_State* Reference::State() const { return record && record->open ? CallingThread(record.get()) : nullptr; }

    Table::Table(lua_State* L)
    {
        // The new table is on the stack only until the reference holds it, so the caller's stack
        // height does not change.
        lua_newtable(L);
        *this = Table(Value(L, -1));
        lua_pop(L, 1);
    }

    // The raw length: a __len metamethod is not asked. Gives 0 for a closed state or a value that
    // is not a table.
    long long Table::Length() const
    {
        lua_State* L = State();
        if (!L) return 0;
        Push(L);
        long long n = lua_type(L, -1) == LUA_TTABLE ? static_cast<long long>(lua_rawlen(L, -1)) : 0;
        lua_pop(L, 1);
        return n;
    }

    // Counts from 0, unlike the stack. With start 2 and count 3, index 0 reads slot 2 and index 2
    // reads slot 4; index 3 or a negative one gives an empty Value.
    Value VariadicArgs::operator[](int i) const
    {
        if (i < 0 || i >= count) return Value();
        return Value(L, start + i);
    }

    //------------------------------------------------------------------------------------
    // Types

    namespace Detail
    {
        namespace
        {
            // Guards the map below, which all states of the process share.
            std::mutex typeMutex;
            std::unordered_map<std::type_index, const TypeInfo*>& DynamicTypes()
            {
                // Built on first use, so types registered during static initialization already
                // find it. The map does not own its TypeInfo pointers, and entries are never
                // removed.
                static std::unordered_map<std::type_index, const TypeInfo*> types;
                return types;
            }

            void Unref(lua_State* L, int& r)
            {
                if (r != LUA_NOREF && r != LUA_REFNIL) luaL_unref(L, LUA_REGISTRYINDEX, r);
                // Marking the slot as empty makes a second call harmless.
                r = LUA_NOREF;
            }

            // Pushes the table at the registry slot ref and gives true; pushes nothing when the
            // slot holds anything else (scripts reach the registry through the debug library).
            bool PushTable(lua_State* L, int ref)
            {
                if (ref == LUA_NOREF || ref == LUA_REFNIL) return false;
                if (lua_rawgeti(L, LUA_REGISTRYINDEX, ref) == LUA_TTABLE) return true;
                lua_pop(L, 1);
                return false;
            }

            // table[name] = the value on top (popped), without metamethods.
            void RawSetField(lua_State* L, int table, const char* name)
            {
                // Pushing the name shifts relative indices: a table at -2 would be at -3
                // afterwards.
                table = lua_absindex(L, table);
                lua_pushstring(L, name);
                lua_insert(L, -2);
                lua_rawset(L, table);
            }

            // The class of a dispatcher: its second upvalue names it by type index plus one.
            ClassState* ClassOf(lua_State* L)
            {
                const StateRecord* rec = Record(L);
                // The upvalue is a number stored as a pointer and is not dereferenced: type index
                // 5 is kept as 6. If a script put something other than a userdata there,
                // lua_touserdata gives null, and 0 minus 1 wraps to a huge number that fails the
                // range test.
                const std::uintptr_t i = reinterpret_cast<std::uintptr_t>(lua_touserdata(L, lua_upvalueindex(2))) - 1;
                ClassState* cls = rec && i < rec->classes.size() ? rec->classes[i].get() : nullptr;
                // Raises a Lua error and does not return, so callers get a non-null class.
                if (!cls) ForeignUpvalue(L);
                return cls;
            }

            // What getmetatable gives scripts: the metatable's entries but the finalizer.
            int ViewIndex(lua_State* L)
            {
                if (lua_type(L, lua_upvalueindex(1)) != LUA_TTABLE) return 0;
                if (lua_type(L, 2) == LUA_TSTRING)
                {
                    const char* k = lua_tostring(L, 2);
                    if (std::strcmp(k, "__gc") == 0 || std::strcmp(k, "__metatable") == 0) return 0;
                }
                lua_pushvalue(L, 2);
                lua_rawget(L, lua_upvalueindex(1));
                return 1;
            }

            int ViewNewIndex(lua_State* L) { return luaL_error(L, "the metatable of a bound type cannot be changed"); }

            // Pushes a new metatable for cls: name, finalizer, member lookup, identity and the
            // view that getmetatable hands scripts instead of the metatable itself.
            void BuildMetatable(lua_State* L, const TypeInfo& info, ClassState* cls)
            {
                // One is added so that no class is stored as null, which ClassOf could not tell
                // from a wrong upvalue.
                void* const classId = reinterpret_cast<void*>(static_cast<std::uintptr_t>(info.index) + 1);
                lua_newtable(L);
                const int mt = lua_gettop(L);
                lua_pushstring(L, cls->name);
                RawSetField(L, mt, "__name");
                // Without a finalizer, tracked objects are destroyed by way of FreeBlock and
                // ReleaseDoomed.
                if (cls->needsGc)
                {
                    lua_pushcfunction(L, &GcUserdata);
                    RawSetField(L, mt, "__gc");
                }
                // Both dispatchers hold the member table itself, so members set later are found
                // without building the metatable again.
                lua_rawgeti(L, LUA_REGISTRYINDEX, cls->members); // checked by the dispatchers
                lua_pushlightuserdata(L, classId);
                lua_pushcclosure(L, &IndexDispatch, 2);
                RawSetField(L, mt, "__index");
                lua_rawgeti(L, LUA_REGISTRYINDEX, cls->members);
                lua_pushlightuserdata(L, classId);
                lua_pushcclosure(L, &NewIndexDispatch, 2);
                RawSetField(L, mt, "__newindex");
                if (cls->identityEq)
                {
                    lua_pushcfunction(L, &IdentityEq);
                    RawSetField(L, mt, "__eq");
                }
                // The view is left empty, so that reads and assignments fall through to its
                // metamethods, and reads reach the real metatable as an upvalue of ViewIndex.
                lua_newtable(L); // the view
                lua_newtable(L); // its metatable
                lua_pushvalue(L, mt);
                lua_pushcclosure(L, &ViewIndex, 1);
                RawSetField(L, -2, "__index");
                lua_pushcfunction(L, &ViewNewIndex);
                RawSetField(L, -2, "__newindex");
                // With __metatable set, getmetatable on the view gives false and setmetatable
                // raises an error, so ViewIndex cannot be fetched that way.
                lua_pushboolean(L, 0);
                RawSetField(L, -2, "__metatable");
                lua_setmetatable(L, -2);
                RawSetField(L, mt, "__metatable");
            }

            // Finds a class by its type index, which is the position in the record's vector. Index
            // 7 in a vector of 3 makes it grow to 8 with empty slots between. The ClassState
            // objects are allocated singly, so pointers to them survive the growth.
            ClassState* SlotOf(lua_State* L, const TypeInfo& info, bool create)
            {
                StateRecord* rec = Record(L);
                if (!rec) throw std::runtime_error("Lua state without binding record");
                if (rec->classes.size() <= static_cast<size_t>(info.index))
                {
                    if (!create) return nullptr;
                    rec->classes.resize(static_cast<size_t>(info.index) + 1);
                }
                auto& slot = rec->classes[static_cast<size_t>(info.index)];
                if (!slot && create) slot = std::make_unique<ClassState>();
                return slot.get();
            }

            // Registering a type again keeps its ClassState object but starts it over with new
            // tables and no handlers. The name is kept as a pointer, so its text must outlive the
            // state. The last two arguments are size hints for the tables.
            ClassState* MakeClass(lua_State* L, const TypeInfo& info, const char* name, bool global, bool identityEq,
                                  bool needsGc = true, int members = 0, int classEntries = 0)
            {
                ClassState* cls = SlotOf(L, info, true);
                // Releases the registry slots of an earlier registration; overwriting the numbers
                // would keep the old tables alive until the state closes.
                Unref(L, cls->members);
                Unref(L, cls->classTable);
                Unref(L, cls->metatable);
                Unref(L, cls->intIndex);
                Unref(L, cls->intNewIndex);
                Unref(L, cls->fallbackIndex);
                Unref(L, cls->fallbackNewIndex);
                cls->name = name;
                cls->needsGc = needsGc;
                cls->identityEq = identityEq;

                cls->memberCount = 0;
                cls->classCount = 0;
                lua_createtable(L, 0, members);
                cls->members = luaL_ref(L, LUA_REGISTRYINDEX);

                lua_createtable(L, 0, classEntries);
                if (global)
                {
                    // Two copies are needed, as lua_setglobal and luaL_ref each pop one.
                    lua_pushvalue(L, -1);
                    lua_setglobal(L, name);
                }
                cls->classTable = luaL_ref(L, LUA_REGISTRYINDEX);

                // Comes last because it reads the member table, the name and the flags set above.
                BuildMetatable(L, info, cls);
                cls->metatable = luaL_ref(L, LUA_REGISTRYINDEX);
                return cls;
            }

            // Calls a handler with the nargs arguments of the dispatcher; a slot holding
            // something else than a function raises Lua's own error for calling it.
            int CallHandler(lua_State* L, int ref, int nargs)
            {
                // The stack must hold the dispatcher's arguments and nothing else, since the
                // function is put below them at 1. Dispatchers therefore pop the result of their
                // lookup first.
                lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
                lua_insert(L, 1);
                lua_call(L, nargs, 1);
                return 1;
            }

            // Only real strings are converted: lua_tostring would change a number on the stack
            // into a string. The key 3 thus appears as "number". The text belongs to Lua and holds
            // while the value stays on the stack.
            const char* KeyText(lua_State* L, int idx)
            {
                if (lua_type(L, idx) == LUA_TSTRING) return lua_tostring(L, idx);
                return luaL_typename(L, idx);
            }

            // The property entry that the member table's value on top names, or null.
            PropertyEntry* PropertyAt(lua_State* L, const StateRecord* rec, int type)
            {
                // A property is stored as a light userdata with the number from PushHolder, not an
                // address. HolderAt looks it up together with the expected kind.
                if (type != LUA_TLIGHTUSERDATA) return nullptr;
                return static_cast<PropertyEntry*>(HolderAt(rec, lua_touserdata(L, -1), &PropertyKind));
            }

            // A plain search by address through the pins in use.
            bool IsPinned(const StateRecord* rec, const UdHeader* h)
            {
                for (std::size_t i = 0; i < rec->pins.count; ++i)
                    if (rec->pins.items[i] == h) return true;
                return false;
            }
        }

        // Numbers are unique in the whole process, so a type has the same index in every state.
        // The first is 1.
        int NextTypeIndex()
        {
            static std::atomic<int> next{1};
            return next++;
        }

        const TypeInfo* FindDynamic(const std::type_info& t)
        {
            std::lock_guard<std::mutex> lock(typeMutex);
            auto it = DynamicTypes().find(std::type_index(t));
            return it == DynamicTypes().end() ? nullptr : it->second;
        }

        // A later registration of the same type replaces the earlier one. The pointer is kept, so
        // the TypeInfo must stay alive.
        void RegisterDynamic(const std::type_info& t, const TypeInfo* info)
        {
            std::lock_guard<std::mutex> lock(typeMutex);
            DynamicTypes()[std::type_index(t)] = info;
        }

        ClassState* FindClass(lua_State* L, const TypeInfo& info) { return SlotOf(L, info, false); }

        // Gives the object's address as the wanted ancestor, or null if it is none. The casts run
        // one after the other from the object's own type upward, since with multiple inheritance
        // each step may shift the address.
        void* CastToAncestor(const UdHeader* h, const TypeInfo* want)
        {
            for (const Ancestor& a : h->type->ancestors)
            {
                if (a.type != want) continue;
                void* p = h->ptr;
                for (int i = 0; i < a.count; ++i) p = a.steps[i](p);
                return p;
            }
            return nullptr;
        }

        // The record owns the holder until Close clears the list. What goes on the stack is its
        // position counted from 1, so the first holder is 1 and no holder is a null pointer.
        void PushHolder(lua_State* L, std::unique_ptr<HolderBase> h, const void* kind)
        {
            StateRecord* rec = Record(L);
            if (!rec) throw std::runtime_error("Lua state without binding record");
            h->kind = kind;
            rec->holders.push_back(std::move(h));
            lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<std::uintptr_t>(rec->holders.size())));
        }

        void ForeignUpvalue(lua_State* L) { RaiseText(L, "an upvalue of this bound function was replaced"); }

        void PushMetatableSlow(lua_State* L, const TypeInfo& info)
        {
            ClassState* cls = SlotOf(L, info, false);
            // No metatable yet: either the class was never made in this state or it is still
            // waiting.
            if (!cls || cls->metatable == LUA_NOREF)
            {
                // The class may be in a module that waits to be registered.
                if (RegisterPending(L))
                {
                    PushMetatable(L, info);
                    return;
                }
                // A type that nothing registers still gets a class with a finalizer, so its
                // objects are destroyed, but no global table.
                cls = MakeClass(L, info, info.name ? info.name : "userdata", false, false);
            }
            if (PushTable(L, cls->metatable)) return;
            // A script replaced the registry slot: a new metatable of the same kind takes its place.
            BuildMetatable(L, info, cls);
            // Stored under the same slot number, so cls->metatable stays right; one copy remains
            // on the stack for the caller.
            lua_pushvalue(L, -1);
            lua_rawseti(L, LUA_REGISTRYINDEX, cls->metatable);
        }

        ClassState* CreateClass(lua_State* L, TypeInfo& info, const char* name, bool identityEq, bool needsGc,
                                std::initializer_list<const ClassState*> bases)
        {
            // Sized for what it inherits: filled entry by entry, the tables would grow (and rehash) many times.
            int members = 0, classEntries = 0;
            // Two bases with 12 and 5 members give a table with room for 17. Names found in both
            // make the hint too large, which does no harm. The entries themselves are copied by
            // InheritClass.
            for (const ClassState* base : bases)
                if (base)
                {
                    members += base->memberCount;
                    classEntries += base->classCount;
                }
            return MakeClass(L, info, name, true, identityEq, needsGc, members, classEntries);
        }

        void RegisterContainer(lua_State* L, const TypeInfo& info, lua_CFunction index, lua_CFunction len,
                               lua_CFunction pairs)
        {
            MakeClass(L, info, "container", false, false);
            // The container's own functions replace the __index dispatcher, while __newindex stays
            // that of the class. The metatable is popped at the end, so the stack is unchanged.
            PushMetatable(L, info);
            lua_pushcfunction(L, index);
            RawSetField(L, -2, "__index");
            lua_pushcfunction(L, len);
            RawSetField(L, -2, "__len");
            lua_pushcfunction(L, pairs);
            RawSetField(L, -2, "__pairs");
            lua_pop(L, 1);
        }

        // Copies entries instead of linking the tables, so a lookup takes one step however deep
        // the classes go. The base has to be complete by then: what it gets later does not reach
        // the derived class. Entries already there win, and so does the base copied first.
        void InheritClass(lua_State* L, ClassState* derived, const ClassState* base)
        {
            if (!base || !derived || base == derived) return;
            // Members (methods and properties) and class-table functions.
            auto copyMissing = [L](int from, int to, bool skipInternal, int* count) {
                if (!PushTable(L, to)) return;
                if (!PushTable(L, from))
                {
                    lua_pop(L, 1);
                    return;
                }
                lua_pushnil(L);
                while (lua_next(L, -2))
                {
                    bool skip = false;
                    // The type is tested first because lua_tostring would convert a number key in
                    // place and confuse lua_next.
                    if (lua_type(L, -2) == LUA_TSTRING)
                    {
                        const char* k = lua_tostring(L, -2);
                        // These belong to one class alone: the dispatchers are bound to their own
                        // member table and class, and "new" would construct the base.
                        if (skipInternal &&
                            (!std::strcmp(k, "__index") || !std::strcmp(k, "__newindex") || !std::strcmp(k, "__gc") ||
                             !std::strcmp(k, "__name") || !std::strcmp(k, "__metatable") || !std::strcmp(k, "new")))
                            skip = true;
                    }
                    if (!skip)
                    {
                        lua_pushvalue(L, -2);
                        // The stack is target, source, key, value and the copied key, so the
                        // target is at -5. With key and value both copied for the assignment
                        // below, it is at -6.
                        if (lua_rawget(L, -5) == LUA_TNIL)
                        {
                            lua_pop(L, 1);
                            lua_pushvalue(L, -2);
                            lua_pushvalue(L, -2);
                            lua_rawset(L, -6);
                            if (count) ++*count;
                        }
                        else
                            lua_pop(L, 1);
                    }
                    // Drops the value and keeps the key, from which lua_next goes on.
                    lua_pop(L, 1);
                }
                lua_pop(L, 2);
            };
            // The counts grow with the copies, so that CreateClass can size the tables of classes
            // derived from this one.
            copyMissing(base->members, derived->members, false, &derived->memberCount);
            copyMissing(base->classTable, derived->classTable, true, &derived->classCount);
            copyMissing(base->metatable, derived->metatable, true, nullptr);
            auto copyHandler = [L](int from, int& to) {
                // A handler of the derived class's own stays. A copied one gets a new registry
                // slot, since each class releases its slots by itself.
                if (to != LUA_NOREF || from == LUA_NOREF) return;
                lua_rawgeti(L, LUA_REGISTRYINDEX, from);
                to = luaL_ref(L, LUA_REGISTRYINDEX);
            };
            copyHandler(base->intIndex, derived->intIndex);
            copyHandler(base->intNewIndex, derived->intNewIndex);
            copyHandler(base->fallbackIndex, derived->fallbackIndex);
            copyHandler(base->fallbackNewIndex, derived->fallbackNewIndex);
        }

        // Records how to get from derived to base and to the ancestors base has at this moment, so
        // bases must be added from the top of the hierarchy down.
        void AddAncestor(TypeInfo& derived, const TypeInfo& base, void* (*cast)(void*))
        {
            auto has = [&](const TypeInfo* t) {
                for (const Ancestor& a : derived.ancestors)
                    if (a.type == t) return true;
                return false;
            };
            if (!has(&base))
            {
                Ancestor a;
                a.type = &base;
                a.steps[0] = cast;
                a.count = 1;
                derived.ancestors.push_back(a);
            }
            for (const Ancestor& up : base.ancestors)
            {
                // An ancestor reached before keeps its first path, and a chain with no room for
                // one more step is not recorded.
                if (has(up.type) || up.count + 1 > static_cast<int>(up.steps.size())) continue;
                Ancestor a;
                a.type = up.type;
                // The new cast goes in front. If C derives from B and B lists A with one step, A
                // is entered for C as C to B, then B to A, with a count of 2.
                a.steps[0] = cast;
                for (int i = 0; i < up.count; ++i) a.steps[i + 1] = up.steps[i];
                a.count = up.count + 1;
                derived.ancestors.push_back(a);
            }
        }

        // Takes the value from the top of the stack and pops it, whether or not the tables could
        // be reached. An entry in both tables can be called on an object and through the class's
        // name.
        void SetMember(lua_State* L, ClassState* cls, const char* name, bool alsoInClassTable)
        {
            const int value = lua_gettop(L);
            if (PushTable(L, cls->members))
            {
                lua_pushvalue(L, value);
                RawSetField(L, -2, name);
                lua_pop(L, 1);
                ++cls->memberCount;
            }
            if (alsoInClassTable && PushTable(L, cls->classTable))
            {
                lua_pushvalue(L, value);
                RawSetField(L, -2, name);
                lua_pop(L, 1);
                ++cls->classCount;
            }
            lua_pop(L, 1);
        }

        void SetClassTableEntry(lua_State* L, ClassState* cls, const char* name)
        {
            // After a successful store the final pop removes the table; if there was no table, it
            // removes the value. Either way the stack ends one lower.
            if (PushTable(L, cls->classTable))
            {
                lua_insert(L, -2);
                RawSetField(L, -2, name);
                ++cls->classCount;
            }
            lua_pop(L, 1);
        }

        void SetMetaEntry(lua_State* L, ClassState* cls, const char* name)
        {
            if (PushTable(L, cls->metatable))
            {
                lua_insert(L, -2);
                RawSetField(L, -2, name);
            }
            lua_pop(L, 1);
        }

        // Pops the function on top and puts it in place of the handler the slot had.
        void SetHandler(lua_State* L, int& slot)
        {
            Unref(L, slot);
            slot = luaL_ref(L, LUA_REGISTRYINDEX);
        }

        // Upvalues: the member table and the class. Scripts can replace both (debug.setupvalue):
        // the table is read through Lua's own checks, the class is looked up by its number.
        int IndexDispatch(lua_State* L)
        {
            try
            {
                // Any key is looked up first: the member table has string keys only, so the
                // common case (a bound name) costs no test of the key's type. Not a raw get: a
                // member table replaced by something else raises Lua's own error.
                lua_pushvalue(L, 2);
                const int t = lua_gettable(L, lua_upvalueindex(1));
                // Methods are handed back as they are; Lua then calls them with the object as
                // first argument.
                if (t == LUA_TFUNCTION) return 1;
                if (t == LUA_TLIGHTUSERDATA)
                {
                    StateRecord* rec = Record(L);
                    if (PropertyEntry* e = PropertyAt(L, rec, t))
                    {
                        // The getter reads its object at 1; its result goes on top.
                        CallScope scope(L, rec);
                        return e->get(L, e);
                    }
                }
                // Removes what the lookup found, leaving object and key as the two arguments for
                // CallHandler.
                lua_pop(L, 1);
                const int kt = lua_type(L, 2);
                ClassState* cls = ClassOf(L);
                // Any number counts, also one with a fraction. A class without this handler passes
                // numbers on to the fallback, and without either the result is nil.
                if (kt == LUA_TNUMBER && cls->intIndex != LUA_NOREF)
                    return CallHandler(L, cls->intIndex, 2);
                if (cls->fallbackIndex != LUA_NOREF) return CallHandler(L, cls->fallbackIndex, 2);
                return 0;
            }
            catch (const std::exception& e)
            {
                lua_pushstring(L, e.what());
            }
            // Raised after the catch block has ended, so that the exception object is destroyed
            // first: lua_error does not return.
            return lua_error(L);
        }

        int NewIndexDispatch(lua_State* L)
        {
            try
            {
                int kt = lua_type(L, 2);
                if (kt == LUA_TSTRING)
                {
                    lua_pushvalue(L, 2);
                    int t = lua_gettable(L, lua_upvalueindex(1));
                    StateRecord* rec = Record(L);
                    if (PropertyEntry* e = PropertyAt(L, rec, t))
                    {
                        // Drops the lookup result, so that the setter finds object, key and new
                        // value at 1, 2 and 3.
                        lua_settop(L, 3);
                        if (!e->set)
                        {
                            // The text alone, as every read-only property of the engine raises it.
                            lua_pushfstring(L, "%s (%s.%s)", ReadOnlyProperty, ClassOf(L)->name, e->name);
                            return lua_error(L);
                        }
                        CallScope scope(L, rec);
                        return e->set(L, e);
                    }
                    if (t == LUA_TFUNCTION)
                        return luaL_error(L, "cannot assign to the method '%s' of %s", lua_tostring(L, 2), ClassOf(L)->name);
                    lua_pop(L, 1);
                }
                ClassState* cls = ClassOf(L);
                if (kt == LUA_TNUMBER && cls->intNewIndex != LUA_NOREF)
                {
                    CallHandler(L, cls->intNewIndex, 3);
                    // The handler's result stays on the stack and is ignored, as an assignment has
                    // none.
                    return 0;
                }
                if (cls->fallbackNewIndex != LUA_NOREF)
                {
                    CallHandler(L, cls->fallbackNewIndex, 3);
                    return 0;
                }
                // Unlike a read, which gives nil, writing to an unknown name is an error.
                return luaL_error(L, "%s has no member named '%s'", cls->name, KeyText(L, 2));
            }
            catch (const std::exception& e)
            {
                lua_pushstring(L, e.what());
            }
            return lua_error(L);
        }

        int GcUserdata(lua_State* L)
        {
            UdHeader* h = AnyHeader(L, 1);
            // A script may call __gc itself, so the collector can come to an object that is
            // already destroyed; the dead mark makes the second run do nothing.
            if (!h || h->magic == UdDeadMagic) return 0;
            StateRecord* rec = Record(L);
            if (rec && rec->open && IsPinned(rec, h))
            {
                // A bound call running now holds a reference into the object (a script called
                // __gc, or another finalizer resurrected it): it is gone for scripts at once and
                // stays marked for finalization, so the collector destroys it once unreachable.
                h->magic = UdReleasedMagic;
                PushMetatable(L, *h->type);
                lua_setmetatable(L, 1);
                return 0;
            }
            CallScope scope(L);
            // Taken out of the live set before it is destroyed. Otherwise FreeBlock could take the
            // block for one with a live object when Lua frees the memory.
            if (rec && h->tracked) rec->live.Erase(SlotAt(h, lua_rawlen(L, 1)), h);
            DestroyHeld(h);
            // The destructor may have made Lua free further blocks with live objects; they are
            // dealt with now that it is done.
            if (rec && rec->doomed) ReleaseDoomed(rec);
            return 0;
        }

        void DestroyHeld(UdHeader* h)
        {
            // Marked first, so that code run by the destructor already sees the object as
            // destroyed.
            h->magic = UdDeadMagic;
            if (h->holder == HolderKind::Shared)
            {
                auto* held = static_cast<std::shared_ptr<void>*>(Storage(h));
                // The pointer is moved out and the stored one ended before the last owner goes, so
                // the object's destructor runs when nothing in the userdata is in use any more.
                std::shared_ptr<void> last(std::move(*held));
                held->~shared_ptr();
            }
            else if (h->type->destroyValue)
                h->type->destroyValue(h->ptr);
        }

        // Makes two userdata for the same object equal in scripts. Lua asks only when the two
        // values are not the same userdata.
        int IdentityEq(lua_State* L)
        {
            UdHeader* a = ToHeader(L, 1);
            UdHeader* b = ToHeader(L, 2);
            lua_pushboolean(L, a && b && a->identity == b->identity);
            return 1;
        }

        void TypeError(lua_State* L, int idx, const char* expected)
        {
            UdHeader* h = AnyHeader(L, idx);
            // Covers dead and released objects, whose type is still known though they can no
            // longer be used.
            if (h && h->magic != UdMagic)
                ArgError(L, idx, lua_pushfstring(L, "%s expected, got destroyed %s", expected, NameOf(*h->type)));
            luaL_typeerror(L, idx, expected);
            std::abort(); // not reached: luaL_typeerror raises
        }

        void ArgError(lua_State* L, int idx, const char* message)
        {
            luaL_argerror(L, idx, message);
            std::abort(); // not reached: luaL_argerror raises
        }

        // Raises the text as it is, without the script position that luaL_error puts in front.
        void RaiseText(lua_State* L, const char* text)
        {
            lua_pushstring(L, text);
            lua_error(L);
            std::abort(); // not reached: lua_error raises
        }

        const char* NameOf(const TypeInfo& info) { return info.name ? info.name : "userdata"; }

        // Lists the types of the actual arguments: for the name Draw with a string and a number
        // the text ends in " (Draw: string, number)". An empty name is left out with its colon.
        void NoMatch(lua_State* L, const char* name)
        {
            {
                std::string text = NoMatchingOverload;
                text += " (";
                if (*name)
                {
                    text += name;
                    text += ": ";
                }
                const int n = lua_gettop(L);
                if (n == 0) text += "no arguments";
                for (int i = 1; i <= n; ++i)
                {
                    if (i > 1) text += ", ";
                    if (const UdHeader* h = AnyHeader(L, i))
                    {
                        if (h->magic != UdMagic) text += "destroyed ";
                        text += NameOf(*h->type);
                    }
                    else
                        text += luaL_typename(L, i);
                }
                text += ")";
                // Lua takes its own copy of the text. The block ends here so that the string is
                // destroyed before lua_error, which may jump past destructors.
                lua_pushlstring(L, text.data(), text.size());
            }
            lua_error(L);
            std::abort(); // not reached: lua_error raises
        }

        // Does nothing unless RecordApi has set a record, so registration can call it in all
        // cases.
        void RecordEntry(lua_State* L, ApiEntry entry)
        {
            if (StateRecord* rec = Record(L); rec && rec->api) rec->api->entries.push_back(std::move(entry));
        }

        void RecordClass(lua_State* L, ApiClass entry)
        {
            if (StateRecord* rec = Record(L); rec && rec->api) rec->api->classes.push_back(std::move(entry));
        }

        // Expects the message handler at base + 1 with the function and its arguments above it. On
        // failure the message stays on the stack, so the caller has to restore the height in both
        // cases.
        CallResult ProtectedCall(lua_State* L, int nargs, int base)
        {
            CallResult r;
            int status = lua_pcall(L, nargs, LUA_MULTRET, base + 1);
            if (status != LUA_OK)
            {
                r.ok = false;
                const char* s = lua_tostring(L, -1);
                r.error = s ? s : "unknown error";
                return r;
            }
            // With base 4 the handler is at 5 and the results start at 6; a top of 7 means two
            // results.
            r.results = lua_gettop(L) - (base + 1);
            return r;
        }
    }
}
