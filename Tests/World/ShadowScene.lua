-- A model on a plane under a directional and a spot light, both with shadows: BoxTextured
-- (Debian's assimp-testmodels) or, without it, a textured box the script builds, and its copy
-- saved as a native model file and loaded again. The frame goes into a window when `headless`
-- is false and a display is there, else into a texture buffer; `folder` takes the saved copy.
-- The pixels at two points of the plane (one in the shadow of both lights, one lit by both),
-- found by Camera:Project, and at the model's top are read in each state of the scene:
--   probes.ambient   the lights hidden,
--   probes.bare      the models hidden,
--   probes.original  the loaded model alone,
--   probes.between   the models hidden again,
--   probes.copy      its native copy alone,
-- each {shadow = {r, g, b}, lit = {...}, top = {...}}, with probes.frames[state] the frames it took.
-- A state is read from the first captured frame that shows it, within `seconds` (default 60).

local size = 256
local display = GetDisplays()[1]
local window, target
if display and not headless then
    window = CreateWindow("Shadows", 40, 40, size, size, display, WINDOW_TITLEBAR + WINDOW_CLIENTCOORDS)
    target = CreateFramebuffer(window)
else
    target = CreateTextureBuffer(size, size)
end

local world = CreateWorld()
world:SetAmbientLight(0.1)

local plane = CreatePlane(world, 12, 12)
plane:SetColor(0.5, 0.5, 0.5, 1)

-- Unit boxes standing on the plane at the origin.
local boxtextured = "/usr/share/assimp/models/glTF2/BoxTextured-glTF/BoxTextured.gltf"
local original
if FileType(boxtextured) == 1 then original = LoadModel(world, boxtextured) end
if not original then
    local image = CreatePixmap(32, 32)
    for y = 0, 31 do
        for x = 0, 31 do
            local even = (math.floor(x / 8) + math.floor(y / 8)) % 2 == 0
            image:WritePixel(x, y, even and Rgba(200, 120, 40, 255) or Rgba(40, 60, 160, 255))
        end
    end
    local material = CreateMaterial()
    material:SetTexture(CreateTexture(TEXTURE_2D, 32, 32, TEXTURE_RGBA, {image}), TEXTURE_BASE)
    original = CreateBox(world, 1)
    original:SetMaterial(material)
end
original:SetPosition(0, 0.5, 0)
original:SetShadows(true)
local path = (folder or ".") .. "/ShadowSceneBox.mdl"
assert(original:Save(path), "saving " .. path)
local copy = LoadModel(world, path)
assert(copy, "loading " .. path)
copy:SetPosition(0, 0.5, 0)
copy:SetShadows(true)

-- The directional light along (1, -1, 0); the spot light 3 above the plane left of the box,
-- pointing straight down. Their shadows of the box both cover (1, 0, 0) and neither (-1.5, 0, 0).
local sun = CreateDirectionalLight(world)
sun:SetPosition(-4, 4, 0)
sun:Point(0, 0, 0)
sun:SetColor(0.6, 0.6, 0.6, 1)
sun:SetShadows(true)
local spot = CreateSpotLight(world)
spot:SetPosition(-1, 3, 0)
spot:Point(-1, 0, 0)
spot:SetColor(0.6, 0.6, 0.6, 1)
spot:SetShadows(true)

local camera = CreateCamera(world)
camera:SetClearColor(0, 0, 1, 1)
camera:SetPosition(0, 5, -5)
camera:Point(0, 0, 0)

local function pixel(picture, point)
    local at = camera:Project(point, target)
    local c = picture:ReadPixel(math.floor(at.x), math.floor(at.y))
    return {Red(c), Green(c), Blue(c)}
end

local points = {shadow = Vec3(1, 0, 0), lit = Vec3(-1.5, 0, 0), top = Vec3(0, 1, 0)}
local function read(picture)
    local out = {}
    for name, point in pairs(points) do out[name] = pixel(picture, point) end
    return out
end

local function near(a, b, tolerance)
    for i = 1, 3 do
        if math.abs(a[i] - b[i]) > tolerance then return false end
    end
    return true
end
local function brightness(c) return c[1] + c[2] + c[3] end

probes = {frames = {}}
local deadline = (seconds or 60) * 1000
-- Frames, each captured, until `shows` holds for the picture's probes (or the deadline passes:
-- then the last one's probes stand).
local function settle(state, shows)
    local start = Millisecs()
    local frames, last = 0, nil
    while Millisecs() - start < deadline do
        if window then
            while PeekEvent() do WaitEvent() end
        end
        target:Capture()
        world:Update()
        world:Render(target, false)
        frames = frames + 1
        local captures = target:GetCaptures()
        if #captures > 0 then
            local picture = captures[#captures]
            if picture.format ~= TEXTURE_RGBA then picture = picture:Convert(TEXTURE_RGBA) end
            last = read(picture)
            if shows(last) then break end
        end
    end
    probes[state] = last
    probes.frames[state] = frames
end

-- Neither the camera's clear colour nor the black of a frame before the camera's first.
local function drawn(c) return not near(c, {0, 0, 255}, 2) and not near(c, {0, 0, 0}, 0) end

-- Ambient light alone: the plane is even, the model on it, and the next frame is the same.
sun:SetHidden(true)
spot:SetHidden(true)
copy:SetHidden(true)
local before
settle("ambient", function(p)
    local shows = drawn(p.shadow) and drawn(p.top) and near(p.shadow, p.lit, 2) and not near(p.top, p.shadow, 2)
    local same = shows and before and near(before.shadow, p.shadow, 0) and near(before.top, p.top, 0)
    before = shows and p or nil
    return same
end)
local ambient = probes.ambient.shadow

-- The lights without a caster: both points are lit.
original:SetHidden(true)
sun:SetHidden(false)
spot:SetHidden(false)
settle("bare", function(p)
    return brightness(p.shadow) > brightness(ambient) + 30 and brightness(p.lit) > brightness(ambient) + 30
end)
local bare = probes.bare

-- Each box in turn casts: the shadowed point falls to the ambient value, the lit one keeps its
-- light. Between the two the plane is lit again, so that the copy's shadow is its own.
local function casts(p) return near(p.shadow, ambient, 2) and near(p.lit, bare.lit, 2) end
original:SetHidden(false)
settle("original", casts)
original:SetHidden(true)
settle("between", function(p) return near(p.shadow, bare.shadow, 2) end)
copy:SetHidden(false)
settle("copy", casts)

if window then window:SetHidden(true) end
