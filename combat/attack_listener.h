// "attacklistener": lets a level object react to attacks. A hit is accepted while the listener is on,
// the attack's type is one it listens for and the attacker's person type is in its list (or the list
// is empty); an accepted hit damages the container's health components and sends the hit message.
#pragma once
#include "core/components/component.h"

struct AttackListenerParams {
    u32 startOn;
    u32 turnOnMessage;
    u32 turnOffMessage;
    u32 hitMessage;
    u32 attackTypes; // attack-type bits
    u32 personTypes; // list {count, values}
};
static_assert(sizeof(AttackListenerParams) == 24, "the attack listener's block is 24 bytes");

class AttackListenerComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("attacklistener");
    static constexpr int kNumAttackTypes = 10;
    // Attack-type names in bit order, and their name keys.
    static const char* sapzAttackTypes[kNumAttackTypes];
    static const u32 g_attackTypes[kNumAttackTypes];

    AttackListenerComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override { mbOn = 0; }
    void Message(int msg) override;
    bool IsDead() override { return false; }
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override { mbOn = mParams.startOn != 0; }

    // 1 when the hit was accepted.
    int Hit(int attackType, int personType, float damage);
    int TestPersonType(int personType) const;
    void TurnOn() { mbOn = 1; }
    void TurnOff() { mbOn = 0; }

    // The bit of an attack-type name key; 0 for any other key.
    static int ConvertCRCtoAttackType(int nameKey);
    static u32 ParseAttackTypes(const ComponentListHeader* list);
    // The bits of the attack type names in text ('|', ',' or blanks between them; unknown names skipped).
    static int ParseAttackTypesFromString(const char* text);
    // The names of the set bits joined by '|'; out holds 256 bytes.
    static void CreateStringFromAttackTypes(int bits, char* out);

    AttackListenerParams mParams{};
    s32 mbOn = 0;
};

void AttackListenerComponentFactoryForceLink();
