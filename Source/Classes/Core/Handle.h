// A pointer to an object whose copies keep a count of their own: when the last copy goes, a
// release step runs on the object (a timer stops), however many other references (the
// events that name it as their source, say) keep the object itself alive. The object's own
// pointers, from SharedFromThis, are not such copies.
#pragma once
#include <memory>
#include <utility>

namespace Korvelund::Core
{
    template <class T, class Release>
    std::shared_ptr<T> MakeHandle(std::shared_ptr<T> object, Release release)
    {
        struct Holder
        {
            Holder(std::shared_ptr<T> o, Release r) : object(std::move(o)), release(std::move(r)) {}
            Holder(const Holder&) = delete;
            Holder& operator=(const Holder&) = delete;
            ~Holder() { release(*object); }
            std::shared_ptr<T> object;
            Release release;
        };
        if (!object) return nullptr;
        T* pointer = object.get();
        auto holder = std::make_shared<Holder>(std::move(object), std::move(release));
        return std::shared_ptr<T>(std::move(holder), pointer);
    }
}
