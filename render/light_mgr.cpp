/*
 * Keeps lights and lit objects as boxes in one broadphase and passes the start and end of each
 * light-object overlap to the object's light state. Entries, triggers and states come from fixed
 * pools whose used members fill the front; freeing one swaps the last used member into its place,
 * so a slot number can change whenever something is removed. Adding or removing a box delivers its
 * enter or exit calls at once, while a moved box has to wait for the next Update. Create must come
 * first, since without a manager nothing is added.
 */
#include "render/light_mgr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/os/os.h"

float LightMgr::saGlobalAmbient[4] = {0, 0, 0, 0};
hkpBroadPhaseHandle** LightMgr::sapBroadPhaseObjects = nullptr;
hkAabb* LightMgr::saBroadPhaseAABBs = nullptr;
LightTrigger** LightMgr::sapTriggers = nullptr;
LightState** LightMgr::sapListeners = nullptr;
Light* LightMgr::sapSpecularLights[kMaxSpecular] = {};
LightMgr* LightMgr::spLightMgr = nullptr;
hkpBroadPhase* LightMgr::spBroadPhase = nullptr;
s16 LightMgr::snBroadPhaseObjects = 0;
s16 LightMgr::snTriggers = 0;
s16 LightMgr::snListeners = 0;
s16 LightMgr::snSpecularLights = 0;

namespace {
LightMgrHkBroadPhaseHandle* AsEntry(hkpBroadPhaseHandle* h) {
    return static_cast<LightMgrHkBroadPhaseHandle*>(h);
}
// 0x7FFF, far above the 256 trigger slots; AddLight leaves it in a light it had no room for.
constexpr u32 kNoSlot = Light::SLOT_MASK >> Light::SLOT_SHIFT;
} // namespace

// ---- broadphase entries ---------------------------------------------------------------------------

LightMgrHkBroadPhaseHandle* LightMgrHkBroadPhaseHandle::Create(int kind, void* owner) {
    if (!LightMgr::spLightMgr) return nullptr;
    if (LightMgr::snBroadPhaseObjects >= LightMgr::kMaxEntries) {
        OSReport("LightMgr: all %d broadphase entries are in use; the %s is not lit\n", LightMgr::kMaxEntries,
                 kind == STATE ? "object" : "light");
        return nullptr;
    }
    // Slots below snBroadPhaseObjects are in use. The box at this slot still holds old values, so
    // the owner must write it before calling AddToBroadPhase.
    const s16 slot = LightMgr::snBroadPhaseObjects++;
    auto* e = AsEntry(LightMgr::sapBroadPhaseObjects[slot]);
    e->mvKind = s16(kind);
    e->mpOwner = owner;
    e->mvSlot = slot;
    return e;
}

// Fetch the address anew each time: destroying another entry can move this one's box to a
// different slot.
hkAabb* LightMgrHkBroadPhaseHandle::GetAABB() {
    return &LightMgr::saBroadPhaseAABBs[mvSlot];
}

void LightMgrHkBroadPhaseHandle::AddToBroadPhase() {
    LightMgr* mgr = LightMgr::spLightMgr;
    // The pair list is shared by the whole manager and is walked by Enter, so a light state must
    // not add another box from inside its enter call.
    mgr->maNewPairs.clear();
    LightMgr::spBroadPhase->addObject(this, *GetAABB(), mgr->maNewPairs);
    LightMgr::Enter(mgr->maNewPairs);
}

void LightMgrHkBroadPhaseHandle::Destroy() {
    LightMgr* mgr = LightMgr::spLightMgr;
    // An entry whose box AttachLight turned down was never added, so there is nothing to remove.
    // Otherwise the exit calls must run before mvKind and mpOwner are cleared below, because Exit
    // reads both.
    if (m_id) {
        mgr->maLostPairs.clear();
        LightMgr::spBroadPhase->removeObject(this, mgr->maLostPairs);
        LightMgr::Exit(mgr->maLostPairs);
    }
    const s16 last = --LightMgr::snBroadPhaseObjects;
    const s16 slot = mvSlot;
    // Handles and boxes are parallel arrays and must move together. With 5 in use and slot 1
    // freed, entry 4 and its box move to slot 1, and this handle goes to slot 4 as the next free
    // one.
    if (slot != last) {
        auto* moved = AsEntry(LightMgr::sapBroadPhaseObjects[last]);
        LightMgr::sapBroadPhaseObjects[slot] = moved;
        moved->mvSlot = slot;
        LightMgr::saBroadPhaseAABBs[slot] = LightMgr::saBroadPhaseAABBs[last];
        LightMgr::sapBroadPhaseObjects[last] = this;
    }
    mvSlot = last;
    mvKind = 0;
    mpOwner = nullptr;
}

// ---- triggers -------------------------------------------------------------------------------------

void LightTrigger::Update() {
    // Only the box is rewritten here; overlaps change when the broadphase next reads it. A light
    // at (10, 0, 0) with radius 5 spans (5, -5, -5) to (15, 5, 5).
    if (!mpLight || !mpEntry) return;
    const f32 r = mpLight->outerRadius;
    const f32* p = mpLight->pos;
    *mpEntry->GetAABB() =
        hkAabb(hkVector4(p[0] - r, p[1] - r, p[2] - r), hkVector4(p[0] + r, p[1] + r, p[2] + r));
}

void LightTrigger::AttachLight(Light* light) {
    mpLight = light;
    mpEntry = LightMgrHkBroadPhaseHandle::Create(LightMgrHkBroadPhaseHandle::TRIGGER, this);
    // With the pool full, or a box turned down below, the trigger keeps its light but has no
    // entry. AddLight still counts it, so RemoveLight has to be called as usual.
    if (!mpEntry) return;
    Update();
    if (!mpEntry->GetAABB()->isValid()) {
        OSReport("LightMgr: a light has no finite box (at %g %g %g, radius %g); it lights nothing\n",
                 double(light->pos[0]), double(light->pos[1]), double(light->pos[2]),
                 double(light->outerRadius));
        mpEntry->Destroy();
        mpEntry = nullptr;
        return;
    }
    mpEntry->AddToBroadPhase();
}

void LightTrigger::DetachLight(Light*) {
    // the lit objects hear their exit while the trigger still knows the light
    if (mpEntry) mpEntry->Destroy();
    mpEntry = nullptr;
    mpLight = nullptr;
}

// ---- the manager ----------------------------------------------------------------------------------

LightMgr::LightMgr() {
    // A broadphase of boxes alone: nothing in it is a body, so there is no physics world around it to
    // step, no collision agent to register and no world box whose border could fix anything.
    mpBroadPhase = new hkpBroadPhase;
    spBroadPhase = mpBroadPhase;
    sapBroadPhaseObjects = static_cast<hkpBroadPhaseHandle**>(hkMemAlloc(sizeof(void*) * kMaxEntries));
    saBroadPhaseAABBs = static_cast<hkAabb*>(hkMemAlloc(sizeof(hkAabb) * kMaxEntries));
    for (int i = 0; i < kMaxEntries; ++i) {
        sapBroadPhaseObjects[i] =
            new (hkMemAlloc(sizeof(LightMgrHkBroadPhaseHandle))) LightMgrHkBroadPhaseHandle;
        new (&saBroadPhaseAABBs[i]) hkAabb;
    }
    sapTriggers = new LightTrigger*[kMaxTriggers];
    for (int i = 0; i < kMaxTriggers; ++i)
        sapTriggers[i] = new LightTrigger;
    sapListeners = new LightState*[kMaxStates];
    for (int i = 0; i < kMaxStates; ++i)
        sapListeners[i] = new LightState(s16(i));
    snBroadPhaseObjects = snTriggers = snListeners = snSpecularLights = 0;
    for (Light*& l : sapSpecularLights)
        l = nullptr;
    maNewPairs.reserve(kMaxEntries);
    maLostPairs.reserve(kMaxEntries);
}

LightMgr::~LightMgr() {
    if (snListeners || snTriggers || snSpecularLights)
        OSReport("LightMgr: destroyed with %d light states, %d lights and %d specular lights still in\n",
                 snListeners, snTriggers, snSpecularLights);
    // Whatever is still in: states and triggers leave the broadphase first.
    while (snListeners > 0)
        DeleteLightState(sapListeners[0]);
    for (int i = 0; i < kMaxTriggers; ++i) {
        if (sapTriggers[i]->mpEntry) sapTriggers[i]->DetachLight(sapTriggers[i]->mpLight);
        delete sapTriggers[i];
    }
    delete[] sapTriggers;
    for (int i = 0; i < kMaxStates; ++i)
        delete sapListeners[i];
    delete[] sapListeners;
    for (int i = 0; i < kMaxEntries; ++i) {
        // The handles were built by placement new in hkMemAlloc memory, so destructor and release
        // are separate steps.
        sapBroadPhaseObjects[i]->~hkpBroadPhaseHandle();
        hkMemFree(sapBroadPhaseObjects[i]);
    }
    hkMemFree(sapBroadPhaseObjects);
    hkMemFree(saBroadPhaseAABBs);
    delete mpBroadPhase;
    sapBroadPhaseObjects = nullptr;
    saBroadPhaseAABBs = nullptr;
    sapTriggers = nullptr;
    sapListeners = nullptr;
    spBroadPhase = nullptr;
    snBroadPhaseObjects = snTriggers = snListeners = snSpecularLights = 0;
    for (Light*& l : sapSpecularLights)
        l = nullptr;
}

LightMgr* LightMgr::Create() {
    if (!spLightMgr) spLightMgr = new LightMgr;
    return spLightMgr;
}

void LightMgr::Destroy() {
    if (!spLightMgr) return;
    LightMgr* mgr = spLightMgr;
    // The pointer is cleared only afterwards: the destructor calls DeleteLightState and the
    // entries' Destroy, and both need spLightMgr.
    delete mgr;
    spLightMgr = nullptr;
}

void LightMgr::Enter(const hkArray<hkpBroadPhaseHandlePair>& pairs) {
    for (const hkpBroadPhaseHandlePair& p : pairs) {
        LightMgrHkBroadPhaseHandle *a = AsEntry(p.m_a), *b = AsEntry(p.m_b);
        // Two lights or two objects may overlap too, and such pairs mean nothing here. The
        // broadphase may name either partner first, so the swap puts the state in a.
        if (a->mvKind == b->mvKind) continue;
        if (a->mvKind != LightMgrHkBroadPhaseHandle::STATE) std::swap(a, b);
        static_cast<LightState*>(a->mpOwner)->CallEnter(static_cast<LightTrigger*>(b->mpOwner));
    }
}

void LightMgr::Exit(const hkArray<hkpBroadPhaseHandlePair>& pairs) {
    for (const hkpBroadPhaseHandlePair& p : pairs) {
        LightMgrHkBroadPhaseHandle *a = AsEntry(p.m_a), *b = AsEntry(p.m_b);
        if (a->mvKind == b->mvKind) continue;
        if (a->mvKind != LightMgrHkBroadPhaseHandle::STATE) std::swap(a, b);
        static_cast<LightState*>(a->mpOwner)->CallExit(static_cast<LightTrigger*>(b->mpOwner));
    }
}

void LightMgr::Update(float dt) {
    LightMgr* mgr = spLightMgr;
    // Written this way round, the test also turns away a NaN.
    if (!mgr || !(dt > 0.0f)) return;
    ++mgr->mnUpdates;
    mgr->maNewPairs.clear();
    mgr->maLostPairs.clear();
    spBroadPhase->updateAabbs(sapBroadPhaseObjects, saBroadPhaseAABBs, snBroadPhaseObjects, mgr->maNewPairs,
                              mgr->maLostPairs);
    // Enter goes before Exit, so an object passing from one light to another in a single update
    // holds both for a moment.
    Enter(mgr->maNewPairs);
    Exit(mgr->maLostPairs);
    mgr->maNewPairs.clear();
    mgr->maLostPairs.clear();
}

LightState* LightMgr::NewLightState(int moving, const V_t* position, float radius,
                                    const Mesh3dData_Wii* meshData) {
    if (!spLightMgr) return nullptr;
    if (snListeners >= kMaxStates) {
        OSReport("LightMgr: all %d light states are in use; the object is not lit\n", kMaxStates);
        return nullptr;
    }
    LightState* s = sapListeners[snListeners];
    // Pool states are reused, so the flag left by the last user has to be cleared as well as set.
    if (moving)
        s->SetFlags(LightState::MOVING);
    else
        s->ClrFlags(LightState::MOVING);
    ++snListeners; // in use before its enter calls
    s->Create(position, radius, meshData);
    return s;
}

void LightMgr::DeleteLightState(LightState* state) {
    if (!spLightMgr || !state) return;
    const s16 index = state->Index();
    // Catches a second delete: with 3 in use, deleting index 0 moves that state to index 2 and the
    // count to 2, so a repeat stops here. Once NewLightState has handed the state out again the
    // test passes, so drop the pointer after deleting.
    if (index < 0 || index >= snListeners || sapListeners[index] != state) return; // not in use
    state->Remove();
    const s16 last = --snListeners;
    if (index != last) {
        LightState* moved = sapListeners[last];
        sapListeners[index] = moved;
        sapListeners[last] = state;
        moved->SetIndex(index);
        state->SetIndex(last);
    }
}

bool LightMgr::IsDarkSpot(const Light* light) {
    return (light->flags & Light::SPOT) && !(light->flags & Light::SPOT_ALWAYS) && light->color[3] < 0.01f;
}

void LightMgr::AddLight(Light* light) {
    if (!spLightMgr || !light) return;
    // One placed light may be switched on by several components (an instance placed twice): it is in
    // once, and the first switch off takes it out.
    if (light->flags & Light::SPECULAR) {
        if (std::find(sapSpecularLights, sapSpecularLights + snSpecularLights, light) !=
            sapSpecularLights + snSpecularLights)
            return;
        if (snSpecularLights >= kMaxSpecular) {
            OSReport("LightMgr: %d specular lights are on; another is not added\n", kMaxSpecular);
            return;
        }
        sapSpecularLights[snSpecularLights++] = light;
        return;
    }
    if (IsDarkSpot(light)) return;
    // The slot bits alone prove nothing: a light never added may read as slot 0, and a removed one
    // keeps its old number. Only the trigger's own pointer tells whether the light is in.
    const int added = light->Slot();
    if (added < snTriggers && sapTriggers[added]->mpLight == light) return;
    if (!(light->flags & Light::W_SET)) {
        light->flags |= Light::W_SET;
        light->pos[3] = 1.0f;
    }
    if (snTriggers >= kMaxTriggers) {
        OSReport("LightMgr: %d lights are on; another is not added\n", kMaxTriggers);
        light->flags |= Light::SLOT_MASK; // no slot
        return;
    }
    const s16 slot = snTriggers;
    light->flags = (light->flags & ~Light::SLOT_MASK) | (u32(slot) << Light::SLOT_SHIFT);
    sapTriggers[slot]->AttachLight(light);
    ++snTriggers;
}

void LightMgr::RemoveLight(Light* light) {
    if (!spLightMgr || !light) return;
    if (light->flags & Light::SPECULAR) {
        for (int i = 0; i < snSpecularLights; ++i) {
            if (sapSpecularLights[i] != light) continue;
            // Closes the gap by shifting, which keeps the remaining specular lights in order.
            for (int j = i; j + 1 < snSpecularLights; ++j)
                sapSpecularLights[j] = sapSpecularLights[j + 1];
            sapSpecularLights[--snSpecularLights] = nullptr;
            return;
        }
        return;
    }
    if (IsDarkSpot(light)) return;
    const int slot = light->Slot();
    if (u32(slot) == kNoSlot || slot >= snTriggers || sapTriggers[slot]->mpLight != light)
        return; // not added
    LightTrigger* t = sapTriggers[slot];
    t->DetachLight(light);
    const s16 last = --snTriggers;
    // The pointers are swapped, not the contents, because a broadphase entry holds its trigger's
    // address as owner. Removing slot 1 of 4 puts trigger 3 at slot 1, and its light's flags must
    // then say 1 or it could no longer be found.
    if (slot != last) {
        LightTrigger* moved = sapTriggers[last];
        sapTriggers[slot] = moved;
        sapTriggers[last] = t;
        if (moved->mpLight)
            moved->mpLight->flags =
                (moved->mpLight->flags & ~Light::SLOT_MASK) | (u32(slot) << Light::SLOT_SHIFT);
    }
}

void LightMgr::UpdateLight(Light* light, const V_t* position) {
    if (!light || !position) return;
    light->pos[0] = position->x;
    light->pos[1] = position->y;
    light->pos[2] = position->z;
    light->pos[3] = 1.0f;
    // A specular light owns no trigger: only its position (its specular direction's start) moves.
    if (!spLightMgr || (light->flags & Light::SPECULAR)) return;
    // A light that is not added has only its position changed; the slot is checked against the
    // trigger as in AddLight.
    const int slot = light->Slot();
    if (slot < snTriggers && sapTriggers[slot]->mpLight == light) sapTriggers[slot]->Update();
}

void LightMgr::SetAmbientColor(const float* rgb) {
    // The fourth component is left as it is. No manager is needed.
    for (int i = 0; i < 3; ++i)
        saGlobalAmbient[i] = rgb[i];
}
