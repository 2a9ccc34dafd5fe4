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
