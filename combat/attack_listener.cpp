// The attack listener component: which hits a level object takes, and its factory.
#include "combat/attack_listener.h"

#include <cstring>

#include "combat/health_component.h"
#include "core/bitfield.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/persistence_words.h"
#include "core/ptr32.h"
#include "host/os/os.h"
#include "host/os/os_frame_trace.h"

// The index is the bit number and has to stay in step with g_attackTypes below. The attack phantom
// tests for the value 8, which is "attack_aoe" at index 3, so reordering would also break that
// test.
const char* AttackListenerComponent::sapzAttackTypes[kNumAttackTypes] = {
    "attack_melee",         "attack_range", "attack_magic",        "attack_aoe",      "attack_charge",
    "attack_damagezone",    "attack_bottomlesspit", "attack_laser", "attack_player_laser", "attack_knockback"};

const u32 AttackListenerComponent::g_attackTypes[kNumAttackTypes] = {
    Cinder::Crc32("attack_melee"),         Cinder::Crc32("attack_range"),  Cinder::Crc32("attack_magic"),
    Cinder::Crc32("attack_aoe"),           Cinder::Crc32("attack_charge"), Cinder::Crc32("attack_damagezone"),
    Cinder::Crc32("attack_bottomlesspit"), Cinder::Crc32("attack_laser"),  Cinder::Crc32("attack_player_laser"),
    Cinder::Crc32("attack_knockback")};

namespace {

// Upper limit on the health components a single hit can damage, and the size of the array that
// collects them.
constexpr int kMaxHealth = 5;

// Maps parameter keys to fields of the block. "attackTypes" is turned from a list of name keys
// into bits while loading, whereas "personTypes" stays a list. The row count 6 is repeated in
// LoadParams and in the factory.
const ComponentStructDescEntry aAttackListenerComponentStructDesc[6] = {
    {Cinder::Crc32("startOn"), CFT_WORD, offsetof(AttackListenerParams, startOn), 0, nullptr, 0},
    {Cinder::Crc32("turnOnMessage"), CFT_WORD, offsetof(AttackListenerParams, turnOnMessage), 0, nullptr, 0},
    {Cinder::Crc32("turnOffMessage"), CFT_WORD, offsetof(AttackListenerParams, turnOffMessage), 0, nullptr, 0},
    {Cinder::Crc32("hitMessage"), CFT_WORD, offsetof(AttackListenerParams, hitMessage), 0, nullptr, 0},
    {Cinder::Crc32("attackTypes"), CFT_CONVERTED, offsetof(AttackListenerParams, attackTypes), 0,
     AttackListenerComponent::ParseAttackTypes, 0},
    {Cinder::Crc32("personTypes"), CFT_LIST, offsetof(AttackListenerParams, personTypes), 0, nullptr, 0},
};

} // namespace

// Only the block itself is copied, so personTypes still refers to the same list as the source
// block.
AttackListenerComponent::AttackListenerComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

void AttackListenerComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 6, aAttackListenerComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

// Message 0 is dropped first because an unset message field is also 0 and would otherwise match.
// If both fields hold the same key, the listener turns on.
void AttackListenerComponent::Message(int msg) {
    if (msg == 0) return;
    if (u32(msg) == mParams.turnOnMessage)
        mbOn = 1;
    else if (u32(msg) == mParams.turnOffMessage)
        mbOn = 0;
}

// The state is stored as one big-endian word. The returned cursor has moved by the 4 bytes that
// PersistenceSize announces, so the next reader starts in the right place.
void* AttackListenerComponent::PersistenceLoad(void* cursor) {
    mbOn = s32(ReadBE32(cursor));
    return static_cast<char*>(cursor) + 4;
}

void* AttackListenerComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, u32(mbOn));
}

// A missing or empty list accepts everyone, and so does a personType of 0, even when the list has
// entries.
int AttackListenerComponent::TestPersonType(int personType) const {
    const auto* list = mParams.personTypes ? Ptr32_Unpack<const ComponentListHeader>(mParams.personTypes) : nullptr;
    if (!list || list->count == 0 || personType == 0) return 1;
    for (u32 i = 0; i < list->count; ++i)
        if (list->keys[i] == u32(personType)) return 1;
    return 0;
}

// Runs the cheap refusals first: listener off, attack type not listened for, person type not
// listed. A hit with no damage that passes them still sends the hit message and returns 1.
int AttackListenerComponent::Hit(int attackType, int personType, float damage) {
    if (!mbOn) return 0;
    if (!(mParams.attackTypes & u32(attackType))) return 0;
    if (!TestPersonType(personType)) return 0;
    OSHost_FrameTrace("attack listener: %08x takes a hit of %.4f\n", unsigned(mpContainer ? mpContainer->GetName() : 0),
                 double(damage));
    // A zero, negative or NaN damage skips the health components but does not refuse the hit.
    if (damage > 0 && mpContainer) {
        Component* health[kMaxHealth];
        const int n = mpContainer->GetAllComponentsByType(int(HealthComponent::kTypeId), health, kMaxHealth);
        for (int i = 0; i < n; ++i)
            static_cast<HealthComponent*>(health[i])->HitByAttack(damage);
    }
    // Sent after the damage has been dealt, so receivers see the health as the hit left it.
    if (mParams.hitMessage && mpContainer) mpContainer->SendMsg(int(mParams.hitMessage), 0);
    return 1;
}

// The index of the matching key becomes the bit: "attack_aoe" at index 3 gives 1 << 3 = 8. An
// attack type of 0 shares no bit with any mask, so Hit refuses it.
int AttackListenerComponent::ConvertCRCtoAttackType(int nameKey) {
    for (int i = 0; i < kNumAttackTypes; ++i)
        if (g_attackTypes[i] == u32(nameKey)) return 1 << i;
    return 0;
}

// Unknown names add 0 and repeated names set the same bit again, so neither disturbs the result. A
// null list gives 0, which makes the listener refuse every hit.
u32 AttackListenerComponent::ParseAttackTypes(const ComponentListHeader* list) {
    u32 bits = 0;
    for (u32 i = 0; list && i < list->count; ++i)
        bits |= u32(ConvertCRCtoAttackType(int(list->keys[i])));
    return bits;
}

int AttackListenerComponent::ParseAttackTypesFromString(const char* text) {
    return ParseBitField(text, sapzAttackTypes, kNumAttackTypes);
}

void AttackListenerComponent::CreateStringFromAttackTypes(int bits, char* out) {
    BitField2String(bits, out, sapzAttackTypes, kNumAttackTypes);
}

namespace {

// Construction only announces the factory to the manager. Create then registers the type and its
// parameter layout.
class AttackListenerComponentFactory : public ComponentFactory {
  public:
    AttackListenerComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(AttackListenerComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(AttackListenerComponent::kTypeId), int(sizeof(AttackListenerParams)),
                                        aAttackListenerComponentStructDesc, 6);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new AttackListenerComponent(name, container, params);
    }
};

// Its constructor runs during static initialisation, which is what makes the factory known without
// an explicit call.
AttackListenerComponentFactory gAttackListenerCompFact;

} // namespace

// Empty on purpose: a call from another source file makes the linker keep this object file, and
// with it the global factory above.
void AttackListenerComponentFactoryForceLink() {}
