// Entities in contiguous memory: each kind's objects (with their shared count) come from a slab
// of their own (Core/Slab.h), so that the entities a frame walks lie side by side on few pages.
#pragma once
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "Core/Slab.h"

namespace Korvelund
{
    // The slab of pieces of T's size (one per type, made on first use and never destroyed, so
    // that entities freed during exit still find it).
    template <class T> Core::Slab& EntitySlabOf()
    {
        static Core::Slab& slab = *new Core::Slab(sizeof(T));
        return slab;
    }

    // An allocator for std::allocate_shared: single objects from their type's slab.
    template <class T> class EntitySlabAllocator
    {
    public:
        using value_type = T;

        EntitySlabAllocator() = default;
        template <class U> EntitySlabAllocator(const EntitySlabAllocator<U>&) {}

        T* allocate(std::size_t n)
        {
            if (UsesSlab(n)) return static_cast<T*>(EntitySlabOf<T>().Allocate());
            return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
        }
        void deallocate(T* p, std::size_t n)
        {
            if (UsesSlab(n))
                Core::Slab::Release(p);
            else
                ::operator delete(p, std::align_val_t(alignof(T)));
        }

        template <class U> bool operator==(const EntitySlabAllocator<U>&) const { return true; }

    private:
        static constexpr bool UsesSlab(std::size_t n)
        {
            return Core::Slab::Enabled && n == 1 && sizeof(T) <= Core::Slab::MaxPieceBytes && alignof(T) <= Core::Slab::Alignment;
        }
    };

    // A new entity of kind T in its kind's slab, as std::make_shared makes it.
    template <class T, class... A> std::shared_ptr<T> MakeEntity(A&&... args)
    {
        return std::allocate_shared<T>(EntitySlabAllocator<std::remove_cv_t<T>>(), std::forward<A>(args)...);
    }
}
