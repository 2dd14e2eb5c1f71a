/*
 * Switches a placed instance's light on and off in the light manager and keeps its position up to
 * date. Init finds the light entry and, for an external light, a controller; until it has found
 * one, TurnOn does nothing. Messages, persistence loads and resets go through TurnOn and TurnOff,
 * which change the on flag, the manager and the controller together. The light belongs to the
 * instance, so the component only points to it.
 */
#include "render/components/light_component.h"

#include <cstddef>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/persistence_words.h"
#include "core/rom_instance.h"
#include "render/ext_light_mgr.h"
#include "render/light_mgr.h"

#define LIGHT_ROW(field)                                                                                     \
    { Cinder::Crc32(#field), CFT_WORD, offsetof(LightComponentParams, field), 0, nullptr, 0 }
const ComponentStructDescEntry aLightComponentStructDesc[3] = {
    LIGHT_ROW(isactive),
    LIGHT_ROW(startmessage),
    LIGHT_ROW(stopmessage),
};
#undef LIGHT_ROW

LightComponent::LightComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mvParams, params, sizeof mvParams);
}

// While mvOn is set, mpLight is not null, because TurnOn refuses to work without a light; so it
// can be removed here untested. The controller is switched off before RemoveLight, which may
// release it.
LightComponent::~LightComponent() {
    // Another light component over the same light may have released the controller already: it is
    // looked up again.
    const RomInstance* r = mpExtLight && mpContainer ? mpContainer->GetRomInstance() : nullptr;
    ExtLightContoller* ext = r ? ExtLightMgr::Find(r->key) : mpExtLight;
    if (mvOn) {
        mvOn = 0;
        LightMgr::RemoveLight(mpLight);
        if (ext) ext->SetState(0);
    }
    if (ext && r) ExtLightMgr::RemoveLight(r->key);
}

void LightComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mvParams, first, 3, aLightComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

// Leaves mpLight null when the container, its instance or the light entry is missing. The other
// methods take that as having nothing to switch.
void LightComponent::Init() {
    const RomInstance* r = mpContainer ? mpContainer->GetRomInstance() : nullptr;
    if (!r) return;
    mpLight = static_cast<Light*>(RomInstance_Light(r));
    if (!mpLight) return;
    const Mtx_t* world = mpContainer->GetCompMtx();
    // The entry is changed in place, so the light starts at the container's position even if it is
    // never moved later.
    mpLight->pos[0] = world->m[3][0];
    mpLight->pos[1] = world->m[3][1];
    mpLight->pos[2] = world->m[3][2];
    if (mpLight->flags & Light::EXTERNAL) mpExtLight = ExtLightMgr::AddLight(r->key);
}

void LightComponent::TurnOn() {
    // Returning when already on keeps the light from being added to the manager twice by repeated
    // start messages or loads.
    if (mvOn || !mpLight) return;
    mvOn = 1;
    LightMgr::AddLight(mpLight);
    if (mpExtLight) mpExtLight->SetState(1);
}

void LightComponent::TurnOff() {
    if (!mvOn) return;
    mvOn = 0;
    LightMgr::RemoveLight(mpLight);
    if (mpExtLight) mpExtLight->SetState(0);
}

bool LightComponent::IsSpotLight() const {
    return mpLight && (mpLight->flags & Light::SPOT);
}

void LightComponent::Update(float dt) {
    Component::Update(dt);
    // Only a lit light on a movable container is moved; a spot light keeps the position from Init.
    if (!mvOn || !mpLight || IsSpotLight() || !mpContainer || !mpContainer->IsMovable()) return;
    const Mtx_t* world = mpContainer->GetCompMtx();
    const V_t p{{world->m[3][0], world->m[3][1], world->m[3][2]}};
    LightMgr::UpdateLight(mpLight, &p);
}

void LightComponent::Message(int msg) {
    const u32 key = u32(msg);
    // A message field that was never set is zero, so message 0 would otherwise match it and switch
    // the light.
    if (!key) return;
    if (key == mvParams.startmessage) {
        TurnOn();
    } else if (key == mvParams.stopmessage) {
        TurnOff();
    }
}

void* LightComponent::PersistenceSave(void* cursor) {
    const u32 word = u32(mvOn);
    return SaveWord(cursor, word);
}

void* LightComponent::PersistenceLoad(void* cursor) {
    const u32 word = LoadWord(cursor);
    // The switch goes through TurnOn and TurnOff rather than straight into mvOn; setting the flag
    // alone would leave the light manager in the old state.
    if (word)
        TurnOn();
    else
        TurnOff();
    return cursor;
}

void LightComponent::PersistenceReset() {
    if (mvParams.isactive)
        TurnOn();
    else
        TurnOff();
}

void LightComponent::OnMoveableChanged(bool movable) {
    if (!mpLight) return;
    // Only the MOVING bit is changed, since the same word also holds the EXTERNAL and SPOT bits.
    if (movable)
        mpLight->flags |= Light::MOVING;
    else
        mpLight->flags &= ~u32(Light::MOVING);
}

// ---- the factory ----------------------------------------------------------------------------------

namespace {

class LightComponentFactory : public ComponentFactory {
  public:
    // Static construction only announces the factory; the type and its table of three rows are
    // registered in Create.
    LightComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(LightComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(LightComponent::kTypeId), int(sizeof(LightComponentParams)),
                                        aLightComponentStructDesc, 3);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new LightComponent(name, container, params);
    }
    int GetPriority() override { return 30; }
};

LightComponentFactory gLightCompFact;

} // namespace

void LightComponentFactoryForceLink() {}
