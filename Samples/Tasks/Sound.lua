-- A sound played and its length: the script writes a WAVE file of a 440 Hz tone (half a second,
-- 16-bit mono at 22,050 Hz), loads it and plays it. Without a sound device the sound still
-- loads and plays silently.
local rate, seconds = 22050, 0.5
local count = math.floor(rate * seconds)
local path = os.tmpname() .. ".wav"
local file = WriteFile(path)
file:WriteString("RIFF", false) file:WriteInt(36 + count * 2) file:WriteString("WAVE", false)
file:WriteString("fmt ", false) file:WriteInt(16) file:WriteShort(1) file:WriteShort(1)
file:WriteInt(rate) file:WriteInt(rate * 2) file:WriteShort(2) file:WriteShort(16)
file:WriteString("data", false) file:WriteInt(count * 2)
for i = 0, count - 1 do file:WriteShort(math.floor(math.sin(i * 440 * 2 * math.pi / rate) * 12000) & 0xffff) end
file:Close()

local sound = LoadSound(path)
print(string.format("Length: %.3f seconds", sound:Length()))
local speaker = sound:Play()
local finish = Millisecs() + sound:Length() * 1000
while Millisecs() < finish do Sleep(10) end
speaker:Stop()
DeleteFile(path)
