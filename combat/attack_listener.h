// The attack listener's conversion of attack-type lists between text and bits. Stand-in until the
// subsystem lands: the bits are the attack types below, in this order.
#pragma once

class AttackListenerComponent {
  public:
    static constexpr int kNumAttackTypes = 10;
    static const char* sapzAttackTypes[kNumAttackTypes];

    // The bits of the attack type names in text ('|', ',' or blanks between them; unknown names skipped).
    static int ParseAttackTypesFromString(const char* text);
    // The names of the set bits joined by '|'; out holds 256 bytes.
    static void CreateStringFromAttackTypes(int bits, char* out);
};
