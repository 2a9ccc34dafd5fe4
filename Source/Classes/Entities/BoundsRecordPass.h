// A scope in which the recursive-box records this thread writes (placement's) reach the open
// bounds list without looking up the rendering manager and the list's guard for each one.
#pragma once

namespace Korvelund
{
    class BoundsRecordPass
    {
    public:
        // One made inside another does nothing.
        BoundsRecordPass();
        ~BoundsRecordPass();
        BoundsRecordPass(const BoundsRecordPass&) = delete;
        BoundsRecordPass& operator=(const BoundsRecordPass&) = delete;

    private:
        bool owner = false;
    };
}
