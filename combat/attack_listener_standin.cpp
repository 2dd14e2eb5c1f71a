/*
 * Turns attack-type names into bits and back; both directions read one ten-name table, so text
 * written by one is read by the other with the same bits.
 */
#include "combat/attack_listener.h"

#include "core/bitfield.h"

const char* AttackListenerComponent::sapzAttackTypes[kNumAttackTypes] = {
    "attack_aoe",   "attack_magic",         "attack_player_laser", "attack_damagezone", "attack_knockback",
    "attack_laser", "attack_bottomlesspit", "attack_melee",        "attack_charge",     "attack_range"};

int AttackListenerComponent::ParseAttackTypesFromString(const char* text) {
    return ParseBitField(text, sapzAttackTypes, kNumAttackTypes);
}

void AttackListenerComponent::CreateStringFromAttackTypes(int bits, char* out) {
    BitField2String(bits, out, sapzAttackTypes, kNumAttackTypes);
}
