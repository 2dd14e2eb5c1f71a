// The keyboard's word filter (one text file of words per language, loaded for each entry) and its
// list of excluded names.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>

#include "core/files/database.h"
#include "core/heap.h"
#include "host/os/os.h"
#include "ui/virtual_keyboard.h"

namespace {
// The first occurrence of what in [from, end), or null.
const char* Find(const char* from, const char* end, const char* what) {
    const size_t n = std::strlen(what);
    for (const char* p = from; p + n <= end; ++p)
        if (std::memcmp(p, what, n) == 0) return p;
    return nullptr;
}
const char* FindChar(const char* from, const char* end, char c) {
    const void* p = from < end ? std::memchr(from, c, size_t(end - from)) : nullptr;
    return static_cast<const char*>(p);
}
bool LineEnd(char c) {
    return c == '\r' || c == '\n';
}
} // namespace

const char* VirtualKeyboardElement::FilterFile(int language) {
    static const char* const kFiles[12] = {
        "global/scripts/filt_us.txt", "global/scripts/filt_ge.txt", "global/scripts/filt_sp.txt",
        "global/scripts/filt_fr.txt", "global/scripts/filt_it.txt", "global/scripts/filt_du.txt",
        "global/scripts/filt_da.txt", "global/scripts/filt_no.txt", "global/scripts/filt_fi.txt",
        "global/scripts/filt_sw.txt", "global/scripts/filt_jp.txt", "global/scripts/filt_ru.txt",
    };
    return kFiles[language >= 0 && language < 12 ? language : 0];
}

void VirtualKeyboardElement::GetInputCB(Database*, void* data, unsigned size, void* user, int status) {
    // the user data names the keyboard by its handle: one destroyed meanwhile is not found
    VirtualKeyboardElement* e = FindByHandle(u32(reinterpret_cast<uintptr_t>(user)));
    if (e && !e->mbDestroying && status == 1) {
        e->BuildFilterTable(static_cast<const char*>(data), size);
        e->mbVisible = 1;
        e->mbReady = 1;
    }
    if (data) Mem_Free(data); // the buffer is the completion's to free, also for a keyboard gone
}

void VirtualKeyboardElement::BuildFilterTable(const char* text, unsigned size) {
    if (!mbFilterEnabled) return;
    FreeFilterTable(); // a second file (two entries started while loading) replaces the first
    const char* end = text ? text + size : nullptr;
    const char* number = text ? Find(text, end, ":number") : nullptr;
    const char* entries = text ? Find(text, end, ":entries") : nullptr;
    const char* open = entries ? FindChar(entries, end, '(') : nullptr;
    const char* close = nullptr;
    // the closing bracket begins its own line
    for (const char* p = open; p && (p = FindChar(p + 1, end, ')'));)
        if (LineEnd(p[-1])) {
            close = p;
            break;
        }
    if (!number || !open || !close) {
        OSReport("VirtualKeyboardElement: the word filter file lacks \":number\", \":entries\", \"(\" or \")\"; "
                 "no word is filtered\n");
        DB_Flush(100);
        return;
    }
    unsigned count = 0;
    const char* p = number + 7;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
        count = count < 100000000u ? count * 10 + unsigned(*p - '0') : count;
    mnFilterSize = unsigned(close - open + 1);
    mpFilter = static_cast<char*>(_Mem_AllocAlign(mnFilterSize, 2));
    if (!mpFilter) {
        OSReport("VirtualKeyboardElement: no memory for the %u-byte word filter\n", mnFilterSize);
        mnFilterSize = 0;
        DB_Flush(100);
        return;
    }
    std::memset(mpFilter, 0, mnFilterSize);
    mnFilterWords = count;
    char* out = mpFilter;
    char* const outEnd = mpFilter + mnFilterSize;
    p = open + 1;
    while (p < close && LineEnd(*p)) ++p;
    // N words: the check reads no more than N, so a word past them is not kept.
    for (unsigned copied = 0; p < close && copied < count; ++copied) {
        const char* e = p;
        while (e < close && !LineEnd(*e)) ++e;
        const size_t n = size_t(e - p);
        if (out + n + 1 > outEnd) break; // cannot happen: the words lie between the brackets
        std::memcpy(out, p, n);
        out[n] = 0;
        out += n + 1;
        p = e;
        while (p < close && LineEnd(*p)) ++p;
    }
    DB_Flush(100);
}

int VirtualKeyboardElement::SequenceFilter() const {
    if (!mbFilterEnabled) return 0;
    std::string compact;
    for (const char* c = Entry(); *c; ++c) {
        const u8 ch = u8(*c);
        if (ch == ' ') continue;
        compact += ch < 128 ? char(std::tolower(ch)) : char(ch);
    }
    if (compact.empty()) return 1;
    const char* w = mpFilter;
    const char* const end = mpFilter ? mpFilter + mnFilterSize : nullptr;
    for (unsigned i = 0; w && i < mnFilterWords && w < end; ++i) {
        const size_t n = strnlen(w, size_t(end - w));
        // An empty word (a file with fewer words than its count leaves zeros) would be found in every
        // entry: it filters nothing.
        if (n && compact.find(std::string(w, n)) != std::string::npos) return 1;
        w += n + 1;
    }
    return 0;
}

void VirtualKeyboardElement::FreeFilterTable() {
    if (!mbFilterEnabled || !mpFilter) return; // a table of no words has its buffer freed too
    Mem_Free(mpFilter);
    mpFilter = nullptr;
    mnFilterWords = mnFilterSize = 0;
}

void VirtualKeyboardElement::SetExclusionList(const std::vector<std::string>& names) {
    // the stride goes with the list: a later maximum length does not change how it is read
    mnExclusionStride = mnMaxLength + 1;
    mnExclusionCount = unsigned(names.size());
    maExclusions.assign(size_t(mnExclusionCount) * mnExclusionStride, 0);
    for (unsigned i = 0; i < mnExclusionCount; ++i) {
        if (names[i].size() > mnMaxLength)
            OSReport("VirtualKeyboardElement: the excluded name \"%s\" is cut to %u characters\n", names[i].c_str(),
                     mnMaxLength);
        std::strncpy(&maExclusions[size_t(i) * mnExclusionStride], names[i].c_str(), mnMaxLength);
    }
}

bool VirtualKeyboardElement::IsExcluded() const {
    for (unsigned i = 0; i < mnExclusionCount; ++i)
        if (std::strcmp(Entry(), &maExclusions[size_t(i) * mnExclusionStride]) == 0) return true;
    return false;
}
