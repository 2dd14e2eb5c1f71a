// Zone lists and the shared zone listener.
#include "core/components/component_container.h"
#include "objects/zone_component.h"
#include "objects/zone_list.h"
#include "physics/havok_physics.h"

// Keeps the zones one person stands in and applies their properties whenever that set changes. The
// constructor stores the list's address on the body, so the list must stay in place while overlap
// events can arrive. The shared listener finds the list and the zone through properties on body
// and phantom, then adds or removes the zone; both paths end in UpdatePersonSim, which re-applies
// the held zones from the smallest up.
ZoneList::ZoneList(hkpRigidBody* body, PersonSim* owner) : person(owner) {
    if (body) HavokPhysics::SetObjectProperty(body, kZoneListProperty, this);
}

void ZoneList::AddZoneComponent(ZoneComponent* zone) {
    if (!zone || count >= kMaxZones) return;
    const float size = zone->GetSize();
    int at = count;
    // Goes in before the first strictly smaller zone, so an equal size lands behind those already
    // held: adding 20 to 50, 20, 5 gives at = 2 and the order 50, 20, 20, 5.
    for (int i = 0; i < count; ++i)
        if (zones[i]->GetSize() < size) {
            at = i;
            break;
        }
    for (int i = count; i > at; --i)
        zones[i] = zones[i - 1];
    zones[at] = zone;
    ++count;
    UpdatePersonSim(nullptr);
}

void ZoneList::RemoveZoneComponent(ZoneComponent* zone) {
    int at = -1;
    for (int i = 0; i < count && at < 0; ++i)
        if (zones[i] == zone) at = i;
    if (at < 0) return;
    for (int i = at; i + 1 < count; ++i)
        zones[i] = zones[i + 1];
    zones[--count] = nullptr;
    // The zone is already out of the array, so only the remaining zones fill the table of applied
    // kinds before the departed one gives back the rest.
    UpdatePersonSim(zone);
}

void ZoneList::UpdatePersonSim(ZoneComponent* left) {
    int applied[kMaxAppliedTypes];
    int n = 0;
    // A property may turn a zone off, which takes it out of this list (and re-applies it): the count
    // is read again at each step.
    for (int i = count - 1; i >= 0; --i)
        if (i < count && zones[i]) zones[i]->UpdatePersonSim(person, applied, &n, kMaxAppliedTypes);
    if (left) left->SetPersonSimDefaults(person, applied, n);
}

int ZoneList::IsInZone(int id) const {
    for (int i = 0; i < count; ++i) {
        const ComponentContainer* c = zones[i]->GetContainer();
        if (c && c->GetName() == id) return 1;
    }
    return 0;
}

namespace {

// The list of the person body and the zone of the phantom behind an overlap event, or false.
bool Lookup(const hkpPhantom* phantom, const hkpCollidable* collidable, ZoneList** list,
            ZoneComponent** zone) {
    if (!phantom || !collidable) return false;
    const hkpCollidable* root = collidable->getRootCollidable();
    // The owner pointer is untyped and its meaning depends on this type; overlaps with other
    // phantoms stop here.
    if (!root || root->getType() != HK_BROADPHASE_HANDLE_ENTITY) return false;
    const hkpWorldObject* body = root->getOwner();
    *list = static_cast<ZoneList*>(HavokPhysics::GetObjectPropertyPtr(body, ZoneList::kZoneListProperty));
    *zone = static_cast<ZoneComponent*>(
        HavokPhysics::GetObjectPropertyPtr(phantom, ZoneComponent::kZoneProperty));
    return *list && *zone;
}

} // namespace

void ZoneListener::collidableAddedCallback(const hkpCollidableAddedEvent& event) {
    ZoneList* list;
    ZoneComponent* zone;
    if (Lookup(event.m_phantom, event.m_collidable, &list, &zone)) list->AddZoneComponent(zone);
}

void ZoneListener::collidableRemovedCallback(const hkpCollidableRemovedEvent& event) {
    ZoneList* list;
    ZoneComponent* zone;
    if (Lookup(event.m_phantom, event.m_collidable, &list, &zone)) list->RemoveZoneComponent(zone);
}
