-- A lit and shadowed scene with a GUI panel drawn by the camera: a plane, a textured box the
-- script makes, its copy saved and loaded back as the engine's own model file, BoxTextured and
-- 2CylinderEngine (Debian's assimp-testmodels) when they are installed, a sun with shadow
-- cascades and a spot light, under the sample sky's image-based light.
-- The panel shows the frame time; its button switches the shadows, its slider turns the sun.
-- With a display it opens a window at the display's scale and hands the window's events to the
-- interface; without one it renders into a texture buffer and saves the last frame as
-- Scene.png (or the path in KORVELUND_SAMPLE_OUTPUT). KORVELUND_SAMPLE_SECONDS ends it after
-- that many seconds (without a display: 2 by default); KORVELUND_SAMPLE_SIZE ("640x360") sets
-- the size before the display's scale. Its objects stay in the global table Scene.

Scene = {}

local display = GetDisplays()[1]
local scale = display and display:GetScale() or 1
local width, height = 800, 450
local w, h = string.match(os.getenv("KORVELUND_SAMPLE_SIZE") or "", "^(%d+)x(%d+)$")
if w then width, height = tonumber(w), tonumber(h) end
width, height = math.floor(width * scale + 0.5), math.floor(height * scale + 0.5)
if display then
    Scene.window = CreateWindow("Korvelund Scene", 40, 40, width, height, display, WINDOW_TITLEBAR + WINDOW_CLIENTCOORDS)
    Scene.target = CreateFramebuffer(Scene.window)
else
    Scene.target = CreateTextureBuffer(width, height)
end

-- The world under the sample sky: its cube, its diffuse and its prefiltered specular cubes.
local world = CreateWorld()
Scene.world = world
world:SetAmbientLight(0.08, 0.08, 0.08)
for index, name in pairs({[ENVIRONMENTMAP_BACKGROUND] = "Sky", [ENVIRONMENTMAP_DIFFUSE] = "SkyDiffuse",
                          [ENVIRONMENTMAP_SPECULAR] = "SkySpecular"}) do
    local map = LoadTexture("Materials/Environment/" .. name .. ".dds")
    if map then world:SetEnvironmentMap(map, index) end
end
world:SetIblIntensity(0.5)

local camera = CreateCamera(world)
Scene.camera = camera
camera:SetClearColor(0.1, 0.1, 0.1, 1)
camera:SetFov(50)
camera:SetPosition(0, 2.6, -4.6)
camera:Point(0, 0.4, 1)

-- The ground.
local ground = CreateMaterial()
ground:SetColor(0.35, 0.35, 0.35, 1)
ground:SetRoughness(1)
ground:SetMetalness(0)
local plane = CreatePlane(world, 40, 40)
plane:SetMaterial(ground)
Scene.plane = plane

-- The project's own model: a box with a checker board of two colours on every face.
local image = CreatePixmap(64, 64)
for y = 0, 63 do
    for x = 0, 63 do
        local even = (math.floor(x / 16) + math.floor(y / 16)) % 2 == 0
        image:WritePixel(x, y, even and Rgba(230, 120, 40, 255) or Rgba(40, 60, 200, 255))
    end
end
local checker = CreateMaterial()
checker:SetTexture(CreateTexture(TEXTURE_2D, 64, 64, TEXTURE_RGBA, {image}), TEXTURE_BASE)
checker:SetRoughness(0.8)
checker:SetMetalness(0)
local model = CreateBox(world, 1)
model:SetMaterial(checker)
model:SetPosition(-1.2, 0.5, 0)
Scene.model = model

-- The same model written as the engine's own model file (its material and texture beside it)
-- and read back.
local folder = os.tmpname()
os.remove(folder)
CreateDir(folder)
local saved = folder .. "/Box.mdl"
if model:Save(saved, SAVE_QUIET) then
    Scene.copy = LoadModel(world, saved)
end
if Scene.copy then
    Scene.copy:SetPosition(1.2, 0.5, 0)
else
    print("Error: The box could not be saved and loaded back")
end

-- Debian's sample models, when they are installed, further back.
local samples = "/usr/share/assimp/models/glTF2/"
local boxtextured = samples .. "BoxTextured-glTF/BoxTextured.gltf"
if FileType(boxtextured) == 1 then
    Scene.boxtextured = LoadModel(world, boxtextured)
    if Scene.boxtextured then Scene.boxtextured:SetPosition(-2.5, 0.5, 3) end
end
local engine = samples .. "2CylinderEngine-glTF-Binary/2CylinderEngine.glb"
if FileType(engine) == 1 then
    Scene.engine = LoadModel(world, engine)
    if Scene.engine then
        -- Its units are millimetres.
        Scene.engine:SetScale(0.003)
        Scene.engine:SetPosition(2.6, 0.7, 3.5)
    end
end

-- The sun: a directional light with four shadow cascades; the slider sets its angle.
local sun = CreateDirectionalLight(world)
Scene.sun = sun
sun:SetColor(1, 0.95, 0.85)
sun:SetShadowCascadeDistance(4)
Scene.sunyaw = 200
function Scene.SetSunAngle(angle)
    Scene.sunangle = angle
    sun:SetRotation(angle, Scene.sunyaw, 0)
end
Scene.SetSunAngle(35)

-- A spot light over the middle of the ground, between the two boxes and the camera.
local spot = CreateSpotLight(world)
Scene.spot = spot
spot:SetColor(0.4, 0.6, 1)
spot:SetPosition(1.5, 4, -2.4)
spot:SetRotation(90, 0, 0)
spot:SetRange(0.1, 12)
spot:SetConeAngles(30, 20)

-- The 3D interface: a panel with the frame time, the shadow switch and the sun's angle.
local font = LoadFont("Fonts/Arial.ttf")
local ui = CreateInterface(camera, font, iVec2(width, height))
Scene.ui = ui
-- The root panel covers the whole view: only its kids are drawn.
ui.background:SetColor(0, 0, 0, 0)
local panel = CreatePanel(10, 10, 200, 112, ui.background)
panel:SetColor(0.12, 0.12, 0.16, 1)
Scene.panel = panel
local label = CreateLabel("Frame: -", 10, 8, 180, 20, panel)
Scene.label = label
local button = CreateButton("Shadows", 10, 34, 180, 28, panel, BUTTON_TOGGLE)
button:SetState(true)
Scene.button = button
local slider = CreateSlider(10, 74, 180, 24, panel)
slider:SetRange(10, 85)
slider:SetValue(Scene.sunangle)
Scene.slider = slider
ui:SetScale(scale)

function Scene.SetShadows(on)
    sun:SetShadows(on)
    spot:SetShadows(on)
end

-- Pixel points for the checks: a point of the ground in the first box's shadow (where the
-- sun's ray through a point above the box's centre meets the ground), a lit point beside it, the boxes'
-- centres and the panel's, button's and slider's rectangles.
function Scene.Probes()
    local probes = {}
    local function at(name, point)
        local p = camera:Project(point, Scene.target)
        probes[name] = {x = math.floor(p.x), y = math.floor(p.y)}
    end
    local direction = TransformNormal(0, 0, 1, sun, nil)
    local centre = model:GetPosition(true)
    local t = (centre.y + 0.2) / -direction.y
    local shadow = Vec3(centre.x + direction.x * t, 0, centre.z + direction.z * t)
    at("shadow", shadow)
    at("lit", Vec3(shadow.x - 1.2, 0, shadow.z + 0.5))
    at("model", centre)
    if Scene.copy then at("copy", Scene.copy:GetPosition(true)) end
    for name, widget in pairs({panel = panel, button = button, slider = slider}) do
        local p, s = widget:GetPosition(true), widget.size
        probes[name] = {x = p.x, y = p.y, width = s.x, height = s.y}
    end
    return probes
end

function Scene.PrintProbes()
    local probes = Scene.Probes()
    for _, name in ipairs({"shadow", "lit", "model", "copy", "panel", "button", "slider"}) do
        local p = probes[name]
        if p and p.width then
            print(string.format("Probe %s at %d, %d, %d, %d", name, p.x, p.y, p.width, p.height))
        elseif p then
            print(string.format("Probe %s at %d, %d", name, p.x, p.y))
        end
    end
end

-- One frame: the waiting events (the window's to the interface, the widgets' to the scene),
-- then the world's update and render. False once the window is closed.
-- Steps per second of the world's clock (which paces Render).
Scene.frequency = 60
local last, frames, shown = Millisecs(), 0, Millisecs()
function Scene.Frame()
    while PeekEvent() do
        local e = WaitEvent()
        if Scene.window and e.source == Scene.window then
            if e.id == EVENT_WINDOWCLOSE then return false end
            ui:ProcessEvent(e)
        elseif e.id == EVENT_WIDGETACTION and e.source == button then
            Scene.SetShadows(e.data ~= 0)
        elseif e.id == EVENT_WIDGETACTION and e.source == slider then
            Scene.SetSunAngle(e.data)
        end
    end
    world:Update(Scene.frequency)
    world:Render(Scene.target, false)
    frames = frames + 1
    local now = Millisecs()
    if now - shown >= 250 then
        label:SetText(string.format("Frame: %.1f ms", (now - last) / frames))
        last, frames, shown = now, 0, now
    end
    return true
end

local seconds = tonumber(os.getenv("KORVELUND_SAMPLE_SECONDS") or "") or (Scene.window and nil or 2)
local start = Millisecs()
-- Without a window the picture is of a drawn frame: the statistics say when one has drawn the
-- scene (the first frames may still wait for the programs and the visibility list).
if not Scene.window then world:RecordStats(true) end
local function drawn() return Scene.window or world.renderstats.polygons > 0 or Millisecs() - start > 120000 end
while Scene.Frame() do
    if seconds and Millisecs() - start >= seconds * 1000 and drawn() then break end
end
if not Scene.window then world:RecordStats(false) end
Scene.PrintProbes()

if not Scene.window then
    -- One more frame, captured, and saved.
    Scene.target:Capture()
    local pictures = {}
    for _ = 1, 60 do
        Scene.Frame()
        pictures = Scene.target:GetCaptures()
        if #pictures > 0 then break end
    end
    local path = os.getenv("KORVELUND_SAMPLE_OUTPUT") or "Scene.png"
    if #pictures > 0 and pictures[#pictures]:Save(path) then print("Saved " .. path) end
end
if Scene.window then Scene.window:SetHidden(true) end
-- The saved files are not needed once the copy is loaded.
for _, name in ipairs(LoadDir(folder, false)) do DeleteFile(folder .. "/" .. name) end
DeleteDir(folder)
