/*
 * Keeps the registered objects in a plain array that constructors append to and destructors remove
 * from, with lookups by index or by part of the name. Indexes hold only until the next sort or
 * removal, as both move entries.
 */
#include "game/unittest_root.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "host/os/os.h"

// Both globals are zeroed before constructors of static objects run, so objects in other source
// files can register in whatever order they are built.
UnittestRoot* gapUnittests[UnittestRoot::kMaxEntries];
unsigned gnUnittests = 0;

namespace {
// Tries each start position; an empty part matches at once. Writing i + p <= t avoids an unsigned
// underflow when the part is longer than the text.
bool ContainsNoCase(const char* text, const char* part) {
    const size_t t = std::strlen(text), p = std::strlen(part);
    for (size_t i = 0; i + p <= t; ++i) {
        size_t k = 0;
        while (k < p && std::tolower((unsigned char)text[i + k]) == std::tolower((unsigned char)part[k]))
            ++k;
        if (k == p) return true;
    }
    return false;
}

int UnittestRoot_Cmp(const void* a, const void* b) {
    return std::strcmp((*static_cast<UnittestRoot* const*>(a))->Name(),
                       (*static_cast<UnittestRoot* const*>(b))->Name());
}
} // namespace

UnittestRoot::UnittestRoot(const char* name) {
    SetName(name);
    if (gnUnittests < kMaxEntries)
        gapUnittests[gnUnittests++] = this;
    else
        OSReport("UnittestRoot: the registry holds %u objects; \"%s\" is not registered\n", kMaxEntries, maName);
}

UnittestRoot::~UnittestRoot() {
    for (unsigned i = 0; i < gnUnittests; ++i)
        if (gapUnittests[i] == this) {
            // Removing B from A B C D leaves A D C, so a sorted list needs sorting again.
            gapUnittests[i] = gapUnittests[--gnUnittests];
            gapUnittests[gnUnittests] = nullptr;
            break;
        }
}

void UnittestRoot::SetName(const char* name) {
    std::strncpy(maName, name ? name : "noname", kNameSize - 1);
    maName[kNameSize - 1] = 0;
}

void UnittestMgr_Sort() {
    std::qsort(gapUnittests, gnUnittests, sizeof gapUnittests[0], UnittestRoot_Cmp);
}

UnittestRoot* UnittestMgr_FindName(const char* text, unsigned* index) {
    if (!text) return nullptr;
    for (unsigned i = 0; i < gnUnittests; ++i)
        if (ContainsNoCase(gapUnittests[i]->Name(), text)) {
            if (index) *index = i;
            return gapUnittests[i];
        }
    return nullptr;
}

unsigned UnittestMgr_NumEntries() {
    return gnUnittests;
}

UnittestRoot* UnittestMgr_Entry(unsigned index) {
    return index < gnUnittests ? gapUnittests[index] : nullptr;
}
