-- An image shown scaled: a 16 x 16 pixmap made by the script, stretched over a panel that fills
-- the window. KORVELUND_SAMPLE_SECONDS (default 2) closes it. Needs a display.
local display = GetDisplays()[1]
local window = CreateWindow("An image", 0, 0, 400, 300, display, WINDOW_TITLEBAR + WINDOW_CENTER + WINDOW_CLIENTCOORDS)
local ui = CreateInterface(window)
local size = ui.background:ClientSize()

-- A checker board of 16 x 16 pixels (RGBA, one 32-bit value a pixel).
local image = CreatePixmap(16, 16)
for y = 0, 15 do
    for x = 0, 15 do
        image:WritePixel(x, y, ((x + y) % 2 == 0) and Rgba(230, 120, 40, 255) or Rgba(40, 40, 60, 255))
    end
end
local panel = CreatePanel(0, 0, size.x, size.y, ui.background)
panel:SetPixmap(image, PIXMAP_STRETCH)

local timer = CreateTimer(math.floor((tonumber(os.getenv("KORVELUND_SAMPLE_SECONDS") or "") or 2) * 1000))
while true do
    local e = WaitEvent()
    if (e.id == EVENT_WINDOWCLOSE and e.source == window) or (e.id == EVENT_TIMERTICK and e.source == timer) then break end
end
print("Image shown at " .. size.x .. " x " .. size.y)
