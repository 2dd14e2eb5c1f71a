// Zone lists and the zone listener, with a stand-in zone component until the zones and their
// properties land: a zone's box comes from its world instance's corners or, for a zone made by code,
// from its "box" parameter; its properties are applied to the persons inside in registration order.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "objects/zone_component.h"
#include "objects/zone_list.h"
#include "objects/zone_properties_component.h"
#include "physics/havok_physics.h"

namespace {

// Switches a zone on and off as a Havok phantom and carries its effect to the persons inside.
// Messages, a reset or a load create or destroy the phantom, whose overlap events go through the
// one listener held here to the person's zone list. The list, ordered by size, calls back into its
// zones with a shared table of applied property kinds, so the smallest zone settles each kind.
// Properties take part once their Init has registered them with the zone.
ZoneListener* spListener = nullptr;

// Ties hashed parameter names to offsets in ZoneParams. The row count 4 is repeated in LoadParams
// and in the factory's Create, so a new row changes those too.
const ComponentStructDescEntry aZoneComponentStructDesc[4] = {
    {Cinder::Crc32("startOn").Value(), CFT_WORD, offsetof(ZoneParams, startOn), 0, nullptr, 0},
    {Cinder::Crc32("onMessage").Value(), CFT_WORD, offsetof(ZoneParams, onMessage), 0, nullptr, 0},
    {Cinder::Crc32("offMessage").Value(), CFT_WORD, offsetof(ZoneParams, offMessage), 0, nullptr, 0},
    {Cinder::Crc32("box").Value(), CFT_BOX, offsetof(ZoneParams, box), 0, nullptr, 0},
};

} // namespace

ZoneComponent::ZoneComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

// The phantom's property is a raw pointer to this zone, so the phantom has to go before the zone's
// members do.
ZoneComponent::~ZoneComponent() {
    DestroyPhantom();
}

void ZoneComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 4, aZoneComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
    // A NaN would make the size comparisons in the zone lists false and upset their order, besides
    // spoiling the phantom's box.
    for (float& f : mParams.box)
        if (!std::isfinite(f)) f = 0;
}

// A placed instance's corners replace the box parameter. Without a container the corners are taken
// as world coordinates unchanged.
void ZoneComponent::Box(hkAabb* out) {
    V_t a{{mParams.box[0], mParams.box[1], mParams.box[2]}}, b{{mParams.box[3], mParams.box[4], mParams.box[5]}};
    if (const ::RomInstance* inst = mpContainer ? mpContainer->GetRomInstance() : nullptr) {
        float corners[6];
        std::memcpy(corners, reinterpret_cast<const char*>(inst) + 80, sizeof corners);
        a = V_t{{corners[0], corners[1], corners[2]}};
        b = V_t{{corners[3], corners[4], corners[5]}};
    }
    V_t wa = a, wb = b;
    if (mpContainer) {
        mpContainer->UpdateCompMtx();
        Mtx_MulV(mpContainer->GetCompMtx(), &a, &wa);
        Mtx_MulV(mpContainer->GetCompMtx(), &b, &wb);
    }
    // Rotation can swap which corner is lower on an axis, so each axis is sorted again: world
    // corners (0, 0, 0) and (4, 1, -2) give minimum (0, 0, -2) and maximum (4, 1, 0).
    out->m_min = hkVector4(std::fmin(wa.x, wb.x), std::fmin(wa.y, wb.y), std::fmin(wa.z, wb.z));
    out->m_max = hkVector4(std::fmax(wa.x, wb.x), std::fmax(wa.y, wb.y), std::fmax(wa.z, wb.z));
}

void ZoneComponent::CreatePhantom() {
    hkpWorld* world = HavokPhysics::GetWorld();
    if (mpPhantom || !world) return;
    hkAabb box;
    Box(&box);
    mpPhantom = new hkpAabbPhantom(box, kPhantomFilter);
    HavokPhysics::SetObjectProperty(mpPhantom, kZoneProperty, this);
    if (!spListener) spListener = new ZoneListener;
    mpPhantom->addPhantomOverlapListener(spListener);
    // Added last, because bodies already inside can be reported as the phantom enters the world,
    // and Lookup needs the zone property by then.
    world->addPhantom(mpPhantom);
}

void ZoneComponent::DestroyPhantom() {
    if (!mpPhantom) return;
    hkpAabbPhantom* p = mpPhantom;
    // The phantom still carries its property and listener here, so the persons inside are reported
    // as leaving and their lists drop this zone.
    if (hkpWorld* world = HavokPhysics::GetWorld()) world->removePhantom(p);
    mpPhantom = nullptr;
    // Gives up the reference that came with new; the world holds its own only between addPhantom
    // and removePhantom.
    p->removeReference();
}

void ZoneComponent::Update(float dt) {
    Component::Update(dt);
    if (mpPhantom && mpContainer && mpContainer->IsMovable()) {
        hkAabb box;
        Box(&box);
        mpPhantom->setAabb(box);
    }
}

void ZoneComponent::Message(int msg) {
    // Zero counts as no message, so a parameter left at 0 never switches the zone. If both
    // parameters hold the same number, the on branch wins.
    if (!msg) return;
    if (u32(msg) == mParams.onMessage)
        CreatePhantom();
    else if (u32(msg) == mParams.offMessage)
        DestroyPhantom();
}

// Goes through the create and destroy calls so that the persons' lists follow the restored state.
// It must consume the same 4 bytes that PersistenceSave writes.
void* ZoneComponent::PersistenceLoad(void* cursor) {
    u32 w;
    std::memcpy(&w, cursor, 4);
    if (w)
        CreatePhantom();
    else
        DestroyPhantom();
    return static_cast<char*>(cursor) + 4;
}

void* ZoneComponent::PersistenceSave(void* cursor) {
    const u32 w = mpPhantom ? 1 : 0;
    std::memcpy(cursor, &w, 4);
    return static_cast<char*>(cursor) + 4;
}

void ZoneComponent::PersistenceReset() {
    if (mParams.startOn)
        CreatePhantom();
    else
        DestroyPhantom();
}

void ZoneComponent::AddZoneProperties(ZonePropertiesComponent* property) {
    // Order matters: of two properties of one kind in a zone, UpdatePersonSim applies the one
    // registered first.
    if (property && mnProperties < kMaxProperties) mapProperties[mnProperties++] = property;
}

float ZoneComponent::GetSize() const {
    if (const ::RomInstance* inst = mpContainer ? mpContainer->GetRomInstance() : nullptr) {
        float size;
        std::memcpy(&size, reinterpret_cast<const char*>(inst) + 76, 4);
        return std::isfinite(size) ? size : 0.0f;
    }
    const float* b = mParams.box;
    // Volume of the parameter box; fabs allows for swapped corners, so (0, 0, 0) to (2, 3, -4)
    // gives 24.
    return std::fabs((b[3] - b[0]) * (b[4] - b[1]) * (b[5] - b[2]));
}

// The table carries over from zone to zone: once a small zone has applied fog, a larger one with
// fog and wind applies only wind.
void ZoneComponent::UpdatePersonSim(PersonSim* person, int* applied, int* count, int max) {
    for (int i = 0; i < mnProperties; ++i) {
        ZonePropertiesComponent* p = mapProperties[i];
        const int kind = p->GetType();
        bool seen = false;
        for (int k = 0; k < *count && !seen; ++k)
            seen = applied[k] == kind;
        if (seen) continue;
        p->UpdatePersonSim(person);
        // A full table stops the recording, not the applying, which keeps the write inside the
        // caller's array.
        if (*count < max) applied[(*count)++] = kind;
    }
}

// Relies on the remaining zones having filled the table first: a departed zone with fog and wind
// resets only wind while another still supplies fog.
void ZoneComponent::SetPersonSimDefaults(PersonSim* person, int* applied, int count) {
    for (int i = 0; i < mnProperties; ++i) {
        ZonePropertiesComponent* p = mapProperties[i];
        const int kind = p->GetType();
        bool seen = false;
        for (int k = 0; k < count && !seen; ++k)
            seen = applied[k] == kind;
        if (!seen) p->SetPersonSimDefaults(person);
    }
}

void ZonePropertiesComponent::Init() {
    if (!mpContainer) return;
    // The zone must already be in the container, since the lookup is made just this once per Init.
    if (auto* zone = static_cast<ZoneComponent*>(mpContainer->GetComponentByType(int(ZoneComponent::kTypeId))))
        zone->AddZoneProperties(this);
}

namespace {

class ZoneComponentFactory : public ComponentFactory {
  public:
    ZoneComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(ZoneComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(ZoneComponent::kTypeId), int(sizeof(ZoneParams)), aZoneComponentStructDesc, 4);
    }
    int GetPriority() override { return 10; }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new ZoneComponent(name, container, params);
    }
};

ZoneComponentFactory gZoneCompFact;

} // namespace

// Calling this empty function from another file makes the linker keep this object file when it
// sits in a static library, and with it the registration done by gZoneCompFact.
void ZoneComponentFactoryForceLink() {}

ZoneList::ZoneList(hkpRigidBody* body, PersonSim* owner) : person(owner) {
    if (body) HavokPhysics::SetObjectProperty(body, kZoneListProperty, this);
}

void ZoneList::AddZoneComponent(ZoneComponent* zone) {
    if (!zone || count >= kMaxZones) return;
    const float size = zone->GetSize();
    // Starts at the end, the right place when no held zone is smaller; an equal-sized newcomer
    // therefore goes last among its equals and is applied before them.
    int at = count;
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
    UpdatePersonSim(zone);
}

// Walks from the smallest zone to the largest with a fresh table, so a nested call caused by a
// property does not disturb the kinds recorded here.
void ZoneList::UpdatePersonSim(ZoneComponent* left) {
    int applied[32];
    int n = 0;
    // A property may turn a zone off, which takes it out of this list: the count is read again.
    for (int i = count - 1; i >= 0; --i)
        if (i < count && zones[i]) zones[i]->UpdatePersonSim(person, applied, &n, 32);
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
    if (!root || root->getType() != HK_BROADPHASE_HANDLE_ENTITY) return false;
    const hkpWorldObject* body = root->getOwner();
    *list = static_cast<ZoneList*>(HavokPhysics::GetObjectPropertyPtr(body, ZoneList::kZoneListProperty));
    *zone = static_cast<ZoneComponent*>(
        HavokPhysics::GetObjectPropertyPtr(phantom, ZoneComponent::kZoneProperty));
    // Both must be present: a body without a zone list, such as a loose object, is ignored.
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
