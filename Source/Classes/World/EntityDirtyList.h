// A world's list of entities with work pending for its next frame: each entity at most once,
// in the order listed, by address. A listed entity keeps its place in one of its own fields,
// and a dying entity blanks its entry, so the list holds no references. An entry counts only
// where the entity's field and the list agree, so a place left from another list means nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Entities/Entity.h"

namespace Korvelund
{
    class EntityDirtyList
    {
    public:
        static constexpr std::uint32_t Unlisted = 0xFFFFFFFFu;

        // slot: the entity's field that holds its place in this list.
        explicit EntityDirtyList(std::uint32_t Entity::*slot) : slot(slot) {}
        EntityDirtyList(const EntityDirtyList&) = delete;
        EntityDirtyList& operator=(const EntityDirtyList&) = delete;
        // The entities are not touched: they may be gone with their world.
        ~EntityDirtyList() = default;

        void Insert(Entity& e)
        {
            if (Contains(e)) return;
            e.*slot = std::uint32_t(items.size());
            items.push_back(&e);
            ++live;
        }
        // Takes the entity out (nothing when it is not listed here).
        void Erase(Entity& e)
        {
            const std::uint32_t i = e.*slot;
            if (i == Unlisted) return;
            if (i < items.size() && items[i] == &e)
            {
                items[i] = nullptr;
                --live;
            }
            e.*slot = Unlisted;
        }
        bool Contains(const Entity& e) const
        {
            const std::uint32_t i = e.*slot;
            return i < items.size() && items[i] == &e;
        }
        std::size_t count(const std::shared_ptr<Entity>& e) const { return e && Contains(*e) ? 1 : 0; }
        // Listed entities.
        std::size_t size() const { return live; }
        bool empty() const { return live == 0; }
        // Every entity leaves the list.
        void clear()
        {
            for (Entity* e : items)
                if (e) e->*slot = Unlisted;
            items.clear();
            live = 0;
        }
        // The listed entities in the order listed, each leaving the list; they may list
        // themselves again at once. Valid while none of them is destroyed.
        void TakeInto(std::vector<Entity*>& out)
        {
            out.clear();
            out.reserve(live);
            const std::size_t n = items.size();
            for (std::size_t i = 0; i < n; ++i)
                if (Entity* e = items[i])
                {
                    if (i + 8 < n)
                        if (const Entity* next = items[i + 8]) next->PrefetchFrameFields();
                    e->*slot = Unlisted;
                    out.push_back(e);
                }
            items.clear();
            live = 0;
        }
        // Calls f for each listed entity in the order listed, each leaving the list just before.
        // An entity destroyed meanwhile is skipped; one listed again after its turn stays listed
        // for the next walk (before its turn, it is simply walked).
        template <class F> void Drain(F&& f)
        {
            Drain(std::forward<F>(f), [](const Entity& e) { e.PrefetchFrameFields(); });
        }
        // The same, with the fields a walk reads asked for a few entities ahead.
        template <class F, class P> void Drain(F&& f, P&& prefetch)
        {
            const std::size_t n = items.size();
            for (std::size_t i = 0; i < n; ++i)
            {
                // A few entities ahead: their fields load while this one is placed.
                if (i + 4 < n)
                    if (const Entity* next = items[i + 4]) prefetch(*next);
                Entity* e = items[i];
                if (!e) continue;
                items[i] = nullptr;
                e->*slot = Unlisted;
                --live;
                f(*e);
            }
            if (items.size() == n)
            {
                items.clear();
                return;
            }
            items.erase(items.begin(), items.begin() + std::ptrdiff_t(n));
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i]) items[i]->*slot = std::uint32_t(i);
        }
        std::vector<Entity*> Take()
        {
            std::vector<Entity*> out;
            TakeInto(out);
            return out;
        }

    private:
        std::uint32_t Entity::*slot;
        std::vector<Entity*> items;
        std::size_t live = 0;
    };
}
