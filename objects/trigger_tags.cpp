// The trigger tags: camera shake, rumble, point of interest and camera point of interest. Each adds its
// type to its container's trigger; the trigger says where, the tag says what.
#include <cmath>
#include <cstring>

#include "host/os/os.h"
#include "core/matrix.h"
#include "objects/camera_poi_component.h"
#include "objects/camera_shake_component.h"
#include "objects/level_component.h"
#include "objects/point_of_interest_component.h"
#include "objects/rumble_component.h"
#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"

namespace {

// Adds the type to the container's trigger (put back into the broadphase under the new mask). A tag
// that needs its trigger reports a container without one.
void Tag(Component* tag, const char* type, bool required) {
    // Runs from each tag's Init, so the trigger must already be among the container's components
    // by then; nothing here tries again later.
    ComponentContainer* c = tag->GetContainer();
    auto* t = c ? static_cast<TriggerComponent*>(c->GetComponentByType(int(TriggerComponent::kTypeId))) : nullptr;
    if (!t) {
        // Only the two point-of-interest tags pass true. Camera shake and rumble leave quietly
        // when there is no trigger.
        if (required)
            OSReport("%s: %08x has no trigger; nobody hears it\n", type, unsigned(c ? c->GetName() : 0));
        return;
    }
    // Adds to the mask instead of replacing it, so several tags can share one trigger. The commit
    // has to follow for the new mask to take effect.
    t->AddCollisionFilter(TriggerMgr::ParseCollisionFilterStr(type));
    t->CommitCollisionFilter();
}

int ContainerName(const Component* c) {
    return c->GetContainer() ? c->GetContainer()->GetName() : 0;
}

// Shared by the four LoadParams here; n must be the number of rows in the table passed with it.
void Load(void* block, const ComponentHeader* first, int n, const ComponentStructDescEntry* rows, Component* c,
          int fromArchetype) {
    Component_InitStruct(block, first, unsigned(n), rows, c->GetName(),
                         c->GetContainer() ? c->GetContainer()->GetName() : 0, fromArchetype);
}

// The row counts are written out again in LoadParams and in the factories below, so a new row
// means changing three places.
const ComponentStructDescEntry kShakeRows[5] = {
    LEVEL_ROW(CameraShakeParams, startOn, CFT_WORD),      LEVEL_ROW(CameraShakeParams, turnOnMessage, CFT_WORD),
    LEVEL_ROW(CameraShakeParams, turnOffMessage, CFT_WORD), LEVEL_ROW(CameraShakeParams, time, CFT_FLOAT),
    LEVEL_ROW(CameraShakeParams, strength, CFT_FLOAT),
};
const ComponentStructDescEntry kRumbleRows[3] = {
    LEVEL_ROW(RumbleParams, innerradius, CFT_FLOAT),
    LEVEL_ROW(RumbleParams, outerradius, CFT_FLOAT),
    LEVEL_ROW(RumbleParams, strength, CFT_FLOAT),
};
const ComponentStructDescEntry kPoiRows[6] = {
    LEVEL_ROW(PointOfInterestParams, type, CFT_WORD),         LEVEL_ROW(PointOfInterestParams, priority, CFT_WORD),
    LEVEL_ROW(PointOfInterestParams, lookRange, CFT_FLOAT),   LEVEL_ROW(PointOfInterestParams, lookTime, CFT_FLOAT),
    LEVEL_ROW(PointOfInterestParams, lookAgainTime, CFT_FLOAT), LEVEL_ROW(PointOfInterestParams, offset, CFT_VECTOR),
};
const ComponentStructDescEntry kCameraPoiRows[3] = {
    LEVEL_ROW(CameraPOIParams, cameraReleaseMessage, CFT_WORD),
    LEVEL_ROW(CameraPOIParams, activatetext, CFT_WORD),
    LEVEL_ROW(CameraPOIParams, activeText, CFT_WORD),
};

// Each factory's block size has to be that of the struct its rows take their offsets from.
LevelFactory<CameraShakeComponent> gCameraShakeCompFact(CameraShakeComponent::kTypeId, sizeof(CameraShakeParams),
                                                        kShakeRows, 5);
LevelFactory<RumbleComponent> gRumbleCompFact(RumbleComponent::kTypeId, sizeof(RumbleParams), kRumbleRows, 3);
LevelFactory<PointOfInterestComponent> gPointOfInterestCompFact(PointOfInterestComponent::kTypeId,
                                                                sizeof(PointOfInterestParams), kPoiRows, 6);
LevelFactory<CameraPOIComponent> gCameraPOICompFact(CameraPOIComponent::kTypeId, sizeof(CameraPOIParams),
                                                    kCameraPoiRows, 3);

} // namespace

// Camera shake ---------------------------------------------------------------------------------------------

CameraShakeComponent::CameraShakeComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
    // Must follow the copy, since it reads startOn from the block.
    mbOn = mParams.startOn ? 1 : 0;
}

void CameraShakeComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Load(&mParams, first, 5, kShakeRows, this, fromArchetype);
    // The checks follow Load because Load writes the fields; before it they would test the old
    // values.
    CheckFinite(&mParams.time, 0, "camerashake", "time", ContainerName(this));
    CheckFinite(&mParams.strength, 0, "camerashake", "strength", ContainerName(this));
}

void CameraShakeComponent::Init() {
    // Set again because LoadParams may have changed startOn since the constructor ran.
    mbOn = mParams.startOn ? 1 : 0;
    Tag(this, "camerashake", false);
}

void CameraShakeComponent::Message(int msg) {
    // 0 is what an unset key holds; let through, it would match an empty turnOffMessage and switch
    // the shake off.
    if (!msg) return;
    // Both keys equal: the message turns the shake off.
    if (u32(msg) == mParams.turnOffMessage)
        mbOn = 0;
    else if (u32(msg) == mParams.turnOnMessage)
        mbOn = 1;
}

void* CameraShakeComponent::PersistenceLoad(void* cursor) {
    // Any non-zero word counts as on, which brings mbOn back to 0 or 1.
    mbOn = LoadWord(cursor) ? 1 : 0;
    return cursor;
}

void* CameraShakeComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, mbOn);
}

// Rumble ---------------------------------------------------------------------------------------------------

RumbleComponent::RumbleComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    // Without a block the header's defaults stay: full strength 1 up to a distance of 1, none from
    // 5 on.
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

void RumbleComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Load(&mParams, first, 3, kRumbleRows, this, fromArchetype);
    CheckFinite(&mParams.innerradius, 0, "rumble", "innerradius", ContainerName(this));
    CheckFinite(&mParams.outerradius, 0, "rumble", "outerradius", ContainerName(this));
    CheckFinite(&mParams.strength, 0, "rumble", "strength", ContainerName(this));
}

void RumbleComponent::Init() {
    Tag(this, "rumble", false);
}

float RumbleComponent::CalculateRumbleStrength(const V_t* pos) const {
    const Mtx_t* m = mpContainer ? mpContainer->GetCompMtx() : nullptr;
    // With no position or no matrix there is no distance to measure, and the full strength is
    // returned, not 0.
    if (!m || !pos) return mParams.strength;
    const float dx = pos->x - m->m[3][0], dy = pos->y - m->m[3][1], dz = pos->z - m->m[3][2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float inner = mParams.innerradius, outer = mParams.outerradius;
    if (d <= inner) return mParams.strength;
    // Also covers radii given in reverse order: with inner 5 and outer 1, a distance of 3 has
    // already returned full strength and 6 ends here with 0, so such radii do not reach the
    // division.
    if (d > outer) return 0.0f;
    // With the defaults 1, 5 and 1, a distance of 3 gives (1 - 2 / 4) * 1 = 0.5, and a distance of
    // 5 gives 0.
    return (1 - (d - inner) / (outer - inner)) * mParams.strength; // inner < d <= outer: outer > inner
}

// Point of interest ----------------------------------------------------------------------------------------

PointOfInterestComponent::PointOfInterestComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

void PointOfInterestComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Load(&mParams, first, 6, kPoiRows, this, fromArchetype);
    CheckFinite(&mParams.lookRange, 0, "pointofinterest", "lookRange", ContainerName(this));
    CheckFinite(&mParams.lookTime, 0, "pointofinterest", "lookTime", ContainerName(this));
    CheckFinite(&mParams.lookAgainTime, -1, "pointofinterest", "lookAgainTime", ContainerName(this));
}

void PointOfInterestComponent::Init() {
    // Kept squared so that a distance test can do without a square root: a range of 4 becomes 16.
    // A later change of lookRange needs another Init to show here.
    mfLookRangeSq = mParams.lookRange * mParams.lookRange;
    Tag(this, "pointofinterest", true);
}

void PointOfInterestComponent::Update(float) {
    // GetContainerMtx only passes the container's matrix on, so it is refreshed here on each
    // Update.
    if (mpContainer) mpContainer->UpdateCompMtx();
}

const Mtx_t* PointOfInterestComponent::GetContainerMtx() const {
    // Built on the first call and shared by all instances, so that a component without a container
    // still hands out a valid matrix.
    static Mtx_t identity = [] {
        Mtx_t m;
        PSMTX44Identity(&m);
        return m;
    }();
    return mpContainer ? mpContainer->GetCompMtx() : &identity;
}

// Camera point of interest ---------------------------------------------------------------------------------

CameraPOIComponent::CameraPOIComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

void CameraPOIComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Load(&mParams, first, 3, kCameraPoiRows, this, fromArchetype);
}

void CameraPOIComponent::Init() {
    Tag(this, "camerapointofinterest", true);
}

void CameraPOIComponent::Update(float) {
    if (mpContainer) mpContainer->UpdateCompMtx();
}

// A call to either of these empty functions makes the linker keep this file's object, and so all
// four factories above.
void PointOfInterestComponentFactoryForceLink() {}
void TriggerTagFactoriesForceLink() {}
