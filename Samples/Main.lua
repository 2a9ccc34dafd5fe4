-- A short tour of what the engine does so far.

-- Every engine object carries script fields and hooks.
local o = Object(nil)
print("Object(nil) gives " .. tostring(o))
