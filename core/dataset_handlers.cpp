// The file-extension handlers the file database calls with whole loaded files.
#include <algorithm>
#include <cstring>

#include "core/components/archetype_mgr.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/endian.h"
#include "core/files/database.h"
#include "core/heap.h"
#include "host/os/os.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "host/dvd/dvd.h"

namespace {

// First word of the binary forms of descriptor and archetype files.
constexpr u32 kBinaryMagic = 0x1BADBABE;

bool IsBinary(const DBFileQEntry* entry) {
    return entry->size >= 4 && ReadBE32(entry->data) == kBinaryMagic;
}

const char* Text(const DBFileQEntry* entry) {
    return static_cast<const char*>(entry->data);
}

int Length(const DBFileQEntry* entry) {
    return int(entry->size);
}

// The entry's name, always terminated.
struct Name {
    explicit Name(const DBFileQEntry* entry) {
        std::memcpy(text, entry->name, sizeof text - 1);
        text[sizeof text - 1] = 0;
    }
    char text[sizeof(DBFileQEntry::name)];
};

// Whether the text holds the tag (an empty file of its kind reads nothing and is sound).
bool HasElement(const DBFileQEntry* entry, const char* tag) {
    const char* text = Text(entry);
    const char* end = text + entry->size;
    return std::search(text, end, tag, tag + std::strlen(tag)) != end;
}

// A file from which nothing could be read, binary or without its element, is damaged or of no kind
// known here: reported naming the file.
bool ReportNothingRead(const DBFileQEntry* entry, int read, const char* tag, const char* what) {
    if (read == 0 && (IsBinary(entry) || !HasElement(entry, tag))) {
        OSReport("Dataset: '%s': no %s could be read from its %u bytes (damaged, or of no known type)\n",
                 Name(entry).text, what, entry->size);
        DVDHost_NoteDamaged(Name(entry).text);
        return true;
    }
    return false;
}

// A text file of descriptors or archetypes that holds bytes no text has, or whose last element is
// never closed (cut short), is damaged: what could be read of it is kept, the file is reported by name
// and the game shows the disc error page.
void CheckText(const DBFileQEntry* entry, const char* closing) {
    if (IsBinary(entry)) return;
    const char* text = Text(entry);
    const char* why = nullptr;
    for (u32 i = 0; i < entry->size && !why; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) why = "holds bytes that are no text";
    }
    if (!why && !HasElement(entry, closing)) why = "is cut short";
    if (!why) {
        // the last element closes: nothing but blanks and comments after it
        const char* end = text + entry->size;
        const char* last = std::find_end(text, end, closing, closing + std::strlen(closing));
        const char* close = std::find(last, end, '>');
        for (const char* p = close == end ? end : close + 1; p < end && !why; ++p)
            if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') why = "is cut short";
    }
    if (!why) return;
    OSReport("Dataset: '%s' %s: it is damaged\n", Name(entry).text, why);
    DVDHost_NoteDamaged(Name(entry).text);
}
} // namespace

void Dataset_ExtensionCB_ddf(const DBFileQEntry* entry, const char*, void*) {
    if (!entry || !entry->data) return;
    const Name name(entry);
    const int key = int(Cinder::Crc32(name.text).Value());
    const int added = IsBinary(entry) ? DescMgr::LoadFile(Text(entry), Length(entry), key)
                                      : DescMgr::AddXML(Text(entry), Length(entry), key);
    if (!ReportNothingRead(entry, added, "<descriptors", "descriptor")) CheckText(entry, "</descriptors");
    Mem_Free(entry->data);
}

void Dataset_ExtensionCB_ds(const DBFileQEntry* entry, const char*, void*) {
    if (!entry || !entry->data) return;
    DScriptMgr::LoadScript(Text(entry), Length(entry), Name(entry).text);
    Mem_Free(entry->data);
}

void Dataset_ExtensionCB_at(const DBFileQEntry* entry, const char*, void*) {
    if (!entry || !entry->data) return;
    const int stored = IsBinary(entry) ? ArchetypeMgr::LoadFile(Text(entry), Length(entry))
                                       : ArchetypeMgr::ParseFile(Text(entry), Length(entry));
    if (!ReportNothingRead(entry, stored, "<archetype", "archetype")) CheckText(entry, "</archetype");
    Mem_Free(entry->data);
}
