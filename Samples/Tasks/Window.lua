-- A window and its event loop: the loop waits for events and ends when the window is closed.
-- KORVELUND_SAMPLE_SECONDS (default 2) closes it after that many seconds. Needs a display.
local display = GetDisplays()[1]
local window = CreateWindow("A window", 0, 0, 480, 320, display, WINDOW_TITLEBAR + WINDOW_CENTER)
local timer = CreateTimer(math.floor((tonumber(os.getenv("KORVELUND_SAMPLE_SECONDS") or "") or 2) * 1000))
while true do
    local e = WaitEvent()
    if e.id == EVENT_WINDOWCLOSE and e.source == window then break end
    if e.id == EVENT_TIMERTICK and e.source == timer then break end
end
print("Window closed")
