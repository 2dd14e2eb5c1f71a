#include "core/bitfield.h"

#include <cstring>

namespace {

// A mask holds 32 bits; names or entries past bit 31 have no bit.
constexpr int kMaxBits = 32;

int Bit(int i) {
    return static_cast<int>(1u << i);
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool IsSeparator(char c) {
    return c == '|' || c == ',' || c == ' ';
}

// The token is compared where it stands, so its length has no limit: it is not cut short to fit a
// buffer, which would let a long word match the name it begins with.
bool TokenEquals(const char* token, int length, const char* name) {
    for (int i = 0; i < length; ++i)
        if (name[i] == '\0' || Lower(token[i]) != Lower(name[i])) return false;
    return name[length] == '\0';
}

} // namespace

int ParseBitField(const char* text, const char** names, int count) {
    if (!text) return 0;
    if (count > kMaxBits) count = kMaxBits;
    int mask = 0;
    const char* p = text;
    while (*p) {
        while (IsSeparator(*p))
            ++p;
        const char* token = p;
        while (*p && !IsSeparator(*p))
            ++p;
        int length = static_cast<int>(p - token);
        if (length == 0) break;
        for (int i = 0; i < count; ++i)
            if (names[i] && TokenEquals(token, length, names[i])) {
                mask |= Bit(i);
                break;
            }
    }
    return mask;
}

int ParseBitField(const int* keys, int n, const int* table, int count) {
    if (count > kMaxBits) count = kMaxBits;
    int mask = 0;
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < count; ++i)
            if (table[i] == keys[k]) {
                mask |= Bit(i);
                break;
            }
    return mask;
}

void BitField2String(int mask, char* out, const char** names, int count) {
    if (count > kMaxBits) count = kMaxBits;
    char* p = out;
    for (int i = 0; i < count; ++i) {
        if (!(mask & Bit(i))) continue;
        if (p != out) *p++ = '|';
        size_t n = std::strlen(names[i]);
        std::memcpy(p, names[i], n);
        p += n;
    }
    *p = '\0';
}
