/*
 * Lets a level place NPCs, avoidance obstacles and portal switches as components that are turned
 * on and off. A creator that is on waits in Update until the camera is near, then allocates its
 * NPC and requests its creation; if an NPC of that name exists already, TurnOn adopts it instead.
 * Creator and NPC point at each other, so each path that parts them has to mind both links. The
 * obstacle lends a reader to the spatial manager while it is on, and the portal switch passes its
 * list of keys to the map cells. Static tables tie parameter keys to struct fields, and the
 * factories at the end use the same tables.
 */
#include "ai/ai_create_component.h"

#include <cmath>
#include <cstddef>

#include "ai/ai_desc.h"
#include "ai/ai_spatial_mgr.h"
#include "ai/map_cell_mgr.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/ptr32.h"
#include "core/script/desc_mgr.h"
#include "game/mission_mgr.h"

namespace {

constexpr u32 kPrioLow = 0x928878A1, kPrioHigh = 0x57451BCB;
constexpr u32 kVisionCone = 0x0C751B40, kVisionSimple = 0x8C65590E, kVisionSphere = 0x78091523;

// KEYROW takes a ready key, ROW hashes the name. The offset comes from the struct itself, so
// fields may move, but a field's type has to go on matching its row.
#define KEYROW(key, type, field, mask) {key, type, offsetof(AiCreateParams, field), mask, nullptr, 0}
#define ROW(name, type, field) KEYROW(Cinder::Crc32(name).Value(), type, field, 0)

// The flag rows share the one spawnFlags word and are told apart by mask. The count of 25 is
// repeated in the constructor and the factory, so a new row means changing all three.
const ComponentStructDescEntry aAiCreateComponentStructDesc[25] = {
    ROW("startOn", CFT_WORD, startOn),
    KEYROW(0x750F694A, CFT_WORD, onMessage, 0),
    KEYROW(0xEEE2EB16, CFT_WORD, stopMessage, 0),
    KEYROW(0xA3911CA7, CFT_WORD, offMessage, 0),
    KEYROW(0x992FC97A, CFT_WORD, actorname, 0),
    ROW("aiclass", CFT_WORD, aiclass),
    ROW("person", CFT_WORD, person),
    ROW("character", CFT_WORD, character),
    ROW("animtable", CFT_WORD, animtable),
    KEYROW(0x2B84BF78, CFT_WORD, spawnPath, 0),
    KEYROW(0xDC8182FF, CFT_WORD, spawnRank, 0),
    KEYROW(0x7A34B65C, CFT_WORD, createCallback, 0),
    ROW("deathcb", CFT_WORD, deathcb),
    ROW("deletecb", CFT_WORD, deletecb),
    KEYROW(0x7A7A8814, CFT_WORD, voLookupCallback, 0),
    ROW("prio", CFT_WORD, prio),
    KEYROW(0x597EBEB0, CFT_FLAG, spawnFlags, 0x4),
    KEYROW(0x7031C4EF, CFT_FLAG, spawnFlags, 0x2),
    KEYROW(0x99147160, CFT_FLAG, spawnFlags, 0x200),
    KEYROW(0xCE7947A0, CFT_FLAG, spawnFlags, 0x400),
    KEYROW(0x5AC90101, CFT_FLAG, spawnFlags, 0x800),
    KEYROW(0xCCF2D2F0, CFT_FLAG, spawnFlags, 0x1000),
    KEYROW(0x544FEF92, CFT_FLAG, spawnFlags, 0),
    KEYROW(0x41F4D233, CFT_WORD, respawn, 0),
    ROW("visionmode", CFT_WORD, visionmode),
};
#undef ROW
#undef KEYROW

const ComponentStructDescEntry aAiAvoidComponentStructDesc[4] = {
    LEVEL_ROW(AiAvoidParams, startOn, CFT_WORD),
    LEVEL_ROW_NAMED(AiAvoidParams, "turnOnMessage", onMessage, CFT_WORD),
    LEVEL_ROW_NAMED(AiAvoidParams, "turnOffMessage", offMessage, CFT_WORD),
    LEVEL_ROW(AiAvoidParams, radius, CFT_FLOAT),
};

const ComponentStructDescEntry aAiMapCtrlComponentStructDesc[4] = {
    LEVEL_ROW(AiMapCtrlParams, startOn, CFT_WORD),
    {0x253B536C, CFT_WORD, offsetof(AiMapCtrlParams, onMessage), 0, nullptr, 0},
    {0x78F28166, CFT_WORD, offsetof(AiMapCtrlParams, offMessage), 0, nullptr, 0},
    {0x45D86CD9, CFT_LIST, offsetof(AiMapCtrlParams, portals), 0, nullptr, 0},
};

int ContainerName(ComponentContainer* c) {
    return c ? c->GetName() : 0;
}

// Brings the matrix up to date, then returns a pointer to its translation row. It points into the
// container's matrix and is no copy, so don't keep it beyond the container.
const V_t* ContainerPos(ComponentContainer* c) {
    if (!c) return nullptr;
    c->UpdateCompMtx();
    return reinterpret_cast<const V_t*>(c->GetCompMtx()->m[3]);
}

// Key 0 means no callback. A global that exists but isn't a function gives null as well, so a
// wrong script name ends up as no callback.
VM::VMObject* GlobalFunction(u32 key) {
    if (!key) return nullptr;
    const VM::VarType* v = VM::GetVar(key);
    return v && v->type == VM::TYPE_FUNCTION ? v->Object() : nullptr;
}

} // namespace

// ---- aicreate ------------------------------------------------------------------------------------

AiCreateComponent::AiCreateComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aAiCreateComponentStructDesc, 25) {}

// The NPC's back pointer is cleared only if it still names this creator, since another may have
// adopted the NPC. The NPC itself is not removed.
AiCreateComponent::~AiCreateComponent() {
    if (AiNpc* npc = mpNpc) {
        mpNpc = nullptr;
        if (npc->mpCreateComponent == this) npc->mpCreateComponent = nullptr;
    }
}

// Turns the hashed words into small numbers. An unknown priority becomes 0, which Update treats
// like manual (4) when it picks the distance; an unknown vision mode becomes 0, the same as the
// cone.
void AiCreateComponent::Init() {
    const u32 p = mParams.prio;
    mnPriority = p == kPrioLow ? 1 : p == Cinder::Crc32("normal").Value() ? 2 : p == kPrioHigh ? 3
                 : p == Cinder::Crc32("manual").Value() ? 4 : 0;
    const u32 v = mParams.visionmode;
    mnVisionMode = v == kVisionSimple ? 1 : v == kVisionSphere ? 2 : 0;
    (void)kVisionCone;
}

int AiCreateComponent::BuildAiName() const {
    return mParams.actorname ? int(mParams.actorname) : ContainerName(mpContainer);
}

// Also forgets a death, so switching on is what lets a dead NPC be created again. With no NPC of
// that name to adopt, the next Update in range makes one.
void AiCreateComponent::TurnOn() {
    mbEnabled = 1;
    mbDied = 0;
    if (!mpNpc) {
        if (AiNpc* npc = AiSpatialMgr::FindAi(BuildAiName())) {
            mpNpc = npc;
            npc->UseAiCreateComponent(this);
        }
    }
}

// Both links are cut before the NPC is taken away, so its removal no longer finds this creator.
// The stop message asks for a removal, the off message removes at once.
void AiCreateComponent::TurnOff(int now) {
    mbEnabled = 0;
    AiNpc* npc = mpNpc;
    mpNpc = nullptr;
    if (!npc) return;
    if (npc->mpCreateComponent == this) npc->mpCreateComponent = nullptr;
    if (now)
        AiSpatialMgr::AiRemove(npc);
    else
        AiSpatialMgr::AiRemoveRequest(npc);
}

// The creator loses its NPC. With respawn set and no death it stays on, and Update creates the NPC
// again when in range; after a death mbDied blocks that until TurnOn or PersistenceReset clears
// it.
void AiCreateComponent::ReleaseAi(int died) {
    mpNpc = nullptr;
    if (!mParams.respawn) mbEnabled = 0;
    if (died) mbDied = 1;
}

// Another creator adopted the NPC: it is no longer this one's to bring back or take away, and this one
// stands down until switched on again.
void AiCreateComponent::HandOver(AiNpc* npc) {
    if (mpNpc != npc) return;
    mpNpc = nullptr;
    mbEnabled = 0;
}

void AiCreateComponent::Message(int msg) {
    // Message 0 has to be dropped here, or it would match any message parameter that was left at
    // 0.
    if (!msg) return;
    if (u32(msg) == mParams.onMessage) {
        TurnOn();
    } else if (u32(msg) == mParams.stopMessage) {
        TurnOff(0);
    } else if (u32(msg) == mParams.offMessage) {
        TurnOff(1);
    }
}

void AiCreateComponent::Update(float dt) {
    Component::Update(dt);
    if (!mbEnabled || mpNpc || mbDied) return;
    const V_t* at = ContainerPos(mpContainer);
    if (!at) return;
    // The limit depends on the priority and is tested on each axis by itself: with a limit of 3, a
    // dx of 4 is too far even when dz is 0. Priorities 0 and 4 use 127.
    const int limit = mnPriority == 1   ? AiSpatialMgr::GetCellDistFreezScriptLow()
                      : mnPriority == 2 ? AiSpatialMgr::GetCellDistFreezScriptNormal()
                      : mnPriority == 3 ? AiSpatialMgr::GetCellDistFreezScriptHigh()
                                        : 127;
    short dx, dz;
    AiSpatialMgr::DeltaPos2Cam(at, &dx, &dz);
    if (dx > limit || dz > limit) return;
    const int name = BuildAiName();
    const auto* cls = static_cast<const AiClassDesc*>(DescMgr::FindID(int(mParams.aiclass), -1));
    AiNpc* npc = AiSpatialMgr::AiAlloc(name, mnPriority);
    // With no NPC to be had, mpNpc stays null and the next update tries again.
    if (!npc) return;
    mpNpc = npc;
    const Mtx_t* m = mpContainer->GetCompMtx();
    // The yaw is the angle of the matrix's third row in the ground plane, z over x: a row of (0,
    // 0, 1) gives a quarter turn, pi / 2.
    const float yaw = std::atan2(m->m[2][2], m->m[2][0]);
    const u32 flags = GetCreateFlag();
    AiSpatialMgr::AiCreateRequestNormal(npc, cls, int(mParams.person), int(mParams.character), int(mParams.animtable),
                                        int(mParams.spawnPath), mParams.spawnRank, GlobalFunction(mParams.createCallback),
                                        GlobalFunction(mParams.deathcb), GlobalFunction(mParams.deletecb),
                                        GlobalFunction(mParams.voLookupCallback), mnPriority, 4, int(flags | 0x80),
                                        mnVisionMode, at, yaw, int(flags & 0x800), nullptr, nullptr, nullptr, nullptr,
                                        int(flags & 0x1000));
    npc->UseAiCreateComponent(this);
    npc->AddMission(MissionMgr::GetCurrentMission());
    npc->KestrelDeactivate();
}

// Writes four bytes, two of state and two zeros. PersistenceLoad must step over the same four, or
// whatever is read after it would be out of place.
void* AiCreateComponent::PersistenceSave(void* cursor) {
    auto* b = static_cast<u8*>(cursor);
    b[0] = mbEnabled;
    b[1] = mbDied;
    b[2] = b[3] = 0;
    return b + 4;
}

void* AiCreateComponent::PersistenceLoad(void* cursor) {
    const auto* b = static_cast<const u8*>(cursor);
    mbDied = b[1];
    if (!b[0]) {
        mbEnabled = 0;
        if (mpNpc) AiSpatialMgr::AiRemoveRequest(mpNpc);
    } else if (!mbDied && mParams.respawn) {
        // A creator saved as on is switched on here only if it respawns and its NPC had not died;
        // otherwise mbEnabled keeps the value it has.
        TurnOn();
    }
    return static_cast<u8*>(cursor) + 4;
}

void AiCreateComponent::PersistenceReset() {
    if (mParams.startOn) {
        TurnOn();
    } else {
        mbEnabled = 0;
        if (mpNpc) AiSpatialMgr::AiRemoveRequest(mpNpc);
    }
    // Comes after both branches, so a creator that starts off also forgets a death.
    mbDied = 0;
}

// ---- aiavoid -------------------------------------------------------------------------------------

const V_t* AiAvoidReader::GetPosition() const {
    return mpComponent ? ContainerPos(mpComponent->GetContainer()) : nullptr;
}

const V_t* AiAvoidReader::GetVelocity() const {
    // An obstacle always reports standing still. The vector is static because callers get a
    // pointer that must outlive the call.
    static const V_t sNullVect{};
    return &sNullVect;
}

float AiAvoidReader::GetRadius() const {
    return mpComponent ? mpComponent->Params().radius : 0.0f;
}

AiAvoidComponent::AiAvoidComponent(int name, ComponentContainer* container, const void* params)
    : AiSwitchComponent(name, container, params, aAiAvoidComponentStructDesc, 4, 0) {}

AiAvoidComponent::~AiAvoidComponent() {
    // The reader is with the spatial manager only while the component is on, and must be taken out
    // before the delete or the manager would keep a dangling pointer.
    if (mnOn && mpReader) AiSpatialMgr::ReaderRemove(mpReader);
    delete mpReader;
}

void AiAvoidComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    AiSwitchComponent::LoadParams(first, fromArchetype);
    // Runs after the base class has filled in the parameters. A radius of -2, infinity or NaN
    // becomes 0, while 1.5 stays.
    if (!std::isfinite(mParams.radius) || mParams.radius < 0) mParams.radius = 0;
}

void AiAvoidComponent::Init() {
    if (!mpReader) mpReader = new AiAvoidReader(this);
    if (!mpReader) return;
    mpReader->SetFlags(AiSpatialReader::kFlagRegistered);
    // A container that can't move gives a reader without the dynamic flag.
    if (mpContainer && !mpContainer->IsMovable()) mpReader->ClrFlags(AiSpatialReader::kFlagDynamic);
}

void AiAvoidComponent::TurnOn() {
    // The mnOn test keeps adding and removing in pairs: a second switch-on would otherwise
    // register the same reader twice.
    if (mnOn || !mpReader) return;
    mnOn = 1;
    AiSpatialMgr::ReaderAdd(mpReader);
}

void AiAvoidComponent::TurnOff() {
    if (!mnOn) return;
    mnOn = 0;
    AiSpatialMgr::ReaderRemove(mpReader);
}

// ---- the map controller --------------------------------------------------------------------------

AiMapCtrlComponent::AiMapCtrlComponent(int name, ComponentContainer* container, const void* params)
    : AiSwitchComponent(name, container, params, aAiMapCtrlComponentStructDesc, 4, 1) {}

namespace {
// The list is stored in the parameters as a packed 32-bit pointer and unpacked for each use. A
// component without a list switches nothing.
void SwitchPortals(const AiMapCtrlParams& p, bool on) {
    const auto* list = Ptr32_Unpack<const ComponentListHeader>(p.portals);
    if (!list) return;
    for (u32 i = 0; i < list->count; ++i) {
        if (on)
            MapCellMgr::ActivatePortal(list->keys[i]);
        else
            MapCellMgr::DeactivatePortal(list->keys[i]);
    }
}
} // namespace

void AiMapCtrlComponent::TurnOn() {
    // Portals are touched only when the state changes, so a repeated switch-on doesn't activate
    // them again.
    if (mnOn) return;
    mnOn = 1;
    SwitchPortals(mParams, true);
}

void AiMapCtrlComponent::TurnOff() {
    if (!mnOn) return;
    mnOn = 0;
    SwitchPortals(mParams, false);
}

// ---- factories -----------------------------------------------------------------------------------

namespace {
// Each factory repeats the table and row count that the component's constructor passes on; the two
// have to agree.
LevelFactory<AiCreateComponent> gAiCreateCompFact(AiCreateComponent::kTypeId, sizeof(AiCreateParams),
                                                  aAiCreateComponentStructDesc, 25);
LevelFactory<AiAvoidComponent> gAiAvoidCompFact(AiAvoidComponent::kTypeId, sizeof(AiAvoidParams),
                                                aAiAvoidComponentStructDesc, 4);
LevelFactory<AiMapCtrlComponent> gAiMapCtrlCompFact(AiMapCtrlComponent::kTypeId, sizeof(AiMapCtrlParams),
                                                    aAiMapCtrlComponentStructDesc, 4);
} // namespace

// Empty on purpose: a call from elsewhere makes the linker keep this object file, and with it the
// factory objects above, which nothing here refers to by name.
void AiComponentsFactoryForceLink() {}
