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
#include "ui/scroll_credits.h"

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
void ReportNothingRead(const DBFileQEntry* entry, int read, const char* tag, const char* what) {
    if (read == 0 && (IsBinary(entry) || !HasElement(entry, tag)))
        OSReport("Dataset: '%s': no %s could be read from its %u bytes (damaged, or of no known type)\n",
                 Name(entry).text, what, entry->size);
}

} // namespace

void Dataset_ExtensionCB_ddf(const DBFileQEntry* entry, const char*, void*) {
    if (!entry || !entry->data) return;
    const Name name(entry);
    const int key = int(Cinder::Crc32(name.text).Value());
    const int added = IsBinary(entry) ? DescMgr::LoadFile(Text(entry), Length(entry), key)
                                      : DescMgr::AddXML(Text(entry), Length(entry), key);
    ReportNothingRead(entry, added, "<descriptors", "descriptor");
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
    ReportNothingRead(entry, stored, "<archetype", "archetype");
    Mem_Free(entry->data);
}

void Dataset_ExtensionCB_cre(const DBFileQEntry* entry, const char*, void*) {
    if (!entry || !entry->data) return;
    ScrollCredits::LoadCredits(Text(entry), entry->size);
    Mem_Free(entry->data);
}
