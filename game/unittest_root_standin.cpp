/*
 * A registry of up to 64 objects behind the same functions: constructors append, destructors
 * remove, and lookups go by index or by part of a name. Removal closes the gap, so a sorted list
 * stays sorted, though later indexes drop by one.
 */
#include "game/unittest_root.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {
constexpr unsigned kMaxEntries = 64;
UnittestRoot* saEntries[kMaxEntries];
unsigned snEntries = 0;

bool ContainsNoCase(const char* text, const char* part) {
    const std::string_view t(text), p(part);
    if (p.size() > t.size()) return false;
    for (size_t i = 0; i + p.size() <= t.size(); ++i) {
        size_t k = 0;
        while (k < p.size() && std::tolower((unsigned char)t[i + k]) == std::tolower((unsigned char)p[k]))
            ++k;
        if (k == p.size()) return true;
    }
    return false;
}
} // namespace

UnittestRoot::UnittestRoot(const char* name) : mpName(name ? name : "noname") {
    // An object beyond the 64th is built but cannot be found through the registry; its destructor
    // then finds nothing to remove.
    if (snEntries < kMaxEntries) saEntries[snEntries++] = this;
}

UnittestRoot::~UnittestRoot() {
    for (unsigned i = 0; i < snEntries; ++i)
        if (saEntries[i] == this) {
            // Removing entry 1 of 4 moves two pointers down; removing the last moves none.
            std::memmove(&saEntries[i], &saEntries[i + 1], (snEntries - i - 1) * sizeof saEntries[0]);
            --snEntries;
            break;
        }
}

void UnittestMgr_Sort() {
    // The stable sort keeps objects of equal name in their former order.
    std::stable_sort(saEntries, saEntries + snEntries, [](const UnittestRoot* a, const UnittestRoot* b) {
        return std::strcmp(a->Name(), b->Name()) < 0;
    });
}

UnittestRoot* UnittestMgr_FindName(const char* name, unsigned* index) {
    for (unsigned i = 0; i < snEntries; ++i)
        if (ContainsNoCase(saEntries[i]->Name(), name)) {
            if (index) *index = i;
            return saEntries[i];
        }
    return nullptr;
}

unsigned UnittestMgr_NumEntries() {
    return snEntries;
}
UnittestRoot* UnittestMgr_Entry(unsigned i) {
    return i < snEntries ? saEntries[i] : nullptr;
}
