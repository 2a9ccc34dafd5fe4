#include "Core/Handle.h"
#include "Core/Object.h"

using namespace Korvelund;

TEST(Handle, TheReleaseRunsWhenTheLastCopyGoesWhileTheObjectLivesOn)
{
    struct Thing : Object
    {
        int released = 0;
    };
    auto thing = std::make_shared<Thing>();
    auto handle = Core::MakeHandle(thing, [](Thing& t) { ++t.released; });
    EXPECT_EQ(handle.get(), thing.get());
    auto copy = handle;
    std::shared_ptr<Object> asobject = handle; // a copy under a base type still counts
    handle.reset();
    copy.reset();
    EXPECT_EQ(thing->released, 0);
    asobject.reset();
    EXPECT_EQ(thing->released, 1);
    // The object's own pointers are no copies of the handle.
    auto again = Core::MakeHandle(thing, [](Thing& t) { ++t.released; });
    auto own = again->SharedFromThis();
    again.reset();
    EXPECT_EQ(thing->released, 2);
    EXPECT_FALSE(Core::MakeHandle(std::shared_ptr<Thing>(), [](Thing&) {}));
}
