-- A file read: the script writes a small text file, then reads it back line by line and whole.
local path = os.tmpname()
local out = WriteFile(path)
out:WriteLine("first line")
out:WriteLine("second line")
out:Close()

local stream = ReadFile(path)
local n = 0
while not stream:Eof() do
    n = n + 1
    print("line " .. n .. ": " .. stream:ReadLine())
end
stream:Close()
print("whole file: " .. FileSize(path) .. " bytes, " .. #LoadString(path) .. " characters")
DeleteFile(path)
