-- The script-level fuzz test. It finds every function the engine registers (the globals, the
-- functions of every class table, the methods, properties and metamethods of every class, by
-- walking _G, the registry and the metatables, so new bindings are covered with no work here)
-- and calls them with hostile arguments, a fixed number of calls from a fixed seed. Errors are
-- expected; only crashes, sanitizer reports and hangs fail. Run by build/ScriptFuzz, which
-- makes the sandbox and reports the last call of a failing batch (see README.md beside this).
local note, options = ...
local SEED, BATCH, CALLS = options.seed, options.batch, options.calls
local TRACE, SKIP_KNOWN, UNSKIP = options.trace, options.skipKnown, options.unskip or ""
local SANDBOX = options.sandbox
local WORK = SANDBOX .. "/work"

local pcall, error, type, select, pairs, next, tostring = pcall, error, type, select, pairs, next, tostring
local rawget, rawset, rawequal, setmetatable = rawget, rawset, rawequal, setmetatable
local getmetatable, collectgarbage = getmetatable, collectgarbage
local sformat, srep, concat, sort, unpack, pack = string.format, string.rep, table.concat, table.sort, table.unpack,
    table.pack
local dgetmetatable, dsetmetatable, getupvalue, setupvalue, getinfo =
    debug.getmetatable, debug.setmetatable, debug.getupvalue, debug.setupvalue, debug.getinfo
local cocreate, coresume, costatus, coyield, coclose, coyieldable =
    coroutine.create, coroutine.resume, coroutine.status, coroutine.yield, coroutine.close, coroutine.isyieldable
local stderr = io.stderr
-- Engine globals the harness itself uses, read once (the environment move makes _G hostile).
local EVENT_ERROR, PeekEvent, ChangeDir = rawget(_G, "EVENT_ERROR"), rawget(_G, "PeekEvent"), rawget(_G, "ChangeDir")

--------------------------------------------------------------------------------------------
-- Dangerous by design in a test: never called. Names as the fuzz finds them (globals by name,
-- class functions as "Class.name", methods as "Class:name").
local DENY = {
    Command = "runs a program",
    AsyncCommand = "runs a program",
    RunFile = "runs a program or opens a document",
    OpenDir = "opens a file manager",
    CreateProcess = "runs a program",
    LoadPlugin = "loads a shared library and runs its code",
    ["PluginClass:Reload"] = "loads a shared library and runs its code",
}

-- Known crashes, skipped until their fixes land (--no-skip runs them). Each entry names the
-- item it is filed under ("item N" of an issue, or "new: ..." for a finding of this test not
-- filed yet); remove it when --no-skip=<item> runs clean.
-- move: the fuzz action ("call", "upvalue", "members", "registry", "gc", "operator" ...);
-- target: a Lua pattern on the called function's name; context: a pattern on the calls it
-- runs inside (outermost first, joined with " > "); when: a test of the call's arguments.
local function anyString(pattern)
    return function(args)
        for i = 1, args.n do
            if type(args[i]) == "string" and args[i]:find(pattern) then return true end
        end
        return false
    end
end
local function anyNumber(test)
    return function(args)
        for i = 1, args.n do
            if type(args[i]) == "number" and test(args[i]) then return true end
        end
        return false
    end
end
local KNOWN = {
}

--------------------------------------------------------------------------------------------
-- Random numbers of our own (xorshift64), so that nothing the engine does moves the sequence.

local rngState = (SEED * 1000003 + BATCH * 7919 + 0x2545F4914F6CDD1D) | 1
local function rand(n) -- 1 .. n
    local x = rngState
    x = x ~ (x << 13)
    x = x ~ (x >> 7)
    x = x ~ (x << 17)
    rngState = x
    return ((x >> 1) % n) + 1
end
local function chance(percent) return rand(100) <= percent end
local function pick(list) return list[rand(#list)] end
-- One of the entries that pass the test, or nil.
local function pickWhere(list, test)
    local passing = {}
    for _, v in ipairs(list) do
        if test(v) then passing[#passing + 1] = v end
    end
    if #passing == 0 then return nil end
    return pick(passing)
end
for _ = 1, 8 do rand(2) end

--------------------------------------------------------------------------------------------
-- What belongs to Lua itself: never fuzzed.

local STANDARD = {}
for _, n in ipairs({ "_G", "_VERSION", "assert", "collectgarbage", "dofile", "error", "getmetatable", "ipairs",
    "load", "loadfile", "next", "pairs", "pcall", "print", "rawequal", "rawget", "rawlen", "rawset", "require",
    "select", "setmetatable", "tonumber", "tostring", "type", "xpcall", "warn", "coroutine", "debug", "io", "math",
    "os", "package", "string", "table", "utf8", "arg" }) do
    STANDARD[n] = true
end
local standardFunctions = {}
local standardTables = {}
for n in pairs(STANDARD) do
    local v = n ~= "_G" and rawget(_G, n)
    if type(v) == "function" then
        standardFunctions[v] = true
    elseif type(v) == "table" then
        standardTables[v] = true
        for _, f in pairs(v) do
            if type(f) == "function" then standardFunctions[f] = true end
        end
    end
end
local registry = debug.getregistry()
standardTables[registry] = true
for _, k in ipairs({ "_LOADED", "_PRELOAD", "_CLIBS", "FILE*", "_IO_input", "_IO_output" }) do
    if type(registry[k]) == "table" then standardTables[registry[k]] = true end
end
-- Metatables of Lua's own libraries (the auxiliary library's buffer box frees whatever it gets).
local STANDARD_META = { ["FILE*"] = true, ["_UBOX*"] = true }
for name in pairs(STANDARD_META) do
    if type(registry[name]) == "table" then standardTables[registry[name]] = true end
end
local ownFunctions = setmetatable({}, { __mode = "k" }) -- the fuzz's own closures: never targets
ownFunctions[note] = true

--------------------------------------------------------------------------------------------
-- Classes: every registry metatable with a __name; the member table is the first upvalue of
-- its __index dispatcher (see Source/Classes/Scripting/Binding/README.md).

local classes, classByMeta, classByName = {}, {}, {}
local targets, targetOf = {}, {}
local byKind = { method = {}, global = {}, static = {}, meta = {} }
local objects, objectInfo = {}, setmetatable({}, { __mode = "k" })
local byClass = {}
local LIGHT = {} -- light userdata found in upvalues (holders of bound functions)
local lightSeen = {}
local nextObjectId = 0
local stats = { calls = 0, errors = 0, skipped = {}, denied = 0 }

local function collectLight(fn)
    for i = 1, 4 do
        local name, v = getupvalue(fn, i)
        if name == nil then break end
        if type(v) == "userdata" and not lightSeen[v] and dgetmetatable(v) == nil then
            lightSeen[v] = true
            LIGHT[#LIGHT + 1] = v
        end
    end
end

local function denyReason(name)
    return DENY[name]
end

local GUARD -- set below: clamps for functions that would block
local pickTarget
local wordTargets = {}
local COMMON_WORDS = { new = true, index = true, newindex = true, gc = true, registry = true, debug = true,
    get = true, set = true, to = true, eq = true, lt = true, le = true }

local function addTarget(fn, name, kind, class)
    if targetOf[fn] or ownFunctions[fn] or standardFunctions[fn] then return end
    local t = { fn = fn, name = name, kind = kind, class = class, ok = {}, calls = 0, good = 0 }
    t.deny = denyReason(name)
    t.guard = GUARD[name]
    t.isC = getinfo(fn, "S").what == "C"
    t.upvalues = 0
    while getupvalue(fn, t.upvalues + 1) ~= nil do t.upvalues = t.upvalues + 1 end
    collectLight(fn)
    targets[#targets + 1] = t
    targetOf[fn] = t
    table.insert(byKind[kind], t)
    -- Words of the name ("PackageClass:Close" -> package, close): callbacks re-enter relatives.
    t.words = {}
    for w in name:gsub("Class", " "):gmatch("%u?%l+") do
        w = w:lower()
        if not COMMON_WORDS[w] then
            t.words[#t.words + 1] = w
            local list = wordTargets[w]
            if not list then
                list = {}
                wordTargets[w] = list
            end
            list[#list + 1] = t
        end
    end
    if class then
        if kind == "method" then class.methods[#class.methods + 1] = t end
        if kind == "meta" then class.metas[#class.metas + 1] = t end
    end
end

-- Methods and functions more often than metamethods (there are many of those).
function pickTarget()
    local r = rand(100)
    local list = r <= 40 and byKind.method or r <= 80 and byKind.global or r <= 88 and byKind.static or byKind.meta
    if #list == 0 then list = targets end
    return pick(list)
end

local function sortedKeys(t)
    local keys = {}
    for k in next, t do
        if type(k) == "string" or math.type(k) == "integer" then keys[#keys + 1] = k end
    end
    sort(keys, function(a, b)
        if type(a) ~= type(b) then return type(a) == "number" end
        return a < b
    end)
    return keys
end

local function registerClass(meta, regkey)
    if classByMeta[meta] then return classByMeta[meta] end
    local name = rawget(meta, "__name")
    if type(name) ~= "string" or STANDARD_META[name] then return nil end
    local cls = { name = name, meta = meta, regkey = regkey, methods = {}, metas = {}, props = {}, objects = {} }
    local index = rawget(meta, "__index")
    if type(index) == "function" then
        local _, members = getupvalue(index, 1)
        local _, state = getupvalue(index, 2)
        if type(members) == "table" and type(state) == "userdata" then cls.members = members end
    end
    classes[#classes + 1] = cls
    classByMeta[meta] = cls
    classByName[name] = classByName[name] or cls
    byClass[cls] = {}
    if cls.members then
        for _, k in ipairs(sortedKeys(cls.members)) do
            local v = rawget(cls.members, k)
            if type(v) == "function" then
                addTarget(v, name .. ":" .. k, "method", cls)
            elseif type(v) == "userdata" then
                cls.props[#cls.props + 1] = k
                if not lightSeen[v] then
                    lightSeen[v] = true
                    LIGHT[#LIGHT + 1] = v
                end
            end
        end
    end
    for _, k in ipairs(sortedKeys(meta)) do
        local v = rawget(meta, k)
        if type(v) == "function" then addTarget(v, name .. "." .. k, "meta", cls) end
    end
    return cls
end

-- Metatables the engine made later (a type's first object) are in the registry; forged ones
-- (the forge move's) are not, and never count as classes.
local notClass = setmetatable({}, { __mode = "k" })
local function classOf(v)
    if type(v) ~= "userdata" then return nil end
    local mt = dgetmetatable(v)
    if type(mt) ~= "table" then return nil end
    local cls = classByMeta[mt]
    if cls or notClass[mt] then return cls end
    for k, r in next, registry do
        if rawequal(r, mt) then return registerClass(mt, math.type(k) == "integer" and k or nil) end
    end
    notClass[mt] = true
    return nil
end

local function scanTable(t, prefix, level, seen)
    if seen[t] or standardTables[t] then return end
    seen[t] = true
    for _, k in ipairs(sortedKeys(t)) do
        local v = rawget(t, k)
        local name = prefix .. "." .. tostring(k)
        if type(v) == "function" then
            addTarget(v, name, "static")
        elseif type(v) == "table" and level < 2 then
            scanTable(v, name, level + 1, seen)
        end
    end
end

local function discover()
    -- Class metatables first, so that methods carry their class.
    local metas = {}
    for k, v in next, registry do
        if type(v) == "table" and type(rawget(v, "__name")) == "string" and not STANDARD_META[rawget(v, "__name")] then
            metas[#metas + 1] = { key = k, meta = v }
        end
    end
    sort(metas, function(a, b)
        local na, nb = rawget(a.meta, "__name"), rawget(b.meta, "__name")
        if na ~= nb then return na < nb end
        return tostring(a.key) < tostring(b.key)
    end)
    for _, m in ipairs(metas) do registerClass(m.meta, math.type(m.key) == "integer" and m.key or nil) end
    local seen = {}
    for _, cls in ipairs(classes) do
        seen[cls.meta] = true
        if cls.members then seen[cls.members] = true end
    end
    -- The globals.
    for _, k in ipairs(sortedKeys(_G)) do
        if not STANDARD[k] then
            local v = rawget(_G, k)
            if type(v) == "function" then
                addTarget(v, k, "global")
            elseif type(v) == "table" then
                scanTable(v, k, 1, seen)
            end
        end
    end
    -- Class tables no global names any more (a constructor function took the name), and other
    -- tables the engine keeps in the registry.
    for _, k in ipairs(sortedKeys(registry)) do
        local v = registry[k]
        if type(v) == "table" and not seen[v] and not standardTables[v] and v ~= _G and
            not STANDARD_META[rawget(v, "__name")] then
            local name = "registry[" .. tostring(k) .. "]"
            for _, f in pairs(v) do
                local t = type(f) == "function" and targetOf[f]
                if t and t.class then
                    name = t.class.name
                    break
                end
            end
            local cfuncs = {}
            for _, fk in ipairs(sortedKeys(v)) do
                local f = rawget(v, fk)
                if type(f) == "function" and getinfo(f, "S").what == "C" then cfuncs[#cfuncs + 1] = fk end
            end
            seen[v] = true
            for _, fk in ipairs(cfuncs) do addTarget(rawget(v, fk), name .. "." .. tostring(fk), "static") end
        elseif type(v) == "function" and getinfo(v, "S").what == "C" then
            addTarget(v, "registry[" .. tostring(k) .. "]", "static")
        end
    end
end

--------------------------------------------------------------------------------------------
-- The sandbox's files: names inside it are all the file functions ever see.

local SOURCE = (getinfo(1, "S").source:match("^@(.*)/[^/]*$")) or "."

local function writeFile(path, bytes)
    local f = io.open(path, "wb")
    if f then
        f:write(bytes)
        f:close()
    end
end

local function copyFile(from, to)
    local f = io.open(from, "rb")
    if not f then return end
    local bytes = f:read("a")
    f:close()
    writeFile(to, bytes)
end

local function fixtures()
    writeFile(WORK .. "/fz.txt", "line one\nline two\r\n\nlast line without end")
    local bin = {}
    for i = 0, 4095 do bin[#bin + 1] = string.char((i * 7919 + 13) % 256) end
    writeFile(WORK .. "/fz.bin", concat(bin))
    writeFile(WORK .. "/fz.json", '{"a": [1, 2.5, true, null, "x"], "b": {"c": {}}, "d": []}')
    writeFile(WORK .. "/fz.lua", "return { 1, 2, 3 }")
    writeFile(WORK .. "/empty.txt", "")
    writeFile(WORK .. "/data.txt", "lower")
    writeFile(WORK .. "/Data.txt", "upper")
    writeFile(WORK .. "/.hidden", "empty.txt\n")
    writeFile(WORK .. "/sub.txt", "not a folder")
    for _, z in ipairs({ "plain", "stored", "comment", "escape" }) do
        copyFile(SOURCE .. "/../Fuzz/Corpus/FuzzPackage/" .. z .. ".zip", WORK .. "/" .. z .. ".zip")
    end
end

--------------------------------------------------------------------------------------------
-- Hostile values.

local HUGE = srep("x", 1 << 20)
local DEEPJSON = srep("[", 100000) .. srep("]", 100000)
-- The int extremes come as integers too: -2147483648 and its neighbours reach int parameters
-- as they are (geometry sums, text positions, counts from 1).
local NUMBERS = { 0, -1, 1, 2, 3, 4, 7, 16, 100, 255, 256, 65535, 65536, 2 ^ 31, -2 ^ 31, 2147483647, 1 << 31,
    -2147483647 - 1, -2147483647, 2147483646, 1048577, -1048577,
    1 << 32, 4294967301, 2 ^ 32, 2 ^ 53, 2 ^ 53 + 1, 2 ^ 63, -2 ^ 63, math.maxinteger, math.mininteger, -0.0, 0.5, -0.5,
    1.5, 2.5, 1e-9, 5e-324, 1e300, -1e300, 0 / 0, -(0 / 0), math.huge, -math.huge, 1e18, 1 << 62 }
local STRINGS = { "", "x", "fz.txt", "fz.bin", "fz.json", "fz.lua", "empty.txt", "data.txt", "DATA.TXT", "plain.zip",
    "stored.zip", "comment.zip", "escape.zip", "b.txt", "dir", "dir/sub/a.txt", "sub", "sub/", "sub/new.txt",
    "missing.txt", "new.txt", "new.zip", "new1.zip", "new2.zip", "newdir", "newdir/deeper", "loop", "dangling", ".hidden", "sub.txt",
    "ümlaut ✓.txt", "a\0b", "\0", "fz.txt\0.exe", "fz.txt/", "./fz.txt", "sub//new.txt", "*.txt", "*", "?",
    "%s%s%n%d", "\xff\xfe\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "[1,null,null,2]", '{"a":[1,2.5,{}]}',
    "[1]\0x]", "18446744073709551615", "return 1", "1e400", "-0", "0x10", "   ", "\n\r\t", "a\\b", HUGE, DEEPJSON,
    WORK .. "/fz.txt", WORK .. "/new.txt", WORK, WORK .. "/", "http://127.0.0.1:9/fz.txt", "https://127.0.0.1:9/",
    "png", "txt", "lua" }

-- Made once: remade for every use they would keep the collector busy.
local BIG = { __fuzz = "big" }
for i = 1, 10000 do BIG[i] = i end
local DEEP = { __fuzz = "deep" }
do
    local c = DEEP
    for _ = 1, 20000 do
        local n = {}
        c[1] = n
        c = n
    end
end

local released = {}
local recent, recentAt = {}, 0
-- Objects made by a call on others are wired back to them (a window onto its own stream, a
-- package's file added to the package): childrenOf[parent] and objectInfo[child].parents.
local childrenOf = setmetatable({}, { __mode = "k" })
local function addObject(v, parents)
    if type(v) ~= "userdata" or objectInfo[v] then return end
    local cls = classOf(v)
    if not cls then return end
    nextObjectId = nextObjectId + 1
    objectInfo[v] = { id = nextObjectId, class = cls, parents = parents }
    for _, p in ipairs(parents or {}) do
        local list = childrenOf[p]
        if not list then
            list = {}
            childrenOf[p] = list
        end
        if #list < 8 then list[#list + 1] = v else list[rand(8)] = v end
    end
    local list = byClass[cls]
    if #list < 6 then
        list[#list + 1] = v
    else
        list[rand(#list)] = v
    end
    recentAt = recentAt % 6 + 1
    recent[recentAt] = v
    if #objects < 96 then
        objects[#objects + 1] = v
    else
        objects[rand(#objects)] = v
    end
end

local function pickObject(cls)
    if cls and #byClass[cls] > 0 and chance(85) then return pick(byClass[cls]) end
    if #objects == 0 then return nil end
    -- Objects made just now, often by calls on each other.
    if #recent > 0 and chance(30) then return pick(recent) end
    return pick(objects)
end

-- An object made from o, o's grandchild, or one o was made from; nil when there is none.
local function relatedObject(o)
    if type(o) ~= "userdata" then return nil end
    local near = {}
    for _, c in ipairs(childrenOf[o] or {}) do
        near[#near + 1] = c
        for _, g in ipairs(childrenOf[c] or {}) do near[#near + 1] = g end
    end
    local info = objectInfo[o]
    for _, p in ipairs(info and info.parents or {}) do near[#near + 1] = p end
    if #near == 0 then return nil end
    return pick(near)
end

-- For the arguments after self: an object related to self, one of self's class, or anything.
local function otherArgument(self, anyValue)
    local r = rand(100)
    if r <= 18 then
        local v = relatedObject(self)
        if v ~= nil then return v end
    elseif r <= 30 then
        local c = classOf(self)
        if c and #byClass[c] > 0 then return pick(byClass[c]) end
    end
    return anyValue()
end

local function describe(v, room)
    local t = type(v)
    if t == "nil" or t == "boolean" then return tostring(v) end
    if t == "number" then
        if math.type(v) == "integer" then
            if v == math.mininteger then return "math.mininteger" end
            return sformat("%d", v)
        end
        if v ~= v then return "(0/0)" end
        if v == math.huge then return "math.huge" end
        if v == -math.huge then return "-math.huge" end
        if v == 0 and 1 / v < 0 then return "-0.0" end
        local s = sformat("%.17g", v)
        if not s:find("[%.eEn]") then s = s .. ".0" end
        return s
    end
    if t == "string" then
        if v == HUGE then return 'string.rep("x", 1 << 20)' end
        if v == DEEPJSON then return 'string.rep("[", 100000) .. string.rep("]", 100000)' end
        local s = v
        if #s > 48 then s = s:sub(1, 40) end
        s = sformat("%q", s):gsub("\\\n", "\\n"):gsub("\r", "\\r")
        if #v > 48 then s = s .. "--[[" .. #v .. " bytes]]" end
        return s
    end
    if t == "userdata" then
        local info = objectInfo[v]
        if info then
            return "<" .. info.class.name .. "#" .. info.id .. (released[v] and " released" or "") .. ">"
        end
        if rawequal(v, io.stdout) then return "io.stdout" end
        local cls = classOf(v)
        if cls then return "<" .. cls.name .. ">" end
        return "<" .. (io.type(v) or "light userdata") .. ">"
    end
    if t == "table" then
        local tag = rawget(v, "__fuzz")
        return "<table" .. (tag and (":" .. tostring(tag)) or "") .. ">"
    end
    if t == "function" then
        local tag = ownFunctions[v]
        return type(tag) == "string" and ("<" .. tag .. ">") or "<function>"
    end
    if t == "thread" then return "<thread:" .. costatus(v) .. ">" end
    return "<" .. t .. ">"
end

local function describeCall(name, args, n)
    local parts = {}
    for i = 1, n do parts[i] = describe(args[i]) end
    return name .. "(" .. concat(parts, ", ") .. ")"
end

-- The context of the current call: outermost first.
local stack = {}
local step = 0
local ended = false
local current = nil -- the arguments of the innermost call running

local function contextText()
    return concat(stack, " > ")
end

local function label(k) return type(k.item) == "number" and ("item " .. k.item) or k.item end
local function knownCrash(move, name, args)
    if not SKIP_KNOWN then return nil end
    local context = contextText()
    for _, k in ipairs(KNOWN) do
        if label(k) ~= UNSKIP and (k.move == nil or k.move == move) and (k.target == nil or (name and name:find(k.target))) and
            (k.context == nil or context:find(k.context)) and (k.when == nil or (args and k.when(args))) then
            return k
        end
    end
    return nil
end

local function skipped(k)
    stats.skipped[label(k)] = (stats.skipped[label(k)] or 0) + 1
end

local MAXDEPTH = 3
-- Nested calls from which recursing callbacks go on only with --no-skip (see KNOWN, "deep").
local DEEP_CALLS = 25
-- Functions that returned without an error lately: what re-entering callbacks call.
local lately, latelyAt = {}, 0
-- An engine function passed where a callback is asked for may consume an EVENT_ERROR, which
-- ends the process by design; RuntimeError waits until no such listener can exist.
local foreignCallbacks = false
-- Recursing callbacks find their call through this table.
local recurseTargets = setmetatable({}, { __mode = "k" })
local anyValue, makeCallback, invoke, callRandom, argsFor, makeArgs, destroy

-- An engine object with an "id" property holding EVENT_ERROR (read only through its own
-- class's metatable: a forged one could run this very callback again).
local function isErrorEvent(e)
    if type(e) ~= "userdata" then return false end
    local cls = classOf(e)
    -- A userdata whose class cannot be told (its class table replaced in the registry, a forged
    -- metatable) may be the error event: it is never consumed either.
    if not cls or dgetmetatable(e) ~= cls.meta then return true end
    local hasId = false
    for _, p in ipairs(cls.props) do
        if p == "id" then hasId = true end
    end
    if not hasId then return false end
    local ok, id = pcall(function() return e.id end)
    return not ok or id == EVENT_ERROR
end

-- Finalisers: tables whose __gc does something hostile when the collector runs it, which is
-- inside whatever allocating call happens to run then.
local finaliserKinds = { "call", "gc-current", "gc-random", "resurrect", "error" }
local stash = {}
local function makeFinaliser(kind, victims)
    kind = kind or pick(finaliserKinds)
    local t = { __fuzz = "finaliser:" .. kind, victims = victims }
    return setmetatable(t, {
        __gc = function(self)
            local where = ended and "at state close: finaliser " or "finaliser "
            if kind == "call" then
                if #stack < MAXDEPTH then
                    stack[#stack + 1] = where .. kind
                    pcall(callRandom)
                    stack[#stack] = nil
                end
            elseif kind == "gc-current" then
                local args = self.victims or current
                if args then
                    for i = 1, #args do destroy(args[i], where .. kind) end
                end
            elseif kind == "gc-random" then
                destroy(pickObject(), where .. kind)
            elseif kind == "resurrect" then
                stash[#stash + 1] = self
                if #stash > 16 then table.remove(stash, 1) end
            elseif kind == "error" then
                error("fuzz finaliser error")
            end
        end,
    })
end

-- The arguments of the calls in progress (a call's self among them).
local running = {}
local function isRunning(v)
    for i = 1, #running do
        local args = running[i]
        for j = 1, args.n or #args do
            if rawequal(args[j], v) then return true end
        end
    end
    return false
end

-- Calls the object's __gc as a script can (getmetatable or debug.getmetatable).
function destroy(v, why)
    if type(v) ~= "userdata" then return end
    local k = knownCrash(isRunning(v) and "gc-running" or "gc", why)
    if k then return skipped(k) end
    local mt
    if chance(50) then mt = getmetatable(v) else mt = dgetmetatable(v) end
    if type(mt) ~= "table" then mt = dgetmetatable(v) end
    if type(mt) ~= "table" then return end
    local gc = rawget(mt, "__gc")
    if type(gc) ~= "function" then return end
    note(sformat("step %d: %s%s%s.__gc(%s)", step, contextText(), #stack > 0 and " > " or "", why or "",
        describe(v)))
    pcall(gc, v)
    released[v] = true
end

local function hostileTable()
    local r = rand(14)
    if r == 1 then return {} end
    if r == 2 then return { 1, 2, 3 } end
    if r == 3 then return { x = 1, y = 2, z = 3, w = 4 } end
    if r == 4 then
        local t = { __fuzz = "cycle" }
        t[1], t.self, t.a = t, t, { t }
        return t
    end
    if r == 5 then return BIG end
    if r == 6 then return DEEP end
    if r == 7 then
        local function boom() error("fuzz metamethod error") end
        return setmetatable({ __fuzz = "raising" }, { __index = boom, __newindex = boom, __len = boom, __eq = boom,
            __lt = boom, __le = boom, __tostring = boom, __pairs = boom, __call = boom, __concat = boom,
            __name = "fuzz" })
    end
    if r == 8 then
        local cb = makeCallback()
        return setmetatable({ __fuzz = "reentrant" }, { __index = cb, __newindex = cb, __len = cb, __tostring = cb,
            __call = cb, __pairs = cb, __eq = cb })
    end
    if r == 9 then return { __fuzz = "objects", pickObject(), pickObject(), anyValue(1) } end
    if r == 10 then
        return { [1] = 1, [3] = 3, [1000000] = 5, a = "b", [1.5] = 2, [true] = 1, [-1] = 0, [0] = 0,
            [math.maxinteger] = 1 }
    end
    if r == 11 then return { "fz.txt", "sub", "x" } end
    if r == 12 then return makeFinaliser() end
    if r == 13 then return { { {}, {} }, {}, { a = {} }, n = 0 / 0, i = math.huge } end
    return { anyValue(1), anyValue(1), anyValue(1), key = anyValue(1) }
end

local function hostileThread()
    local r = rand(4)
    if r == 1 then
        local co = cocreate(function(...) coyield(...) return ... end)
        coresume(co, 1)
        return co
    end
    if r == 2 then
        local co = cocreate(function() end)
        coresume(co)
        return co
    end
    if r == 3 then return cocreate(function() error("fuzz thread") end) end
    return (coroutine.running())
end

-- The function whose arguments are being made (callbacks made for it re-enter its relatives).
local building = nil

-- A function whose name shares a word with t's (ListenEvent: EmitEvent; Package:Close: Reload).
local function relatedTarget(t)
    if t and #t.words > 0 then
        local list = wordTargets[pick(t.words)]
        if list and #list > 0 then return pick(list) end
    end
    return pickTarget()
end

-- What a re-entering callback calls: a relative of the function it was made for, a function
-- that worked lately, or any.
local function reentryTarget(owner)
    local r = rand(100)
    if r <= 45 and owner then return relatedTarget(owner) end
    if r <= 75 and #lately > 0 then return pick(lately) end
    return pickTarget()
end

-- An engine function as a callback (never a denied or clamped one).
local function engineFunction()
    for _ = 1, 8 do
        local t = reentryTarget(building)
        if not t.deny and not t.guard then
            foreignCallbacks = true
            return t.fn
        end
    end
    return makeCallback()
end

function anyValue(level)
    local r = rand(100)
    if r <= 24 then return pickObject() end
    if r <= 40 then return pick(NUMBERS) end
    if r <= 44 then return rand(34) - 2 end
    if r <= 62 then return pick(STRINGS) end
    if r <= 70 and (level or 0) < 2 then return hostileTable() end
    if r <= 76 then return makeCallback() end
    if r <= 78 then return engineFunction() end
    if r <= 82 then return nil end
    if r <= 86 then return chance(50) end
    if r <= 89 then return hostileThread() end
    if r <= 92 and #LIGHT > 0 then return pick(LIGHT) end
    if r <= 94 then return io.stdout end
    if r <= 97 then
        local v = next(released) and pickObject()
        return v
    end
    return {}
end

-- A value of the type an argument error asked for ("number", "string", a class name ...).
local INTEGERS = {}
for _, v in ipairs(NUMBERS) do
    if math.type(v) == "integer" then INTEGERS[#INTEGERS + 1] = v end
end
local function valueOfType(want)
    want = want:gsub(" or nil$", "")
    if want == "number" then return chance(60) and pick(NUMBERS) or rand(34) - 2 end
    if want == "integer" then return chance(60) and pick(INTEGERS) or rand(34) - 2 end
    if want == "string" then return pick(STRINGS) end
    if want == "boolean" then return chance(50) end
    if want == "function" then return chance(75) and makeCallback() or engineFunction() end
    if want == "table" then return hostileTable() end
    if want == "thread" then return hostileThread() end
    local cls = classByName[want]
    if cls and #byClass[cls] > 0 and chance(70) then return pick(byClass[cls]) end
    -- Object parameters take nil too; a base class's objects are found by trying.
    if chance(25) then return nil end
    return pickObject()
end

-- Callbacks: what a hostile script passes where a function is asked for.
local callbackKinds = { "return", "return", "reenter", "reenter", "reenter-args", "error", "error-object", "gc-args",
    "gc-current", "yield", "collect", "recurse", "recurse-any" }
local nextCallback = 0
function makeCallback(kind)
    kind = kind or pick(callbackKinds)
    nextCallback = nextCallback + 1
    local name = "callback:" .. kind
    local f
    local recursing, chosen = 0, nil
    local owner = building
    f = function(...)
        local first = ...
        -- A consumed EVENT_ERROR ends the process by design: never consume it.
        local errorEvent = isErrorEvent(first)
        if kind == "reenter" and #stack < MAXDEPTH then
            callRandom(nil, owner)
        elseif kind == "reenter-args" and #stack < MAXDEPTH then
            callRandom(pack(...), owner)
        elseif kind == "recurse" then
            -- Unbounded re-entry of the call that ran this callback: Lua's own limits must stop it.
            local r = recurseTargets[f]
            if r and recursing < 1000 then
                local k = knownCrash("recurse", r.t.name) or (#stack >= DEEP_CALLS and knownCrash("deep", r.t.name))
                if k then
                    skipped(k)
                else
                    recursing = recursing + 1
                    invoke(r.t, r.args, r.args.n, true)
                    recursing = recursing - 1
                end
            end
        elseif kind == "recurse-any" then
            -- Unbounded re-entry of one function (chosen once) with the callback's own arguments.
            if recursing < 1000 then
                chosen = chosen or reentryTarget(owner)
                local k = knownCrash("recurse", chosen.name) or (#stack >= DEEP_CALLS and knownCrash("deep", chosen.name))
                if k then
                    skipped(k)
                else
                    recursing = recursing + 1
                    invoke(chosen, pack(...), nil, true)
                    recursing = recursing - 1
                end
            end
        elseif kind == "error" then
            error("fuzz callback error")
        elseif kind == "error-object" then
            error(setmetatable({}, { __tostring = function() error("fuzz error in __tostring") end }))
        elseif kind == "gc-args" then
            for i = 1, select("#", ...) do destroy((select(i, ...)), "callback gc-args") end
        elseif kind == "gc-current" then
            if current then for i = 1, #current do destroy(current[i], "callback gc-current") end end
        elseif kind == "yield" then
            if coyieldable() then coyield(...) end
        elseif kind == "collect" then
            collectgarbage(chance(50) and "collect" or "step")
        end
        if errorEvent then return true end
        local n = rand(4) - 1
        if n == 0 then return end
        if n == 1 then return anyValue(1) end
        return anyValue(1), anyValue(1), false
    end
    ownFunctions[f] = name
    return f
end

--------------------------------------------------------------------------------------------
-- Clamps for functions that would block or run for ever in a test (applied instead of a skip).

local EmitEvent = rawget(_G, "EmitEvent")
local eventWaits = function()
    if PeekEvent == nil then return false end
    local ok, waits = pcall(PeekEvent)
    if ok and not waits and EmitEvent then pcall(EmitEvent, 0) end
    ok, waits = pcall(PeekEvent)
    return ok and waits == true
end
local listeners = 0
GUARD = {
    -- Never more than a few milliseconds.
    Sleep = function(args)
        for i = 1, args.n do
            if type(args[i]) == "number" and args[i] == args[i] then args[i] = math.max(-5, math.min(5, args[i])) end
        end
    end,
    -- Only when an event waits (with none it waits for ever): one is emitted first.
    WaitEvent = function() return eventWaits() end,
    -- A consumed EVENT_ERROR ends the process by design: not once an engine function may listen.
    RuntimeError = function() return not foreignCallbacks end,
    -- Listeners stay registered for good and every event runs them all: a few per batch. Only
    -- the fuzzer's own callbacks listen, since they never consume an EVENT_ERROR; an engine or
    -- standard function that answers false would.
    ListenEvent = function(args)
        if listeners >= 12 then return false end
        for i = 1, args.n do
            local v = args[i]
            if type(v) == "function" and not (type(ownFunctions[v]) == "string" and ownFunctions[v]:find("^callback:")) then
                return false
            end
        end
        return true
    end,
}
-- Run after a call of the name returned without an error.
local AFTER = {
    ListenEvent = function() listeners = listeners + 1 end,
}

--------------------------------------------------------------------------------------------
-- Calls.

local function remember(t, args)
    local copy = { n = args.n }
    for i = 1, args.n do copy[i] = args[i] end
    if #t.ok < 4 then
        t.ok[#t.ok + 1] = copy
    else
        t.ok[rand(4)] = copy
    end
end

local function collect(v, parents, level)
    if type(v) == "userdata" then
        addObject(v, parents)
    elseif type(v) == "table" and (level or 0) < 1 and not getmetatable(v) then
        local n = 0
        for _, x in next, v do
            n = n + 1
            if n > 32 then break end
            collect(x, parents, 1)
        end
    end
end

local function objectArguments(args)
    local list = {}
    for i = 1, args.n do
        if type(args[i]) == "userdata" and objectInfo[args[i]] and #list < 4 then list[#list + 1] = args[i] end
    end
    return list
end

-- Runs one call of t in protected mode; true when it returned without an error.
function invoke(t, args, n, nested)
    n = n or args.n or #args
    args.n = n
    if t.deny then
        stats.denied = stats.denied + 1
        return false
    end
    if t.guard and t.guard(args) == false then return false end
    local k = knownCrash("call", t.name, args)
    if k then
        skipped(k)
        return false
    end
    -- A recursing callback re-enters the first call it is given to.
    for i = 1, n do
        local v = args[i]
        if ownFunctions[v] == "callback:recurse" and not recurseTargets[v] then
            recurseTargets[v] = { t = t, args = args }
        end
    end
    local text = describeCall(t.name, args, n)
    stack[#stack + 1] = text
    note(sformat("step %d: %s", step, contextText()))
    if TRACE then stderr:write(sformat("step %d: %s\n", step, contextText())) end
    local outer = current
    current = args
    running[#running + 1] = args
    stats.calls = stats.calls + 1
    t.calls = t.calls + 1
    local r = pack(pcall(t.fn, unpack(args, 1, n)))
    running[#running] = nil
    current = outer
    stack[#stack] = nil
    if r[1] then
        if AFTER[t.name] then AFTER[t.name](args) end
        t.good = t.good + 1
        latelyAt = latelyAt % 16 + 1
        lately[latelyAt] = t
        if not nested then remember(t, args) end
        local parents = objectArguments(args)
        for i = 2, r.n do collect(r[i], parents) end
        if TRACE then
            local out = {}
            for i = 2, math.min(r.n, 4) do out[#out + 1] = describe(r[i]) end
            stderr:write(sformat("  %s-> ok %s\n", srep("  ", #stack), concat(out, ", ")))
        end
        return true
    end
    if TRACE then stderr:write(sformat("  %s-> error: %s\n", srep("  ", #stack), describe(r[2]))) end
    stats.errors = stats.errors + 1
    -- "bad argument #2 to 'f' (BufferClass expected, got string)": the next calls know.
    local msg = r[2]
    if type(msg) == "string" then
        local pos, want = msg:match("^bad argument #(%d+) to '[^']*' %(([^)]-) expected")
        if pos then
            t.want = t.want or {}
            t.want[tonumber(pos)] = want
        end
    end
    return false
end

-- Arguments for t: a mutation of a call that worked, or fresh hostile values.
function argsFor(t)
    local outer = building
    building = t
    local args = makeArgs(t)
    building = outer
    return args
end

function makeArgs(t)
    local args
    if #t.ok > 0 and chance(65) then
        local base = pick(t.ok)
        args = { n = base.n }
        for i = 1, base.n do args[i] = base[i] end
        local r = rand(100)
        local self = (t.kind == "method" or t.kind == "meta") and args.n > 1
        if r <= 70 and args.n > 0 then
            -- self stays, mostly.
            local i = (self and chance(90)) and (rand(args.n - 1) + 1) or rand(args.n)
            local want = t.want and t.want[i]
            if want and chance(50) then
                args[i] = valueOfType(want)
            elseif i > 1 and self then
                args[i] = otherArgument(args[1], anyValue)
            else
                args[i] = anyValue()
            end
        elseif r <= 85 then
            args.n = args.n + 1
            args[args.n] = anyValue()
        elseif r <= 92 and args.n > 0 then
            args[args.n] = nil
            args.n = args.n - 1
        end
        if t.kind == "method" and chance(8) then args[1] = pickObject() end
    else
        local n = pick({ 0, 1, 1, 2, 2, 2, 3, 3, 4, 5, 7 })
        args = { n = n }
        local start = 1
        if t.kind == "method" or t.kind == "meta" then
            local r = rand(100)
            args[1] = r <= 78 and pickObject(t.class) or r <= 93 and pickObject() or anyValue()
            start = 2
            if n < 1 then args.n = 1 end
        end
        local want = t.want
        if want then
            -- Long enough for the arguments the errors asked for, mostly.
            for i in pairs(want) do
                if i > args.n and chance(70) then args.n = i end
            end
        end
        for i = start, args.n do
            if want and want[i] and chance(80) then
                args[i] = valueOfType(want[i])
            elseif start == 2 then
                args[i] = otherArgument(args[1], anyValue)
            else
                args[i] = anyValue()
            end
        end
    end
    return args
end

callRandom = function(given, owner)
    local t = owner and reentryTarget(owner) or pickTarget()
    local args
    if given and chance(60) then
        args = { n = given.n }
        for i = 1, given.n do args[i] = given[i] end
        if t.kind == "method" and chance(60) then
            table.insert(args, 1, pickObject(t.class))
            args.n = args.n + 1
        end
    else
        args = argsFor(t)
    end
    return invoke(t, args, args.n, true)
end

--------------------------------------------------------------------------------------------
-- Moves: one per step.

local moves = {}

-- A function and its arguments for the move, or nothing when a known crash rules it out.
local function chooseCall(move)
    local t = pickTarget()
    local args = argsFor(t)
    local k = knownCrash(move, t.name)
    if k then return skipped(k) end
    return t, args
end

function moves.call()
    local t = pickTarget()
    return invoke(t, argsFor(t))
end

-- A call from a coroutine, resumed again when its callbacks yield.
local function fromCoroutine(t, args)
    stack[#stack + 1] = "coroutine"
    local co = cocreate(function() return invoke(t, args) end)
    local ok = coresume(co)
    local rounds = 0
    while ok and costatus(co) == "suspended" and rounds < 3 and chance(70) do
        ok = coresume(co, anyValue(1))
        rounds = rounds + 1
    end
    local status = costatus(co)
    if status == "suspended" then coclose(co) end
    if status == "normal" or status == "running" then
        -- Only a Lua error raised on another thread's state leaves a coroutine so.
        error(sformat("step %d: the coroutine is left %s after %s: an engine call raised a Lua error on the wrong thread (the state is corrupt)",
            step, status, contextText()), 0)
    end
    stack[#stack] = nil
end

function moves.coroutine()
    local t, args = chooseCall("coroutine")
    if t then fromCoroutine(t, args) end
end

-- Reads or writes a bound property of an object (of its own class, mostly).
function moves.property()
    local cls = pickWhere(classes, function(c) return #c.props > 0 end)
    if not cls then return end
    local o = chance(85) and pickObject(cls) or anyValue()
    local key = chance(90) and pick(cls.props) or pick({ "fz_field", "", 1, 0 / 0 })
    local write = chance(45)
    local value
    if write then
        -- Mostly a value like the one there now (another object for an object, and so on).
        local ok, cur = pcall(function() return o[key] end)
        local kind = ok and type(cur)
        if kind == "userdata" and chance(70) then
            local c = classOf(cur)
            value = chance(35) and relatedObject(o) or
                (c and #byClass[c] > 0 and chance(60) and pick(byClass[c]) or pickObject())
        elseif kind == "number" and chance(70) then
            value = chance(50) and pick(NUMBERS) or rand(34) - 2
        elseif kind == "string" and chance(70) then
            value = pick(STRINGS)
        else
            value = anyValue()
        end
    end
    local name = cls.name .. (write and ".set " or ".get ") .. tostring(key)
    local k = knownCrash("property", name)
    if k then return skipped(k) end
    local text = sformat("%s%s%s", describe(o), "[" .. describe(key) .. "]", write and (" = " .. describe(value)) or "")
    stack[#stack + 1] = text
    note(sformat("step %d: %s", step, contextText()))
    if TRACE then stderr:write(sformat("step %d: %s\n", step, contextText())) end
    current = { o, value, n = 2 }
    running[#running + 1] = current
    local ok, r = pcall(function()
        if write then
            o[key] = value
        else
            return o[key]
        end
    end)
    running[#running] = nil
    current = nil
    stack[#stack] = nil
    if ok then collect(r, type(o) == "userdata" and { o } or nil) end
end

-- Releases an object by calling its __gc, as a script can; it stays in the pool.
function moves.gc()
    destroy(pickObject(), "")
end

-- Leaves finalisers for the collector to run inside later calls.
function moves.finaliser()
    for _ = 1, rand(4) do makeFinaliser() end
end

-- The call's own arguments (its self first) are released by finalisers during the call.
function moves.selfgc()
    local t, args = chooseCall("selfgc")
    if not t then return end
    for _ = 1, 3 do makeFinaliser("gc-current", args) end
    collectgarbage("step", 0)
    return invoke(t, args)
end

local OPS = {
    { "+", function(a, b) return a + b end }, { "-", function(a, b) return a - b end },
    { "*", function(a, b) return a * b end }, { "/", function(a, b) return a / b end },
    { "%", function(a, b) return a % b end }, { "^", function(a, b) return a ^ b end },
    { "//", function(a, b) return a // b end }, { "&", function(a, b) return a & b end },
    { "|", function(a, b) return a | b end }, { "<<", function(a, b) return a << b end },
    { "..", function(a, b) return a .. b end }, { "==", function(a, b) return a == b end },
    { "<", function(a, b) return a < b end }, { "<=", function(a, b) return a <= b end },
    { "unm", function(a) return -a end }, { "bnot", function(a) return ~a end },
    { "len", function(a) return #a end }, { "tostring", function(a) return tostring(a) end },
    { "call", function(a, b) return a(b) end }, { "index", function(a, b) return a[b] end },
    { "newindex", function(a, b, c) a[b] = c end },
    { "pairs", function(a)
        local n = 0
        for _, v in pairs(a) do
            n = n + 1
            if n > 8 then break end
        end
    end },
    { "ipairs", function(a) for i, v in ipairs(a) do if i > 8 then break end end end },
    { "close", function(a) local c <close> = a end },
}

-- Operators and metamethods through the language itself.
function moves.operator()
    local op = pick(OPS)
    local a = chance(80) and pickObject() or anyValue()
    local b = chance(50) and pickObject() or anyValue()
    local c = anyValue()
    if chance(30) then a, b = b, a end
    local function kind(v)
        local c = classOf(v)
        return c and c.name or type(v)
    end
    local name = "operator " .. op[1] .. " " .. kind(a) .. " " .. kind(b)
    local k = knownCrash("operator", name)
    if k then return skipped(k) end
    stack[#stack + 1] = sformat("%s(%s, %s, %s)", name, describe(a), describe(b), describe(c))
    note(sformat("step %d: %s", step, contextText()))
    if TRACE then stderr:write(sformat("step %d: %s\n", step, contextText())) end
    current = { a, b, c, n = 3 }
    running[#running + 1] = current
    local ok, r = pcall(op[2], a, b, c)
    running[#running] = nil
    current = nil
    stack[#stack] = nil
    if ok then collect(r) end
end

-- An object wearing another class's metatable (or a plain one) for one call.
function moves.forge()
    local o = pickObject()
    if not o then return end
    local old = dgetmetatable(o)
    local r = rand(4)
    local forged
    if r == 1 then
        forged = pick(classes).meta
    elseif r == 2 then
        forged = { __index = makeCallback(), __name = "forged" }
    elseif r == 3 then
        forged = { __gc = rawget(old, "__gc"), __name = (pick(classes).name) }
    else
        forged = setmetatable({}, { __index = function() error("forged") end })
    end
    local k = knownCrash("forge", nil)
    if k then return skipped(k) end
    stack[#stack + 1] = "forged metatable on " .. describe(o)
    dsetmetatable(o, forged)
    local t = pickTarget()
    local args = argsFor(t)
    args[rand(math.max(1, args.n))] = o
    args.n = math.max(1, args.n)
    invoke(t, args, args.n, true)
    if chance(50) then pcall(function() return o.id, tostring(o), o == o end) end
    dsetmetatable(o, old)
    stack[#stack] = nil
end

-- A bound function whose upvalue (its holder) is gone or belongs to another function.
function moves.upvalue()
    local function bound(c) return c.isC and c.upvalues > 0 end
    local t = pickWhere(targets, bound)
    if not t then return end
    local i = rand(t.upvalues)
    local k = knownCrash("upvalue", t.name)
    if k then return skipped(k) end
    local _, old = getupvalue(t.fn, i)
    local r = rand(6)
    local new
    if r <= 3 and #LIGHT > 0 then
        new = pick(LIGHT)
    elseif r == 4 then
        new = nil
    elseif r == 5 then
        new = pick({ 0, "x", true, {} })
    else
        local other = pickWhere(targets, bound)
        new = select(2, getupvalue(other.fn, 1))
    end
    stack[#stack + 1] = sformat("upvalue %d of %s set to %s", i, t.name, describe(new))
    setupvalue(t.fn, i, new)
    invoke(t, argsFor(t), nil, true)
    setupvalue(t.fn, i, old)
    stack[#stack] = nil
end

-- Entries of a class's member table replaced through the debug library for one access.
function moves.members()
    local cls = pickWhere(classes, function(c) return c.members ~= nil end)
    if not cls then return end
    local keys = sortedKeys(cls.members)
    local key = #keys > 0 and chance(80) and pick(keys) or "fz_bogus"
    local k = knownCrash("members", cls.name .. ":" .. key)
    if k then return skipped(k) end
    local old = rawget(cls.members, key)
    local new = pick({ #LIGHT > 0 and pick(LIGHT) or 0, 1, "s", {}, true, makeCallback() })
    local o = pickObject(cls)
    stack[#stack + 1] = sformat("%s member %s set to %s, used on %s", cls.name, key, describe(new), describe(o))
    note(sformat("step %d: %s", step, contextText()))
    rawset(cls.members, key, new)
    pcall(function() return o[key] end)
    pcall(function() o[key] = anyValue(1) end)
    pcall(function() return o[key](o) end)
    rawset(cls.members, key, old)
    stack[#stack] = nil
end

-- A registry slot of a class's metatable holding something else while objects are made.
function moves.registry()
    local cls = pickWhere(classes, function(c) return c.regkey and rawequal(registry[c.regkey], c.meta) end)
    if not cls then return end
    local k = knownCrash("registry", cls.name)
    if k then return skipped(k) end
    local new = pick({ 0, "x", true, {}, pick(classes).meta })
    stack[#stack + 1] = sformat("registry[%d] (%s's metatable) set to %s", cls.regkey, cls.name, describe(new))
    registry[cls.regkey] = new
    for _ = 1, 2 do
        local t = pickTarget()
        invoke(t, argsFor(t), nil, true)
    end
    registry[cls.regkey] = cls.meta
    stack[#stack] = nil
end

-- _G with a metatable that raises, re-enters or makes things up for names it lacks, for one
-- call (from a coroutine, at times): engine code that reads globals meets it.
function moves.environment()
    local inCoroutine = chance(40)
    local t, args = chooseCall(inCoroutine and "environment-coroutine" or "environment")
    if not t then return end
    local r = rand(3)
    local meta
    if r == 1 then
        local function boom() error("fuzz: no such global") end
        meta = { __index = boom, __newindex = boom }
    elseif r == 2 then
        local cb = makeCallback()
        meta = { __index = cb, __newindex = cb }
    else
        meta = { __index = function() return anyValue(1) end }
    end
    local old = dgetmetatable(_G)
    stack[#stack + 1] = "environment " .. ({ "raising", "re-entering", "inventing" })[r]
    dsetmetatable(_G, meta)
    if inCoroutine then
        fromCoroutine(t, args)
    else
        invoke(t, args, nil, true)
    end
    dsetmetatable(_G, old)
    stack[#stack] = nil
end

function moves.collect()
    note(sformat("step %d: collectgarbage", step))
    collectgarbage(chance(30) and "collect" or "step")
end

local MOVES = {
    { "call", 56 }, { "coroutine", 8 }, { "property", 10 }, { "gc", 4 }, { "finaliser", 4 }, { "selfgc", 3 },
    { "operator", 6 }, { "forge", 2 }, { "upvalue", 3 }, { "members", 2 }, { "registry", 1 }, { "collect", 1 },
    { "environment", 2 },
}
local moveTotal = 0
for _, m in ipairs(MOVES) do moveTotal = moveTotal + m[2] end
local function pickMove()
    local r = rand(moveTotal)
    for _, m in ipairs(MOVES) do
        r = r - m[2]
        if r <= 0 then return m[1] end
    end
end

--------------------------------------------------------------------------------------------
-- The batch.

-- Traced, Lua's warnings show too (errors in finalisers are warnings).
if TRACE then warn("@on") end
fixtures()
discover()
do
    local modes = { { "incremental", 200, 100 }, { "incremental", 100, 200 }, { "generational", 10, 50 } }
    local m = modes[BATCH % #modes + 1]
    collectgarbage(m[1], m[2], m[3])
end

-- Warm-up: every global and class function once with a few plain argument lists, every method
-- on an object of its class; what they return fills the pool of objects.
step = 0
local plain = { {}, { 16 }, { "fz.txt" }, { 16, 16 }, { "new.zip" }, { 1, "fz.txt" }, { "fz.zip" },
    { "http://127.0.0.1:9/fz.txt", "download.txt" } }
for i, t in ipairs(targets) do
    if t.kind == "global" or t.kind == "static" then
        plain[7][1] = "warm" .. i .. ".zip"
        for _, a in ipairs(plain) do
            local args = { n = #a }
            for i = 1, #a do args[i] = a[i] end
            invoke(t, args)
        end
    end
end
for _, t in ipairs(targets) do
    if t.kind == "method" then
        local o = pickObject(t.class)
        if o then
            invoke(t, { o, n = 1 })
            invoke(t, { pickObject(t.class), 1, n = 2 })
        end
    end
end
-- Then with one object of each class (after self for methods): overloads say nothing about
-- what they want, and a call that worked is what later calls build on.
local samples = {}
for _, c in ipairs(classes) do
    if #byClass[c] > 0 then samples[#samples + 1] = byClass[c][1] end
end
for _, t in ipairs(targets) do
    if t.kind == "global" or t.kind == "static" then
        for _, o in ipairs(samples) do invoke(t, { o, n = 1 }) end
        invoke(t, { makeCallback(), n = 1 })
    elseif t.kind == "method" then
        local self = pickObject(t.class)
        if self and classOf(self) == t.class then
            for _, o in ipairs(samples) do invoke(t, { self, o, n = 2 }) end
            invoke(t, { self, makeCallback(), n = 2 })
        end
    end
end

for s = 1, CALLS do
    step = s
    stack = {}
    current = nil
    if s % 250 == 0 then
        fixtures()
        if ChangeDir then pcall(ChangeDir, WORK) end
    end
    local m = pickMove()
    local k = knownCrash(m, nil)
    if k and k.target == nil and k.context == nil and k.when == nil then
        skipped(k)
    else
        moves[m]()
    end
end

step = CALLS + 1
stack = {}
note("collecting after the last call")
collectgarbage()
collectgarbage()
ended = true

local called, worked = 0, 0
for _, t in ipairs(targets) do
    if t.calls > 0 then called = called + 1 end
    if t.good > 0 then worked = worked + 1 end
end
local skips = {}
for label, n in pairs(stats.skipped) do skips[#skips + 1] = sformat("%s: %d", label, n) end
sort(skips)
stderr:write(sformat("ScriptFuzz seed %d batch %d: %d steps, %d calls (%d raised errors) of %d functions in %d classes; %d called, %d without error; known crashes skipped: %s\n",
    SEED, BATCH, CALLS, stats.calls, stats.errors, #targets, #classes, called, worked,
    #skips > 0 and concat(skips, ", ") or "none"))
if TRACE then
    local none = {}
    for _, c in ipairs(classes) do
        if #byClass[c] == 0 then none[#none + 1] = c.name end
    end
    stderr:write("classes without objects: ", concat(none, ", "), "\n")
    local never = {}
    for _, t in ipairs(targets) do
        if t.good == 0 then never[#never + 1] = t.name end
    end
    stderr:write("functions that never returned: ", concat(never, ", "), "\n")
end
note("after the batch")
