/*
 * Defines the effects a zone has on the people inside it: music, sound, light, damage, weather,
 * fog, mirrors, cameras, reverb, sound banks and wind. Each component pairs UpdatePersonSim, which
 * applies its effect to a person, with SetPersonSimDefaults, which puts the neutral setting back.
 * Some effects are kept on the person, while others go to shared places such as RainMgr,
 * RenderMgr, SoundMgr or the current mission, so most of those act for players only. Applying a
 * zone again while the person stays must do no harm, which is why the music and sound bank zones
 * remember what they started. Static tables describe the parameters, and global factories tie them
 * to the component types.
 */
#include "objects/zone_properties.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "character/person_sim.h"
#include "core/matrix.h"
#include "render/tex_rom_str.h"
#include "core/vector.h"
#include "game/mission.h"
#include "game/mission_mgr.h"
#include "game/rain_mgr.h"
#include "objects/zone_component.h"
#include "core/player_query.h"
#include "core/singleton.h"
#include "render/light_state.h"
#include "render/render_mgr.h"
#include "sound/sound_emitter.h"
#include "sound/sound_mgr.h"
#include "objects/zone_list.h"

using Cinder::Sound::SoundEmitter;
using Cinder::Sound::SoundMgr;
using Cinder::Sound::SoundMgr_Get;

namespace {
#define ZROW(P, field, type) LEVEL_ROW(P, field, type)
// Each row table is passed both to its factory and to its component's constructor, with the length
// written as a number each time. Adding a row means changing the count in all of those places.
const ComponentStructDescEntry kMusicRows[1] = {ZROW(AmbientMusicZoneParams, musiclist, CFT_LIST)};
const ComponentStructDescEntry kSoundRows[2] = {ZROW(AmbientSoundZoneParams, startOn, CFT_WORD),
                                                ZROW(AmbientSoundZoneParams, Sound, CFT_WORD)};
const ComponentStructDescEntry kTextureRows[3] = {ZROW(AmbientTextureZoneParams, texture, CFT_WORD),
                                                  ZROW(AmbientTextureZoneParams, ambientcolor, CFT_COLOR3),
                                                  ZROW(AmbientTextureZoneParams, blendtime, CFT_FLOAT)};
const ComponentStructDescEntry kDamageRows[3] = {ZROW(DamageZoneParams, damage, CFT_FLOAT),
                                                 ZROW(DamageZoneParams, delay, CFT_FLOAT),
                                                 ZROW(DamageZoneParams, spare1, CFT_WORD)};
const ComponentStructDescEntry kEnvironmentRows[4] = {
    ZROW(EnvironmentZoneParams, breathparticles, CFT_WORD),
    {Cinder::Crc32("environment"), CFT_TRANSFORM, offsetof(EnvironmentZoneParams, environment), 0, nullptr, 0},
    ZROW(EnvironmentZoneParams, environmentvalue, CFT_FLOAT), ZROW(EnvironmentZoneParams, rain, CFT_WORD)};
const ComponentStructDescEntry kFogRows[5] = {
    ZROW(FogZoneParams, startOn, CFT_WORD), ZROW(FogZoneParams, color, CFT_WORD), ZROW(FogZoneParams, start, CFT_FLOAT),
    ZROW(FogZoneParams, End, CFT_FLOAT), ZROW(FogZoneParams, fadetime, CFT_FLOAT)};
// The placement is a transform of seven floats, which MirrorZoneComponent::Init reads as a
// position in 0 to 2 and a quaternion in 3 to 6.
const ComponentStructDescEntry kMirrorRows[4] = {
    ZROW(MirrorZoneParams, startOn, CFT_WORD), ZROW(MirrorZoneParams, turnOnMessage, CFT_WORD),
    ZROW(MirrorZoneParams, turnOffMessage, CFT_WORD),
    {Cinder::Crc32("placement"), CFT_TRANSFORM, offsetof(MirrorZoneParams, placement), 0, nullptr, 0}};
const ComponentStructDescEntry kRailRows[4] = {
    ZROW(RailCamZoneParams, startOn, CFT_WORD), ZROW(RailCamZoneParams, turnOnMessage, CFT_WORD),
    ZROW(RailCamZoneParams, turnOffMessage, CFT_WORD), ZROW(RailCamZoneParams, name, CFT_WORD)};
const ComponentStructDescEntry kReverbRows[3] = {ZROW(ReverbZoneParams, startOn, CFT_WORD),
                                                 ZROW(ReverbZoneParams, level, CFT_FLOAT),
                                                 ZROW(ReverbZoneParams, type, CFT_WORD)};
const ComponentStructDescEntry kBankRows[2] = {ZROW(SoundBankZoneParams, loadedmessage, CFT_WORD),
                                               ZROW(SoundBankZoneParams, eventgroups, CFT_LIST)};
const ComponentStructDescEntry kWindRows[2] = {ZROW(WindZoneParams, force, CFT_FLOAT),
                                               ZROW(WindZoneParams, maxspeed, CFT_FLOAT)};
#undef ZROW

// Nothing here refers to these objects by name. They do their work by being constructed during
// static initialisation, so they must stay globals.
LevelFactory<AmbientMusicZoneComponent> gAmbientMusicZoneCompFact(AmbientMusicZoneComponent::kTypeId, 4,
                                                                  kMusicRows, 1);
LevelFactory<AmbientSoundZoneComponent> gAmbientSoundZoneCompFact(AmbientSoundZoneComponent::kTypeId, 8,
                                                                  kSoundRows, 2);
LevelFactory<AmbientTextureZoneComponent> gAmbientTextureZoneCompFact(AmbientTextureZoneComponent::kTypeId, 20,
                                                                      kTextureRows, 3);
LevelFactory<DamageZoneComponent> gDamageZoneCompFact(DamageZoneComponent::kTypeId, 12, kDamageRows, 3);
LevelFactory<EnvironmentZoneComponent> gEnvironmentZoneCompFact(EnvironmentZoneComponent::kTypeId, 40,
                                                                kEnvironmentRows, 4);
LevelFactory<FogZoneComponent> gFogZoneCompFact(FogZoneComponent::kTypeId, 20, kFogRows, 5);
LevelFactory<MirrorZoneComponent> gMirrorZoneCompFact(MirrorZoneComponent::kTypeId, 40, kMirrorRows, 4);
LevelFactory<RailCamZoneComponent> gRailCamZoneCompFact(RailCamZoneComponent::kTypeId, 16, kRailRows, 4);
LevelFactory<ReverbZoneComponent> gReverbZoneCompFact(ReverbZoneComponent::kTypeId, 12, kReverbRows, 3);
LevelFactory<SoundBankZoneComponent> gSoundBankZoneCompFact(SoundBankZoneComponent::kTypeId, 8, kBankRows, 2);
LevelFactory<WindZoneComponent> gWindZoneCompFact(WindZoneComponent::kTypeId, 8, kWindRows, 2);

// A missing list counts as empty, so the loops over sound groups need no null test of their own.
u32 ListCount(const ComponentListHeader* list) {
    return list ? list->count : 0;
}
} // namespace

// ---- ambient music ------------------------------------------------------------------------------------

AmbientMusicZoneComponent::AmbientMusicZoneComponent(int name, ComponentContainer* c, const void* params)
    : ZoneProperty(name, c, params, kMusicRows, 1) {}

// SoundEmitter::Start was given the addresses of these handles, so events still held are stopped
// before the memory goes.
AmbientMusicZoneComponent::~AmbientMusicZoneComponent() {
    for (FMOD::Event*& e : mapEvents)
        if (e) SoundEmitter::Stop(&e, 0);
}

// For player 1 only. At most two events are started, one for each handle: a list of three keys
// plays the first two and ignores the third.
void AmbientMusicZoneComponent::UpdatePersonSim(PersonSim* person) {
    const ComponentListHeader* list = mParams.musiclist;
    if (!person->IsPlayer(1) || !list) return;
    // A held handle refuses the start: applied again while the player stays, the music goes on.
    for (u32 i = 0; i < std::min<u32>(list->count, 2); ++i)
        SoundEmitter::Start(int(list->keys[i]), nullptr, nullptr, &mapEvents[i]);
}

void AmbientMusicZoneComponent::SetPersonSimDefaults(PersonSim* person) {
    if (!person->IsPlayer(1) || !mParams.musiclist) return;
    for (FMOD::Event*& e : mapEvents) {
        SoundEmitter::Stop(&e, 1);
        // The handle has to be cleared, since a held one refuses a start and the music would not
        // play on the next visit.
        e = nullptr;
    }
}

// ---- ambient sound ------------------------------------------------------------------------------------

AmbientSoundZoneComponent::AmbientSoundZoneComponent(int name, ComponentContainer* c, const void* params)
    : ZoneProperty(name, c, params, kSoundRows, 2) {}

// With startOn at 0 the zone leaves the player's ambient sound as it is. The fog and mirror zones
// differ here: they restore the defaults in that case.
void AmbientSoundZoneComponent::UpdatePersonSim(PersonSim* person) {
    if (person->IsPlayer() && mParams.startOn) person->SetAmbientSound(mParams.Sound);
}

void AmbientSoundZoneComponent::SetPersonSimDefaults(PersonSim* person) {
    if (person->IsPlayer()) person->SetAmbientSound(0);
}

// ---- ambient texture ----------------------------------------------------------------------------------

AmbientTextureZoneComponent::AmbientTextureZoneComponent(int name, ComponentContainer* c, const void* params)
    : ZoneProperty(name, c, params, kTextureRows, 3) {}

// The pending callback is removed before the texture reference is given up, because it is
// registered under this object's address and must not outlive it.
AmbientTextureZoneComponent::~AmbientTextureZoneComponent() {
    if (mpTexture) {
        mpTexture->DeleteResolveCallback(u32(reinterpret_cast<uintptr_t>(this)));
        mpTexture->Delete(0);
    }
}

void AmbientTextureZoneComponent::Init() {
    ZonePropertiesComponent::Init();
    // The test of mpTexture keeps a second Init from creating another reference, as the destructor
    // releases only one.
    if (mParams.texture && !mpTexture) mpTexture = TexRomStr::Create(mParams.texture, 0, 0);
}

// Runs once the texture is available, with the light state that UpdatePersonSim registered as its
// user pointer. A null entry or light state is ignored.
void AmbientTextureZoneComponent::AmbientTextureResolveCallBack(StreamDataEntry* entry, void* lightState) {
    if (lightState && entry)
        static_cast<LightState*>(lightState)->SetupAmbientTexture(static_cast<TexRomStr*>(entry)->Texture());
}

// The colour and blend time take effect at once, while the texture follows through the callback
// when it is resolved. A zone without a texture therefore still tints the light of player 1.
void AmbientTextureZoneComponent::UpdatePersonSim(PersonSim* person) {
    LightState* light = person->mpLightState;
    if (!person->IsPlayer(1) || !light) return;
    V_t colour = mParams.ambientcolor;
    ZoneList* list = person->GetZoneList();
    light->SetupAmbientTextureParams(colour, mParams.blendtime, list ? list->GetSmallestZone() : nullptr);
    if (!mParams.texture || !mpTexture) return;
    const u32 id = u32(reinterpret_cast<uintptr_t>(this));
    mpTexture->DeleteResolveCallback(id); // one pending request per zone
    mpTexture->AddResolveCallback(AmbientTextureResolveCallBack, light, id);
}

void AmbientTextureZoneComponent::SetPersonSimDefaults(PersonSim* person) {
    if (!person->IsPlayer(1) || !person->mpLightState) return;
    // The request is cancelled first, or a texture resolved late would be set up again after it
    // had been marked for deletion.
    if (mpTexture) mpTexture->DeleteResolveCallback(u32(reinterpret_cast<uintptr_t>(this)));
    person->mpLightState->MarkAmbientTextureForDeletion();
}

// ---- damage -------------------------------------------------------------------------------------------

DamageZoneComponent::DamageZoneComponent(int name, ComponentContainer* c, const void* params)
    : ZoneProperty(name, c, params, kDamageRows, 3) {}

// Applies to anyone in the zone, not just players. Leaving it sets both values to 0.
void DamageZoneComponent::UpdatePersonSim(PersonSim* person) {
    person->SetDamageZone(mParams.damage, mParams.delay);
}

void DamageZoneComponent::SetPersonSimDefaults(PersonSim* person) {
    person->SetDamageZone(0, 0);
}

// ---- environment --------------------------------------------------------------------------------------

EnvironmentZoneComponent::EnvironmentZoneComponent(int name, ComponentContainer* c, const void* params)
    : ZoneProperty(name, c, params, kEnvironmentRows, 4) {}

// Breath particles are set for every person, but rain is shared by the whole world and so follows
// players only. A zone with rain at 0 actively turns the rain off and does not merely leave it
// alone.
void EnvironmentZoneComponent::UpdatePersonSim(PersonSim* person) {
    person->SetBreathParticles(int(mParams.breathparticles));
    if (!person->IsPlayer()) return;
    if (mParams.rain)
        RainMgr::Enable();
    else
        RainMgr::TurnOffAndDisable();
}

// Leaving turns the rain off for a player even if it was already falling before the zone was
// entered.
void EnvironmentZoneComponent::SetPersonSimDefaults(PersonSim* person) {
    person->SetBreathParticles(0);
    if (person->IsPlayer()) RainMgr::TurnOffAndDisable();
}

// ---- fog ----------------------------------------------------------------------------------------------

FogZoneComponent::FogZoneComponent(int name, ComponentContainer* c, const void* params)
    : ZoneProperty(name, c, params, kFogRows, 5) {}

// Follows player 1 only, since the fog settings are global. With startOn at 0 the zone gives the
// default fog.
void FogZoneComponent::UpdatePersonSim(PersonSim* person) {
    if (!person->IsPlayer(1)) return;
    if (!mParams.startOn) return SetPersonSimDefaults(person);
    const u32 c = mParams.color;
    // The lowest byte of the colour is the first component. For example 0x161418 splits into 24,
    // 20 and 22, which is the same colour as the default fog below.
    const V_t colour{{float(c & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float((c >> 16) & 255) / 255.0f}};
    RenderMgr::SetFog(0, mParams.start, mParams.End, &colour);
    // A fade time of 0 or less is replaced by 0.01, so the speed handed over is always positive.
    RenderMgr::SetFogFadeSpeed(mParams.fadetime > 0 ? mParams.fadetime : 0.01f);
}

// The default fog runs from 10 to 400. FogZoneComponent::UpdatePersonSim also comes here when its
// zone is switched off.
void FogZoneComponent::SetPersonSimDefaults(PersonSim* person) {
    if (!person->IsPlayer(1)) return;
    const V_t colour{{24 / 255.0f, 20 / 255.0f, 22 / 255.0f}};
    RenderMgr::SetFog(0, 10, 400, &colour);
    RenderMgr::SetFogFadeSpeed(1);
}

// ---- mirror -------------------------------------------------------------------------------------------

MirrorZoneComponent::MirrorZoneComponent(int name, ComponentContainer* c, const void* params)
    : ZoneProperty(name, c, params, kMirrorRows, 4) {}

// Makes a mirror from a known plane, without a container or parameters. Init is not for such a
// mirror: it would replace the given point and normal with values worked out from the placement.
MirrorZoneComponent::MirrorZoneComponent(const V_t& point, const V_t& normal)
    : ZoneProperty(0, nullptr, nullptr, kMirrorRows, 4), mvPoint(point), mvNormal(normal) {}

// Turns the placement into the mirror's plane. The point is the position, carried through the
// container's matrix when there is a container, and the normal is the third row of the matrix
// built from the quaternion. With no rotation that row is (0, 0, 1).
void MirrorZoneComponent::Init() {
    ZonePropertiesComponent::Init();
    mnState = 0;
    const float* p = mParams.placement;
    Q_t q{p[3], p[4], p[5], p[6]};
    // Four zeros are not a valid rotation, so they are replaced by the identity quaternion before
    // the matrix is built.
    if (q.x == 0 && q.y == 0 && q.z == 0 && q.w == 0) q.w = 1; // no rotation given
    const V_t at{{p[0], p[1], p[2]}};
    Mtx_t m;
    Mtx_QV(&m, &q, &at);
    mvPoint = at;
    if (mpContainer) Mtx_MulV(mpContainer->GetLocalMtx(), &at, &mvPoint);
    mvNormal = V_t{{m.m[2][0], m.m[2][1], m.m[2][2]}};
}

// Works for any person. The zone passes itself, so the person reads the plane from this object,
// and a zone with startOn at 0 clears the mirror instead.
void MirrorZoneComponent::UpdatePersonSim(PersonSim* person) {
    if (!mParams.startOn) return SetPersonSimDefaults(person);
    person->SetMirror(this);
}

void MirrorZoneComponent::SetPersonSimDefaults(PersonSim* person) {
    person->SetMirror(nullptr);
}

// ---- rail camera --------------------------------------------------------------------------------------

RailCamZoneComponent::RailCamZoneComponent(int name, ComponentContainer* c, const void* params)
    : ZoneProperty(name, c, params, kRailRows, 4) {}

void RailCamZoneComponent::Init() {
    ZonePropertiesComponent::Init();
    mnState = 0;
}

// Either player sets the mission's rail camera zone, and player 1's choice is also recorded
// separately. Without a current mission there is nowhere to store it and the call does nothing.
void RailCamZoneComponent::UpdatePersonSim(PersonSim* person) {
    if (!person->IsPlayer()) return;
    if (!mParams.startOn) return SetPersonSimDefaults(person);
    Mission* mission = MissionMgr::GetCurrentMission();
    if (!mission) return;
    mission->SetRailCamZone(mParams.name);
    if (person->IsPlayer(1)) mission->SetRailCamZonePlayer1(mParams.name);
}

void RailCamZoneComponent::SetPersonSimDefaults(PersonSim* person) {
    Mission* mission = MissionMgr::GetCurrentMission();
    if (!mission || !person->IsPlayer()) return;
    // Player 2 leaving only asks the mission to restore its zone, so that player 1's camera is not
    // cleared by it. Player 1 leaving sets both values to 0.
    if (person->IsPlayer(2)) {
        mission->RestoreRailCamZone();
    } else {
        mission->SetRailCamZone(0);
        mission->SetRailCamZonePlayer1(0);
    }
}

// ---- reverb -------------------------------------------------------------------------------------------

ReverbZoneComponent::ReverbZoneComponent(int name, ComponentContainer* c, const void* params)
    : ZoneProperty(name, c, params, kReverbRows, 3) {}

// A zone with startOn at 0 changes nothing. The type is a key, not an index: the one value
// compared here selects reverb type 1, and any other value selects type 0.
void ReverbZoneComponent::UpdatePersonSim(PersonSim* person) {
    if (!person->IsPlayer() || !mParams.startOn) return;
    if (SoundMgr* s = SoundMgr_Get())
        s->SetReverbEffect(SoundMgr::ReverbType(mParams.type == 0x729F519Bu ? 1 : 0), mParams.level);
}

// Either player leaving removes the effect, whatever the zone's startOn says. Without a sound
// manager there is nothing to reset.
void ReverbZoneComponent::SetPersonSimDefaults(PersonSim* person) {
    if (!person->IsPlayer()) return;
    if (SoundMgr* s = SoundMgr_Get()) s->SetReverbEffect(SoundMgr::REVERB_NONE, 0);
}

// ---- sound banks --------------------------------------------------------------------------------------

SoundBankZoneComponent::SoundBankZoneComponent(int name, ComponentContainer* c, const void* params)
    : ZoneProperty(name, c, params, kBankRows, 2) {}

SoundBankZoneComponent::~SoundBankZoneComponent() {
    // Loads asked for still finish, without telling this zone.
    if (SoundMgr* s = Cinder::Singleton<SoundMgr, 12>::m_instance) s->ForgetCallbackUser(this);
    // A player that still has this zone's groups loaded loses them with the zone.
    for (int i = 0; i < 2; ++i)
        if (PersonSim* p = Players_GetPersonSim(i); p && p->mpSoundBankZone == this) {
            // Unloading alone is not enough: if the player kept the pointer, the next sound bank
            // zone would call UnloadGroups on a destroyed object.
            UnloadGroups();
            p->mpSoundBankZone = nullptr;
        }
}

// LoadGroups passes this with each group and the zone as user pointer, so the message reports one
// group's load, not the end of the whole list. It is sent only when the zone has a message and a
// container.
void SoundBankZoneComponent::EventGroupFinishCB(void* zone) {
    auto* z = static_cast<SoundBankZoneComponent*>(zone);
    if (z->mParams.loadedmessage && z->mpContainer) z->mpContainer->SendMsg(int(z->mParams.loadedmessage), 0);
}

// The same call as in LoadGroups, but with 0 in place of 1 and with no callback, so unloading
// sends no message. Without a sound manager the loop does not run.
void SoundBankZoneComponent::UnloadGroups() {
    SoundMgr* s = SoundMgr_Get();
    const ComponentListHeader* groups = mParams.eventgroups;
    for (u32 i = 0; s && i < ListCount(groups); ++i)
        s->HandleEventGroup(int(groups->keys[i]), 0, 0, nullptr, nullptr, nullptr);
}

void SoundBankZoneComponent::LoadGroups() {
    SoundMgr* s = SoundMgr_Get();
    const ComponentListHeader* groups = mParams.eventgroups;
    for (u32 i = 0; s && i < ListCount(groups); ++i)
        s->HandleEventGroup(int(groups->keys[i]), 0, 1, nullptr, EventGroupFinishCB, this);
}

// Keeps one zone's groups loaded for player 1, with mpSoundBankZone recording the owner. The early
// return for the same zone stops a repeated update from loading the groups again. The old zone is
// unloaded before the new one is requested.
void SoundBankZoneComponent::UpdatePersonSim(PersonSim* person) {
    if (!person->IsPlayer(1) || person->mpSoundBankZone == this) return;
    if (auto* current = static_cast<SoundBankZoneComponent*>(person->mpSoundBankZone)) {
        current->UnloadGroups();
        person->mpSoundBankZone = nullptr;
    }
    // Tested after the unloading, so a person on the way out still gives up the old groups but
    // does not ask for new ones.
    if (person->IsBeingDestroyed()) return;
    LoadGroups();
    person->mpSoundBankZone = this;
}

// Unloads the zone recorded on the person, which need not be this one, because the record says
// whose groups are loaded.
void SoundBankZoneComponent::SetPersonSimDefaults(PersonSim* person) {
    if (!person->IsPlayer(1) || !person->mpSoundBankZone) return;
    static_cast<SoundBankZoneComponent*>(person->mpSoundBankZone)->UnloadGroups();
    person->mpSoundBankZone = nullptr;
}

// ---- wind ---------------------------------------------------------------------------------------------

WindZoneComponent::WindZoneComponent(int name, ComponentContainer* c, const void* params)
    : ZoneProperty(name, c, params, kWindRows, 2) {}

// The person gets the zone itself, not its force and top speed as values. SetPersonSimDefaults
// takes it away again with null.
void WindZoneComponent::UpdatePersonSim(PersonSim* person) {
    person->SetWind(this);
}

void WindZoneComponent::SetPersonSimDefaults(PersonSim* person) {
    person->SetWind(nullptr);
}

// Empty on purpose: a call from elsewhere makes the linker keep this object file when it sits in a
// library, and with it the global factories above, which nothing else refers to by name.
void ZonePropertiesForceLink() {}
