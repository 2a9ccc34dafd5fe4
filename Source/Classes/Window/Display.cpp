/*
 * Keeps the list of displays in step with the monitors the platform reports. GetDisplays rebuilds
 * the list held by the window system, reusing the object of a monitor it already knows, and fills
 * in each display's rectangles, modes and scale. GetPosition and GetSize derive their results from
 * those stored rectangles, while GetScale and GetMousePosition ask the platform each time.
 */
#include "Window/Display.h"

#include <set>
#include <tuple>

#include "Platform/Display.h"
#include "Scripting/Binding/Binding.h"
#include "Window/WindowSystem.h"

namespace Korvelund
{
    namespace
    {
        constexpr float DpiToScale = 0.010416667f; // 1 / 96

        std::vector<iVec3> ModesOf(const Platform::MonitorInfo& m)
        {
            // Landscape modes once each, by width, height, then refresh rate.
            std::set<std::tuple<int, int, int>> modes;
            // Portrait and square modes are dropped, and the set removes repeats: 1920x1080 at 60
            // listed twice gives one entry.
            for (const auto& mode : m.modes)
                if (mode.width > mode.height && mode.height > 0) modes.emplace(mode.width, mode.height, mode.refresh);
            std::vector<iVec3> list;
            list.reserve(modes.size());
            for (const auto& [w, h, r] : modes) list.emplace_back(w, h, r);
            return list;
        }
    }

    Display::~Display() = default;

    // Works from monitorrect, which GetDisplays fills in, and stores the result in the field.
    iVec2 Display::GetPosition()
    {
        position = iVec2(monitorrect.x, monitorrect.y);
        return position;
    }

    iVec2 Display::GetSize()
    {
        // z and w hold the right and bottom edges, not a size: x = 1920 and z = 4480 give a width
        // of 2560.
        size = iVec2(monitorrect.z - monitorrect.x, monitorrect.w - monitorrect.y);
        return size;
    }

    float Display::GetScale()
    {
        // A display not tied to a monitor gets the neutral scale without asking the platform.
        if (monitor == 0)
        {
            dpi = 96;
            scale = 1.0f;
            return scale;
        }
        const int desktop = Platform::GetMonitorSource()->GetDpi();
        // Zero or less counts as unset and becomes 96, a scale of about 1; a DPI of 144 gives
        // about 1.5.
        dpi = desktop > 0 ? desktop : 96;
        scale = static_cast<float>(dpi) * DpiToScale;
        return scale;
    }

    iVec4 Display::ClientArea() const
    {
        return iVec4(workrect.x, workrect.y, workrect.z - workrect.x, workrect.w - workrect.y);
    }

    iVec2 Display::GetMousePosition()
    {
        // Brings position up to date with monitorrect before it is subtracted below.
        GetPosition();
        int x = 0, y = 0;
        if (!Platform::GetMonitorSource()->GetPointer(x, y)) return iVec2();
        return iVec2(x, y) - position;
    }

    Lua::Table Display::debug(Lua::ThisState ts) const
    {
        Lua::Table t = Object::debug(ts);
        t.Set("position", position);
        t.Set("size", size);
        t.Set("scale", scale);
        t.Set("graphicsmodes", graphicsmodes);
        return t;
    }

    std::vector<std::shared_ptr<Display>> GetDisplays()
    {
        auto& state = Core::WindowSystem::Get();
        // The old objects are kept for matching by monitor id, so pointers held elsewhere see the
        // refreshed values.
        const std::vector<std::shared_ptr<Display>> previous = std::move(state.displays);
        std::vector<std::shared_ptr<Display>> found;
        for (const auto& m : Platform::GetMonitorSource()->GetMonitors())
        {
            // Id 0 is kept for displays without a monitor, as GetScale assumes.
            if (m.id == 0 || m.width <= 0 || m.height <= 0) continue;
            std::shared_ptr<Display> d;
            for (const auto& p : previous)
                if (p->monitor == m.id) d = p;
            // A monitor listed twice stays one display.
            bool listed = false;
            for (const auto& f : found) listed = listed || f->monitor == m.id;
            if (listed) continue;
            if (!d) d = std::make_shared<Display>();
            d->monitor = m.id;
            d->name = m.name;
            d->primary = m.primary;
            d->monitorrect = iVec4(m.x, m.y, m.x + m.width, m.y + m.height);
            d->workrect = iVec4(m.workx, m.worky, m.workx + m.workwidth, m.worky + m.workheight);
            // The rectangles and the id must be set before these getters, which compute the fields
            // from them.
            d->GetSize();
            d->GetPosition();
            d->refreshrate = m.refresh;
            d->graphicsmodes = ModesOf(m);
            d->GetScale();
            found.push_back(std::move(d));
        }
        // The first primary display leads; the others keep their order.
        for (std::size_t i = 0; i < found.size(); ++i)
            if (found[i]->primary)
            {
                // Moves one entry to the front: A, B, C with C primary becomes C, A, B.
                std::rotate(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(i),
                            found.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                break;
            }
        state.displays = found;
        return found;
    }

    std::shared_ptr<Display> GetDisplayAtPoint(int x, int y)
    {
        // Searches the stored list without refreshing it. Right and bottom edges are excluded, so
        // x = 1920 belongs to the neighbour of a display covering 0 to 1919.
        for (const auto& d : Core::WindowSystem::Get().displays)
            if (x >= d->position.x && x < d->position.x + d->size.x && y >= d->position.y && y < d->position.y + d->size.y)
                return d;
        return nullptr;
    }
}
