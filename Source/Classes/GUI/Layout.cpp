// The layout document: every top-level widget's rectangle, style, anchors, edge distances,
// text, items and kids, written at one scale and read back at another.
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Files/Console.h"
#include "GUI/AnchoredAxis.h"
#include "GUI/Interface.h"
#include "GUI/Widget.h"
#include "Math/MathFunctions.h"

namespace Korvelund
{
    namespace
    {
        // Text is stored as an array of UTF-16 code unit numbers, so "AB" becomes [65, 66]. Even
        // an unpaired surrogate survives this way, which a JSON string, being UTF-8, could not
        // hold.
        nlohmann::json CodeUnits(const WString& t)
        {
            nlohmann::json a = nlohmann::json::array();
            for (char16_t c : static_cast<const std::u16string&>(t)) a.push_back(unsigned(c));
            return a;
        }

        // A number (or boolean) as an int, truncated toward zero and held to the int range;
        // anything else raises the JSON library's type error.
        int ToInt(const nlohmann::json& j)
        {
            if (j.is_number_float())
            {
                const double d = j.get<double>();
                // NaN is the one value unequal to itself. It has to be caught here because clamp
                // would pass it through and its conversion to int is undefined.
                if (!(d == d)) return 0;
                return int(std::clamp(d, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
            }
            // Tested before the signed case because is_number_integer is true for unsigned values
            // too, and a huge one read as int64 would turn negative. Here 3000000000 becomes
            // 2147483647.
            if (j.is_number_unsigned())
                return int(std::min<std::uint64_t>(j.get<std::uint64_t>(), std::numeric_limits<int>::max()));
            if (j.is_number_integer())
                return int(std::clamp<std::int64_t>(j.get<std::int64_t>(), std::numeric_limits<int>::min(),
                                                    std::numeric_limits<int>::max()));
            return j.get<int>();
        }
    }

    bool Interface::SaveJson(nlohmann::json& document, int flags)
    {
        document["interface"] = nlohmann::json::object();
        document["interface"]["widgets"] = nlohmann::json::array();
        // LoadJson does not read this entry; the rescaling uses the scale that each widget writes
        // into its own object.
        document["interface"]["scale"] = double(scale);
        for (const auto& w : TopLevel())
        {
            nlohmann::json value;
            w->SaveJson(value, flags);
            document["interface"]["widgets"].push_back(std::move(value));
        }
        return true;
    }

    // Widgets and entries are paired by position alone, so the tree must have its top-level
    // widgets in the order they were saved. Surplus entries are ignored. When entries run out the
    // result is false, but the widgets before that point have already been changed.
    bool Interface::LoadJson(const nlohmann::json& document)
    {
        auto it = document.find("interface");
        if (!document.is_object() || it == document.end() || !it->is_object()) return false;
        const auto widgets = it->find("widgets");
        std::size_t i = 0;
        for (const auto& w : TopLevel())
        {
            if (widgets == it->end() || !widgets->is_array() || widgets->size() <= i) return false;
            if (!w->LoadJson((*widgets)[i])) return false;
            ++i;
        }
        return true;
    }

    // Writes this widget and, by recursion, its kids. Text, items and kids are left out when
    // empty. LoadJson takes back only the edge distances, size, scale and kids; the other entries
    // do not alter the widget there.
    bool Widget::SaveJson(nlohmann::json& object, int flags)
    {
        auto owner = GetInterface();
        object["position"] = {origin.x, origin.y};
        // The layout size can differ from the size on screen: LoadJson keeps the full scaled
        // length in it when the edge distances gave way.
        object["size"] = {layoutsize.x, layoutsize.y};
        object["scale"] = double(owner ? owner->GetScale() : 1.0f);
        // The parameter hides the member of the same name, so this-> is needed to reach the style.
        // The parameter itself is just handed on to the kids.
        object["style"] = this->flags;
        object["alignment"] = {layoutanchors.x, layoutanchors.y, layoutanchors.z, layoutanchors.w};
        object["edgedistance"] = {edgedistance.x, edgedistance.y, edgedistance.z, edgedistance.w};
        if (!caption.empty()) object["text"] = CodeUnits(caption);
        if (!entries.empty())
        {
            object["items"] = nlohmann::json::array();
            for (const auto& item : entries)
            {
                nlohmann::json o;
                o["state"] = item.state;
                if (!item.text.empty()) o["text"] = CodeUnits(item.text);
                object["items"].push_back(std::move(o));
            }
        }
        if (!children.empty())
        {
            object["kids"] = nlohmann::json::array();
            const auto copy = children;
            for (const auto& kid : copy)
            {
                nlohmann::json value;
                if (!kid->SaveJson(value, flags)) return false;
                object["kids"].push_back(std::move(value));
            }
        }
        return true;
    }

    bool Widget::LoadJson(const nlohmann::json& object)
    {
        // An entry that is not an object leaves the widget and its kids as they are and still
        // counts as success.
        if (!object.is_object()) return true;
        auto owner = GetInterface();
        const auto distances = object.find("edgedistance");
        const auto sizes = object.find("size");
        // Four distances and two sizes are needed to place the widget. With fewer, or without a
        // parent, its rectangle stays and the kids are still read.
        if (distances != object.end() && distances->is_array() && distances->size() > 3 && sizes != object.end() &&
            sizes->is_array() && sizes->size() > 1)
        {
            if (auto p = GetParent())
            {
                const iVec2 client = p->ClientSize();
                // The factor from the saved scale to the current one: saved at 1 and read at 1.5,
                // a distance of 10 becomes 15 and a size of 100 becomes 150.
                float f = 1.0f;
                if (auto s = object.find("scale"); s != object.end() && s->is_number())
                    f = (owner ? owner->GetScale() : 1.0f) / s->get<float>();
                // A stored scale of 0, or one that gives no finite factor, reads at factor 1.
                if (!std::isfinite(f)) f = 1.0f;
                const std::int64_t e0 = ToInt((*distances)[0]), e1 = ToInt((*distances)[1]);
                const std::int64_t e2 = ToInt((*distances)[2]), e3 = ToInt((*distances)[3]);
                edgedistance = iVec4(int(e0), int(e1), int(e2), int(e3));
                const float s0 = (*sizes)[0].get<float>(), s1 = (*sizes)[1].get<float>();
                auto R = [](float v) { return std::int64_t(Round(v)); };
                // One axis: near and far anchors and distances, stored size, parent client extent.
                // The layout's length of an axis whose far distance gave way.
                std::int64_t keep[2] = {0, 0};
                // Separate flags are needed because 0 is also a possible length to keep.
                bool kept[2] = {false, false};
                auto axis = [&](int nearanchor, int faranchor, std::int64_t nearedge, std::int64_t faredge, float stored,
                                int client, std::int64_t& at, std::int64_t& length, int k) {
                    if (faranchor == 1)
                    {
                        length = R(stored * f);
                        // Copied first, since PlaceFarAnchored receives length by reference and
                        // may change it to make the widget fit.
                        const std::int64_t scaled = length;
                        if (PlaceFarAnchored(nearanchor == 1, R(float(nearedge) * f), R(float(faredge) * f), client, at,
                                             length))
                        {
                            keep[k] = scaled;
                            kept[k] = true;
                        }
                    }
                    else
                    {
                        // Without a far anchor the near distance is the position, and the parent's
                        // extent plays no part: distance 8 and size 120 at factor 1.5 give 12 and
                        // 180.
                        at = R(float(nearedge) * f);
                        length = R(stored * f);
                    }
                };
                std::int64_t x, y, w, h;
                // Anchors and distances share one order: near and far horizontally, then near and
                // far vertically. The anchors are the widget's own, not those in the document.
                axis(layoutanchors.x, layoutanchors.y, e0, e1, s0, client.x, x, w, 0);
                axis(layoutanchors.z, layoutanchors.w, e2, e3, s1, client.y, y, h, 1);
                // Shapes read back are held to the widgets' coordinate range.
                // The update runs even when nothing changed.
                forceshape = true;
                SetShape(HoldCoordinate(x), HoldCoordinate(y), HoldCoordinate(w), HoldCoordinate(h));
                forceshape = false;
                // Distances that gave way are kept as they were scaled, and so is the size: the
                // parent's growth, or the next scale, meets them again.
                if (layoutanchors.y == 1)
                {
                    // Set after SetShape so that the scaled distances are what remains, whatever
                    // the shape update stored. An axis without a far anchor skips this.
                    edgedistance.x = HoldCoordinate(R(float(e0) * f));
                    edgedistance.y = HoldCoordinate(R(float(e1) * f));
                }
                if (layoutanchors.w == 1)
                {
                    edgedistance.z = HoldCoordinate(R(float(e2) * f));
                    edgedistance.w = HoldCoordinate(R(float(e3) * f));
                }
                // Also after SetShape, for the same reason. A stored length of 100 at factor 2
                // keeps 200 here even if the widget had to be placed narrower.
                if (kept[0]) layoutsize.x = HoldCoordinate(keep[0]);
                if (kept[1]) layoutsize.y = HoldCoordinate(keep[1]);
            }
        }
        // Kids come after this widget's own placement because they are measured against its client
        // area, which must already have its new size.
        if (auto k = object.find("kids"); k != object.end() && k->is_array())
        {
            // Kids are matched by index, so the counts must agree. On a mismatch no kid is
            // touched, but this widget keeps the shape it was just given.
            if (k->size() != children.size())
            {
                Print("Error: kids list does not match");
                return false;
            }
            // The copy keeps the loop valid, and its index in step with the document, if placing a
            // kid changes the list of children.
            const auto copy = children;
            for (std::size_t i = 0; i < copy.size(); ++i) copy[i]->LoadJson((*k)[i]);
        }
        return true;
    }
}
