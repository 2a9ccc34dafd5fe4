-- A model under image-based light: BoxTextured (Debian's assimp-testmodels) when it is installed,
-- else a box with a texture the script makes, turning in front of the sample sky
-- (Materials/Environment/: the sky cube, its diffuse and its prefiltered specular cubes).
-- With a display it opens a window at the display's scale and renders until the window closes;
-- without one it renders into a texture buffer and saves the last frame as Model.png (or the
-- path in KORVELUND_SAMPLE_OUTPUT). KORVELUND_SAMPLE_SECONDS ends it after that many seconds
-- (without a display: 2 by default).

local display = GetDisplays()[1]
local width, height = 640, 480
local window, target
if display then
    local scale = display:GetScale()
    width, height = math.floor(width * scale + 0.5), math.floor(height * scale + 0.5)
    window = CreateWindow("Korvelund Model", 40, 40, width, height, display, WINDOW_TITLEBAR + WINDOW_CLIENTCOORDS)
    target = CreateFramebuffer(window)
else
    target = CreateTextureBuffer(width, height)
end

local world = CreateWorld()
world:SetAmbientLight(0.05, 0.05, 0.05)
for index, name in pairs({[ENVIRONMENTMAP_BACKGROUND] = "Sky", [ENVIRONMENTMAP_DIFFUSE] = "SkyDiffuse",
                          [ENVIRONMENTMAP_SPECULAR] = "SkySpecular"}) do
    local map = LoadTexture("Materials/Environment/" .. name .. ".dds")
    if map then world:SetEnvironmentMap(map, index) end
end

local boxtextured = "/usr/share/assimp/models/glTF2/BoxTextured-glTF/BoxTextured.gltf"
local model
if FileType(boxtextured) == 1 then
    model = LoadModel(world, boxtextured)
end
if not model then
    -- A checker board of two colours on every face.
    local image = CreatePixmap(64, 64)
    for y = 0, 63 do
        for x = 0, 63 do
            local even = (math.floor(x / 8) + math.floor(y / 8)) % 2 == 0
            image:WritePixel(x, y, even and Rgba(230, 120, 40, 255) or Rgba(40, 60, 160, 255))
        end
    end
    local material = CreateMaterial()
    material:SetTexture(CreateTexture(TEXTURE_2D, 64, 64, TEXTURE_RGBA, {image}), TEXTURE_BASE)
    material:SetRoughness(0.6)
    model = CreateBox(world, 1)
    model:SetMaterial(material)
end
model:SetPosition(0, 0, 2)

local camera = CreateCamera(world)
camera:SetClearColor(0.1, 0.1, 0.1, 1)

local seconds = tonumber(os.getenv("KORVELUND_SAMPLE_SECONDS") or "") or (window and nil or 2)
local start = Millisecs()
local turn = 0
-- Without a window the picture is of a drawn frame: the statistics say when one has drawn the
-- model (the first frames may still wait for the programs and the visibility list).
if not window then world:RecordStats(true) end
local function drawn() return window or world.renderstats.polygons > 0 or Millisecs() - start > 120000 end
while true do
    if window then
        local closed = false
        while PeekEvent() do
            local e = WaitEvent()
            if e.id == EVENT_WINDOWCLOSE and e.source == window then closed = true end
        end
        if closed then break end
    end
    if seconds and Millisecs() - start >= seconds * 1000 and drawn() then break end
    turn = turn + 0.5
    model:SetRotation(20, turn, 0)
    world:Update()
    world:Render(target, false)
end

if not window then world:RecordStats(false) end

-- Where the model's centre lands in the picture.
local centre = camera:Project(model:GetPosition(true), target)
print(string.format("Model centre at %d, %d", math.floor(centre.x), math.floor(centre.y)))
if not window then
    -- One more frame, captured, and saved.
    target:Capture()
    local pictures = {}
    for _ = 1, 60 do
        world:Update()
        world:Render(target, false)
        pictures = target:GetCaptures()
        if #pictures > 0 then break end
    end
    local path = os.getenv("KORVELUND_SAMPLE_OUTPUT") or "Model.png"
    if #pictures > 0 and pictures[#pictures]:Save(path) then print("Saved " .. path) end
else
    window:SetHidden(true)
end
