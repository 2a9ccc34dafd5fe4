-- A button that changes a label: each click counts. KORVELUND_SAMPLE_SECONDS (default 2)
-- closes the window; the script clicks the button once itself by emitting its action event.
-- Needs a display.
local display = GetDisplays()[1]
local window = CreateWindow("A button", 0, 0, 320, 160, display, WINDOW_TITLEBAR + WINDOW_CENTER)
local ui = CreateInterface(window)
local label = CreateLabel("Not clicked yet", 20, 20, 280, 24, ui.background)
local button = CreateButton("Click me", 20, 60, 120, 32, ui.background)
local clicks = 0

local timer = CreateTimer(math.floor((tonumber(os.getenv("KORVELUND_SAMPLE_SECONDS") or "") or 2) * 1000))
EmitEvent(EVENT_WIDGETACTION, button)
while true do
    local e = WaitEvent()
    if (e.id == EVENT_WINDOWCLOSE and e.source == window) or (e.id == EVENT_TIMERTICK and e.source == timer) then break end
    if e.id == EVENT_WIDGETACTION and e.source == button then
        clicks = clicks + 1
        label:SetText("Clicked " .. clicks .. (clicks == 1 and " time" or " times"))
    end
end
print(label:GetText())
