/*
 * Keeps one halo record supplied with a placement, a fade and a reflection height. Init creates
 * the record and hands it to HaloMgr together with pointers to mHaloMtx and mfReflectHeight, which
 * Update later changes in place. Messages, persistence loads and resets only choose the two ends
 * of the fade; Update passes them to RomHalo_FadeOn with the time step. Init has to run before
 * there is a halo to fade, and the destructor takes the record back from the manager.
 */
#include "render/components/halo_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/persistence_words.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "render/world_ray.h"

#define HALO_ROW(key, type, field)                                                                           \
    { Cinder::Crc32(key), type, offsetof(HaloComponentParams, field), 0, nullptr, 0 }
// The rotation has no row of its own: it lies directly after position, where the transform row
// starts.
const ComponentStructDescEntry aHaloComponentStructDesc[5] = {
    HALO_ROW("position", CFT_TRANSFORM, position),
    HALO_ROW("isactive", CFT_WORD, isactive),
    HALO_ROW("startmessage", CFT_WORD, startmessage),
    HALO_ROW("stopmessage", CFT_WORD, stopmessage),
    HALO_ROW("type", CFT_WORD, type),
};
#undef HALO_ROW

HaloComponent::HaloComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mvParams, params, sizeof mvParams);
    PSMTX44Identity(&mHaloMtx);
}

HaloComponent::~HaloComponent() {
    if (mpHalo) {
        // The manager was given this pointer in Init, so it is taken out before the record is
        // freed.
        HaloMgr::RemoveHalo(mpHalo);
        delete mpHalo;
        mpHalo = nullptr;
    }
}

void HaloComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mvParams, first, 5, aHaloComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void HaloComponent::PlaceMatrix() {
    Mtx_t local;
    Mtx_QV(&local, &mvParams.rotation, &mvParams.position);
    if (mpContainer)
        PSMTX44Concat(&local, mpContainer->GetCompMtx(), &mHaloMtx);
    else
        mHaloMtx = local;
}

void HaloComponent::Init() {
    if (!mpHalo) mpHalo = new RomHalo();
    mpHalo->offset = V_t{{0, 0, 0}};
    mpHalo->intensity = mvParams.isactive ? 1.0f : 0.0f;
    mpHalo->direction = V_t{{0, 0, 1}};
    mpHalo->descId = mvParams.type;
    PlaceMatrix();
    const auto* desc = static_cast<const HaloDesc*>(
        DescMgr::mpMgr ? DescMgr::FindID(int(mvParams.type), int(Cinder::Crc32("halodesc").Value())) : nullptr);
    mnHasReflection = desc && desc->reflectionTexture ? 1 : 0;
    mfReflectHeight = 0;
    HaloMgr::AddHalo(mpHalo, &mHaloMtx, &mfReflectHeight);
}

void HaloComponent::Update(float dt) {
    Component::Update(dt);
    if (mpContainer && mpContainer->IsMovable()) {
        PlaceMatrix();
        if (mnHasReflection) {
            const V_t from{{mHaloMtx.m[3][0], mHaloMtx.m[3][1], mHaloMtx.m[3][2]}};
            const V_t to{{from.x, from.y - 5.0f, from.z}};
            float f = 1.0f;
            // f is the fraction of the 5-unit ray before the hit, and a miss counts as its full
            // length. From y = 10, a hit at 0.4 gives 10 - 2.02 = 7.98, just under the ground at
            // 8; a miss gives 4.98.
            if (!Render_WorldRayCast(&from, &to, 20, &f, nullptr)) f = 1.0f;
            mfReflectHeight = from.y - (5.0f * f + 0.02f);
        }
    }
    if (mpHalo) RomHalo_FadeOn(mpHalo, mfFadeFrom, mfFadeTo, kFadeTime, dt);
}

void HaloComponent::TurnOn(float from, float to) {
    mnOn = 1;
    mfFadeFrom = from, mfFadeTo = to;
}

void HaloComponent::TurnOff(float from, float to) {
    mnOn = 0;
    mfFadeFrom = from, mfFadeTo = to;
}

void HaloComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mvParams.startmessage) {
        TurnOn(0, 1);
    } else if (key == mvParams.stopmessage) {
        TurnOff(1, 0);
    }
    // A halo switched off ignores the container's render messages; otherwise a render-on would
    // light it again.
    if (!mnOn) return;
    if (msg == ComponentContainer::kMsgRenderOn) {
        // Equal ends leave no ramp, so the halo is shown at once.
        mfFadeFrom = mfFadeTo = 1;
    } else if (msg == ComponentContainer::kMsgRenderOff) {
        mfFadeFrom = mfFadeTo = 0;
    }
}

// The matrix passed in is ignored: the placement is rebuilt from the container, movable or not,
// without waiting for Update.
void HaloComponent::Beam(const Mtx_t*) {
    PlaceMatrix();
}

void* HaloComponent::PersistenceSave(void* cursor) {
    // Only the switch is stored, not the fade's progress: a load sets up the whole fade again, 0
    // to 1 or 1 to 0.
    const u32 word = mnOn;
    return SaveWord(cursor, word);
}

void* HaloComponent::PersistenceLoad(void* cursor) {
    const u32 word = LoadWord(cursor);
    if (word)
        TurnOn(0, 1);
    else
        TurnOff(1, 0);
    return cursor;
}

// Sets mnOn as well, which Init leaves alone although it takes the starting intensity from the
// same parameter.
void HaloComponent::PersistenceReset() {
    if (mvParams.isactive)
        TurnOn(0, 1);
    else
        TurnOff(1, 0);
}

// ---- the factory ----------------------------------------------------------------------------------

namespace {

class HaloComponentFactory : public ComponentFactory {
  public:
    HaloComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(HaloComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(HaloComponent::kTypeId), int(sizeof(HaloComponentParams)),
                                        aHaloComponentStructDesc, 5);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new HaloComponent(name, container, params);
    }
};

HaloComponentFactory gHaloCompFact;

} // namespace

void HaloComponentFactoryForceLink() {}
