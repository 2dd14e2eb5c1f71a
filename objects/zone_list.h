// The zones one person is inside, kept on the person's zone body (property kZoneListProperty),
// largest first; the shared zone listener adds and removes zones as the zones' phantoms report the
// body coming and going.
#pragma once
#include "host/os/types.h"
#include "host/physkit/physkit.h"

class PersonSim;
class ZoneComponent;

class ZoneList {
  public:
    static constexpr int kMaxZones = 8;
    static constexpr int kMaxAppliedTypes = 32;
    static constexpr u32 kZoneListProperty = 0x23ECDF2Eu;

    // An empty list for the person, stored on the body.
    ZoneList(hkpRigidBody* body, PersonSim* person);
    // A ninth zone is not held.
    void AddZoneComponent(ZoneComponent* zone);
    void RemoveZoneComponent(ZoneComponent* zone);
    void UpdatePersonSim(ZoneComponent* left);
    // Whether a held zone belongs to a container named id.
    int IsInZone(int id) const;
    ZoneComponent* GetSmallestZone() const { return count > 0 ? zones[count - 1] : nullptr; }

    s32 count = 0;
    ZoneComponent* zones[kMaxZones] = {};
    PersonSim* person;
};

// Hears the zone phantoms' overlaps and keeps the persons' lists: one instance serves every zone.
class ZoneListener : public hkpPhantomOverlapListener {
  public:
    void collidableAddedCallback(const hkpCollidableAddedEvent& event) override;
    void collidableRemovedCallback(const hkpCollidableRemovedEvent& event) override;
};
