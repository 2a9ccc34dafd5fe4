-- A short tour of what the engine does so far. Run it with Scripts/run.

-- Engine text operations count positions from 0 and work on 16-bit codes.
local title = "Korvelund engine"
print("Find('" .. title .. "', 'engine') = " .. Find(title, "engine"))
print("Upper(Left(title, 9)) = " .. Upper(Left(title, 9)))
print("Len('n\u{e9}') = " .. Len("n\u{e9}") .. ", Len('\u{1F600}') = " .. Len("\u{1F600}"))
local words = Split("assets  worlds\tscripts", "")
for i, word in ipairs(words) do print("  word " .. i .. ": " .. word) end
print("Hex(48879) = " .. Hex(48879) .. ", Dec('0xbeef') = " .. Dec("0xbeef"))
print("Match('scene.map', '*.map') = " .. tostring(Match("scene.map", "*.map")))

-- Engine objects (made by the engine's factories as later subsystems land) carry script fields
-- and hooks; HOOK_UPDATE and HOOK_RENDER name the hook lists.
print("HOOK_UPDATE = " .. HOOK_UPDATE .. ", HOOK_RENDER = " .. HOOK_RENDER)

-- Math values: constructors repeat the last number, arithmetic takes the value on the left.
local v = Vec3(1, 2, 3) + Vec3(1)
Print(v)                                            -- 2, 3, 4
print("v.zx = " .. v.zx.x .. ", " .. v.zx.y .. ", length " .. string.format("%.3f", v:Length()))
local q = Quat(Vec3(0, 90, 0))                      -- pitch, yaw, roll in degrees
Print(q:ToEuler())
print("Mix(0, 10, 0.25) = " .. Mix(0, 10, 0.25) .. ", DeltaAngle(350, 10) = " .. DeltaAngle(350, 10))

-- Dynamic tables and JSON.
local settings = ParseTable('{"name": "demo", "size": [640, 480], "fullscreen": false}')
print("settings.name = " .. settings.name .. ", width = " .. settings.size[1])

-- Byte buffers with typed, bounds-checked access.
local buffer = CreateBuffer(8)
buffer:PokeInt(0, 123456)
buffer:PokeFloat(4, 0.5)
print("buffer: " .. buffer:PeekInt(0) .. ", " .. buffer:PeekFloat(4) .. ", size " .. buffer:GetSize())
print("peek past the end: " .. select(2, pcall(function() return buffer:PeekInt(6) end)))

-- Files, streams and packages, in a folder of our own.
local folder = os.tmpname()
os.remove(folder)
CreateDir(folder)
local file = WriteFile(folder .. "/notes.txt")
file:WriteLine("first line")
file:WriteLine("second line")
file:Close()
local stream = ReadFile(folder .. "/notes.txt")
while not stream:Eof() do print("read: " .. stream:ReadLine()) end
stream:Close()
local package = CreatePackage(folder .. "/data.zip")
package:AddFile("Scripts/hello.txt", buffer)
package:Close()
package = LoadPackage(folder .. "/data.zip")
print("package entries in Scripts: " .. table.concat(package:LoadDir("scripts"), ", "))
print("found through the file functions: " .. FileType(folder .. "/SCRIPTS/HELLO.TXT"))
-- A loaded package lends its entries to the folder until it is closed; DeleteDir deletes only
-- an empty folder.
package:Close()
DeleteFile(folder .. "/notes.txt")
DeleteFile(folder .. "/data.zip")
DeleteDir(folder)

-- Events: listeners run newest first; returning false consumes the event.
ListenEvent(EVENT_PRINT, nil, function(e) return not e.text:find("secret") end)
Print("this line is printed")
Print("this secret line is not")
print("Uuid() = " .. Uuid() .. ", Millisecs() = " .. Millisecs())
