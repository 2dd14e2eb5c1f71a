/*
 * Keeps a box-shaped volume in the physics world while a zone is on and lets the zone's properties
 * act on persons. The phantom is the state: mpPhantom set means on, null means off, and messages,
 * loads and resets all go through CreatePhantom and DestroyPhantom. The box comes from the placed
 * instance's header or, without an instance, from the parameters, and is turned to world space.
 * Properties join the zone in their Init, and both sides undo the link when destroyed. One
 * listener, owned by the factory, serves every zone.
 */
#include "objects/zone_component.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/vector.h"
#include "host/os/os.h"
#include "objects/zone_list.h"
#include "objects/zone_properties.h"
#include "physics/havok_physics.h"
#include "render/light_state.h"

namespace {
const ComponentStructDescEntry kZoneRows[4] = {
    LEVEL_ROW(ZoneParams, startOn, CFT_WORD),
    LEVEL_ROW(ZoneParams, onMessage, CFT_WORD),
    LEVEL_ROW(ZoneParams, offMessage, CFT_WORD),
    LEVEL_ROW(ZoneParams, box, CFT_BOX),
};

// The header words of a placed instance that hold the zone: its size, then its two corners.
constexpr int kSizeWord = 0, kCornerWord = 1;

float HeaderFloat(const RomInstance* r, int word) {
    float f;
    std::memcpy(&f, &r->tools76[word], 4);
    return f;
}

void ZoneBoxOfZone(const ZoneComponent* zone, V_t* min, V_t* max) {
    zone->GetAABBMinMax(min, max);
}

class ZoneComponentFactory : public LevelFactory<ZoneComponent> {
  public:
    ZoneComponentFactory() : BlockFactory(ZoneComponent::kTypeId, sizeof(ZoneParams), kZoneRows, 4, 10) {}
    ~ZoneComponentFactory() override { delete mpListener; }
    void Create() override {
        BlockFactory::Create();
        LightState::mpZoneBox = ZoneBoxOfZone;
    }
    ZoneListener* RequestListener() {
        if (!mpListener) mpListener = new ZoneListener;
        return mpListener;
    }

  private:
    ZoneListener* mpListener = nullptr;
};
ZoneComponentFactory gZoneCompFact;
} // namespace

namespace {
// Two corners in the container's space through its world matrix, per-axis minimum and maximum.
bool WorldBox(const ComponentContainer* c, V_t corner[2], V_t* min, V_t* max) {
    for (int k = 0; k < 2; ++k) {
        // fmin and fmax return the other operand when one is NaN, so a bad corner must be refused
        // here; the last check could miss it.
        if (!std::isfinite(corner[k].x) || !std::isfinite(corner[k].y) || !std::isfinite(corner[k].z))
            return false;
        Mtx_MulV(c->GetCompMtx(), &corner[k], &corner[k]);
    }
    // The matrix can swap the corners' order: a half turn about y takes (-1, 0, -2) and (3, 2, 4)
    // to (1, 0, 2) and (-3, 2, -4), which gives min (-3, 0, -4) and max (1, 2, 2).
    min->x = std::fmin(corner[0].x, corner[1].x), max->x = std::fmax(corner[0].x, corner[1].x);
    min->y = std::fmin(corner[0].y, corner[1].y), max->y = std::fmax(corner[0].y, corner[1].y);
    min->z = std::fmin(corner[0].z, corner[1].z), max->z = std::fmax(corner[0].z, corner[1].z);
    return std::isfinite(min->x) && std::isfinite(min->y) && std::isfinite(min->z) && std::isfinite(max->x) &&
           std::isfinite(max->y) && std::isfinite(max->z);
}
} // namespace

bool Zone_InstanceBox(const ComponentContainer* c, V_t* min, V_t* max) {
    const RomInstance* r = c ? c->GetRomInstance() : nullptr;
    if (!r) return false;
    V_t corner[2];
    for (int k = 0; k < 2; ++k) {
        // Word 0 is the size, so corner 0 is read from words 1 to 3 and corner 1 from words 4 to
        // 6.
        corner[k].x = HeaderFloat(r, kCornerWord + 3 * k);
        corner[k].y = HeaderFloat(r, kCornerWord + 3 * k + 1);
        corner[k].z = HeaderFloat(r, kCornerWord + 3 * k + 2);
    }
    return WorldBox(c, corner, min, max);
}

bool ZoneComponent::ParamsBox(V_t* min, V_t* max) const {
    if (!mpContainer || mpContainer->GetRomInstance()) return false;
    const f32* b = mParams.box;
    // Refused only when all three axes match, as in a zeroed block. A flat box such as (0, 0, 0)
    // to (4, 0, 4) passes.
    if (b[0] == b[3] && b[1] == b[4] && b[2] == b[5]) return false; // no box given
    V_t corner[2] = {V_t{{b[0], b[1], b[2]}}, V_t{{b[3], b[4], b[5]}}};
    return WorldBox(mpContainer, corner, min, max);
}

ZoneListener* ZoneComponent::RequestListener() {
    return gZoneCompFact.RequestListener();
}

ZoneComponent::ZoneComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, kZoneRows, 4) {
    mpListener = RequestListener();
}

ZoneComponent::~ZoneComponent() {
    // The phantom goes first, while the properties are still linked, because removing it makes the
    // persons leave. ForgetZone then keeps the properties' destructors from calling into a dead
    // zone.
    DestroyPhantom();
    for (int i = 0; i < mnProperties; ++i)
        mapProperties[i]->ForgetZone();
}

float ZoneComponent::GetSize() const {
    const RomInstance* r = mpContainer ? mpContainer->GetRomInstance() : nullptr;
    if (!r) return 0;
    const float size = HeaderFloat(r, kSizeWord);
    return std::isfinite(size) ? size : 0; // refused when the phantom was made
}

bool ZoneComponent::CalcBox(V_t* min, V_t* max) const {
    if (Zone_InstanceBox(mpContainer, min, max) || ParamsBox(min, max)) return true;
    OSReport("ZoneComponent %08x of %08x: the zone has no placed instance or box parameter with a finite box; "
             "it stays off\n",
             unsigned(mvName), mpContainer ? unsigned(mpContainer->GetName()) : 0u);
    return false;
}

void ZoneComponent::CreatePhantom() {
    hkpWorld* world = HavokPhysics::GetWorld();
    // When the zone is already on, no second phantom is made. Without a world it stays off until
    // another message, load or reset asks again.
    if (mpPhantom || !world || !mpContainer) return;
    const RomInstance* r = mpContainer->GetRomInstance();
    if (r && !std::isfinite(HeaderFloat(r, kSizeWord))) {
        OSReport("ZoneComponent %08x of %08x: the zone's size is not a number; it stays off\n", unsigned(mvName),
                 unsigned(mpContainer->GetName()));
        return;
    }
    mpContainer->UpdateCompMtx();
    V_t min, max;
    if (!CalcBox(&min, &max)) return;
    const hkAabb box(hkVector4(min.x, min.y, min.z, 0), hkVector4(max.x, max.y, max.z, 0));
    auto* phantom = new hkpAabbPhantom(box, kFilterInfo);
    HavokPhysics::SetObjectProperty(phantom, kZoneProperty, this);
    if (mpListener) phantom->addPhantomOverlapListener(mpListener);
    // Stored before the phantom enters the world: a property may switch this zone off during that
    // call, and DestroyPhantom must then find the phantom.
    mpPhantom = phantom;
    // The persons already inside hear it now: their properties may switch zones, this one included.
    world->addPhantom(phantom);
}

void ZoneComponent::DestroyPhantom() {
    hkpAabbPhantom* phantom = mpPhantom;
    if (!phantom) return;
    // Cleared first, so a call back into the zone during the removal finds it off and cannot
    // release the phantom twice.
    mpPhantom = nullptr;
    if (hkpWorld* world = phantom->getWorld()) world->removePhantom(phantom); // the persons leave
    phantom->removeReference();
}

void ZoneComponent::Update(float dt) {
    Component::Update(dt);
    if (!mpPhantom || !mpContainer || !mpContainer->IsMovable()) return;
    V_t min, max;
    // Asks the two sources directly and not through CalcBox, which would print its report on each
    // failing frame. On failure the phantom keeps its last box.
    if (!Zone_InstanceBox(mpContainer, &min, &max) && !ParamsBox(&min, &max)) return;
    mpPhantom->setAabb(hkAabb(hkVector4(min.x, min.y, min.z, 0), hkVector4(max.x, max.y, max.z, 0)));
}

void ZoneComponent::Message(int msg) {
    if (!msg) return;
    if (u32(msg) == mParams.onMessage)
        CreatePhantom();
    else if (u32(msg) == mParams.offMessage)
        DestroyPhantom();
}

void* ZoneComponent::PersistenceLoad(void* cursor) {
    if (LoadWord(cursor))
        CreatePhantom();
    else
        DestroyPhantom();
    return cursor;
}

void ZoneComponent::PersistenceReset() {
    if (mParams.startOn)
        CreatePhantom();
    else
        DestroyPhantom();
}

void ZoneComponent::AddZoneProperties(ZonePropertiesComponent* property) {
    if (!property || mnProperties >= kMaxProperties) return;
    for (int i = 0; i < mnProperties; ++i)
        if (mapProperties[i] == property) return;
    mapProperties[mnProperties++] = property;
}

void ZoneComponent::RemoveZoneProperties(ZonePropertiesComponent* property) {
    for (int i = 0; i < mnProperties; ++i)
        if (mapProperties[i] == property) {
            // Closing the gap keeps the order, which decides who wins in UpdatePersonSim: A, B, C
            // without B becomes A, C.
            for (int j = i; j + 1 < mnProperties; ++j)
                mapProperties[j] = mapProperties[j + 1];
            mapProperties[--mnProperties] = nullptr;
            return;
        }
}

void ZoneComponent::GetAABBMinMax(V_t* min, V_t* max) const {
    if (!mpPhantom) {
        *min = *max = V_t{};
        return;
    }
    const hkAabb& box = mpPhantom->getAabb();
    min->x = box.m_min(0), min->y = box.m_min(1), min->z = box.m_min(2);
    max->x = box.m_max(0), max->y = box.m_max(1), max->z = box.m_max(2);
}

namespace {
bool InTable(const int* table, int n, int kind) {
    for (int i = 0; i < n; ++i)
        if (table[i] == kind) return true;
    return false;
}
} // namespace

void ZoneComponent::UpdatePersonSim(PersonSim* person, int* table, int* count, int max) {
    for (int i = 0; i < mnProperties; ++i) {
        ZonePropertiesComponent* prop = mapProperties[i];
        const int kind = prop->GetType();
        // The table holds the kinds already applied, including any the caller passed in, so the
        // first property of a kind wins. Once it is full, further kinds still act but are not
        // recorded.
        if (InTable(table, *count, kind)) continue;
        prop->UpdatePersonSim(person);
        if (*count < max) table[(*count)++] = kind;
    }
}

void ZoneComponent::SetPersonSimDefaults(PersonSim* person, int* table, int count) {
    for (int i = 0; i < mnProperties; ++i) {
        ZonePropertiesComponent* prop = mapProperties[i];
        // A kind in the table has been set by a property, so its default must not overwrite it.
        if (!InTable(table, count, prop->GetType())) prop->SetPersonSimDefaults(person);
    }
}

// ---- the properties' base and the wind's direction -----------------------------------------------------

ZonePropertiesComponent::~ZonePropertiesComponent() {
    if (mpZone) mpZone->RemoveZoneProperties(this);
}

void ZonePropertiesComponent::Init() {
    if (mpZone || !mpContainer) return;
    auto* zone = static_cast<ZoneComponent*>(mpContainer->GetComponentByType(int(ZoneComponent::kTypeId)));
    // Tested here because AddZoneProperties drops a property silently when the zone is full;
    // mpZone would then name a zone that does not list it.
    if (!zone || zone->GetPropertyCount() >= ZoneComponent::kMaxProperties) return;
    zone->AddZoneProperties(this);
    mpZone = zone;
}

void WindZoneComponent::GetDirection(V_t* out) const {
    if (!mpContainer) {
        *out = V_t{{0, 0, 1}};
        return;
    }
    // Row 2 is the container's z axis in world space and carries its scale, hence the normalising:
    // (0, 0, 2) becomes (0, 0, 1).
    const Mtx_t* m = mpContainer->GetCompMtx();
    *out = V_t{{m->m[2][0], m->m[2][1], m->m[2][2]}};
    V_Norm(out);
}

void ZoneComponentForceLink() {}
