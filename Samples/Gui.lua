-- A small GUI: a window with a menu bar, a tree view, a list box, a text field and buttons,
-- driven by WaitEvent. Run it with Scripts/run Samples/Gui.lua (it needs a display).
-- With KORVELUND_SAMPLE_SECONDS set it closes itself after that many seconds.
-- It follows the display's scale (its Xft.dpi over 96): the window is that much larger, and
-- the interface, laid out below in unscaled pixels, is scaled to it.

local display = GetDisplays()[1]
local scale = display:GetScale()
local function Scaled(v) return math.floor(v * scale + 0.5) end
local window = CreateWindow("Korvelund GUI", 40, 40, Scaled(640), Scaled(400), display, WINDOW_TITLEBAR)
local ui = CreateInterface(window)
local root = ui.background

-- The menu bar and its lists; items without kids emit EVENT_WIDGETACTION when chosen.
local bar = CreateMenu("", root)
local file = CreateMenu("File", bar)
local open = CreateMenu("Open", file)
CreateMenu("", file)
local quit = CreateMenu("Quit", file)
local view = CreateMenu("View", bar)
local expandall = CreateMenu("Expand all", view)
local help = CreateMenu("Help", bar)
local about = CreateMenu("About", help)

-- A sorted tree of folders and files.
local tree = CreateTreeView(10, 34, 250, 320, root, TREEVIEW_SORT + TREEVIEW_DRAGANDDROP)
for _, folder in ipairs({"Scripts", "Models", "Materials"}) do
    local node = tree.root:AddNode(folder)
    for i = 1, 4 do node:AddNode(string.lower(folder) .. i .. (folder == "Scripts" and ".lua" or ".json")) end
end
tree.root:AddNode("readme")
tree.root.kids[1]:Expand(false)

CreateLabel("Log", 270, 34, 100, 20, root)
local log = CreateListBox(270, 56, 360, 200, root)
local field = CreateTextField(270, 266, 250, 26, root)
field:SetText("Type and press Add")
local add = CreateButton("Add", 530, 266, 100, 26, root)
local clear = CreateButton("Clear", 530, 300, 100, 26, root)
local close = CreateButton("Close", 530, 334, 100, 26, root, BUTTON_CANCEL)

local function Log(text)
    log:SelectItem(log:AddItem(text))
end
Log("Ready: choose from the menu, select a node, drag one onto a folder.")
-- Every widget is placed again at the display's scale.
ui:SetScale(scale)

local seconds = tonumber(os.getenv("KORVELUND_SAMPLE_SECONDS") or "")
local timer = seconds and CreateTimer(math.floor(seconds * 1000)) or nil

while true do
    local e = WaitEvent()
    if e.id == EVENT_WINDOWCLOSE or (e.id == EVENT_TIMERTICK and e.source == timer) then break end
    if e.id == EVENT_WINDOWDPICHANGED and e.source == window then ui:SetScale(e.data / 100) end
    if e.id == EVENT_WIDGETACTION then
        if e.source == quit or e.source == close then break end
        if e.source == add then Log(field:GetText()) field:SetText("") end
        if e.source == clear then log:ClearItems() end
        if e.source == open then Log("Open chosen") end
        if e.source == about then Log("Korvelund: menus, tree views and lists from Lua") end
        if e.source == expandall then
            for _, node in ipairs(tree.root.kids) do node:Expand(false) end
        end
        if e.source == tree and e.extra then Log("Activated " .. Widget(e.extra):GetText()) end
    elseif e.id == EVENT_WIDGETSELECT and e.source == tree then
        Log("Selected " .. Widget(e.extra):GetText())
    elseif e.id == EVENT_WIDGETDROP then
        -- The tree only reports the drop: the script moves the node.
        local node, target = Widget(e.source), Widget(e.extra)
        if target and target:GetParent() then
            node:SetParent(target)
            Log("Moved " .. node:GetText() .. " into " .. target:GetText())
        end
    end
end
window:SetHidden(true)
