// A tracked device (headset or controller) as the entities attached to it see it: its pose
// and the list of entities it places. The headset layer does not exist yet: devices are
// made and moved by the program (tests make their own).
#pragma once
#include <memory>
#include <vector>

#include "Core/Object.h"
#include "Math/Mat4.h"

namespace Korvelund
{
    class Entity;

    class VrDevice : public Object
    {
    public:
        struct Attachment
        {
            std::weak_ptr<Entity> entity;
            // The entity's world matrix relative to the device.
            Mat4 offset;
        };

        // The render node's device index: a controller's hand (0 or 1), 2 for the headset.
        virtual int GetDeviceIndex() const { return 2; }
        // Moves the device: each attached entity gets offset × matrix as its world matrix;
        // records of entities that are gone are dropped.
        virtual void SetMatrix(const Mat4& m);
        const Mat4& GetMatrix() const { return matrix; }

        std::vector<Attachment> attached;

    protected:
        Mat4 matrix;
    };

    class VrController : public VrDevice
    {
    public:
        explicit VrController(int hand) : hand(hand) {}
        int GetDeviceIndex() const override { return hand; }
        int hand = 0;
    };
}
