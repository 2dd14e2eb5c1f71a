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

bool HasDescriptorsElement(const DBFileQEntry* entry) {
    static const char kRoot[] = "<descriptors";
    const char* text = Text(entry);
    return std::search(text, text + entry->size, kRoot, kRoot + sizeof kRoot - 1) != text + entry->size;
}

} // namespace

void Dataset_ExtensionCB_ddf(const DBFileQEntry* entry, const char*, void*) {
    if (!entry || !entry->data) return;
    const Name name(entry);
    const int key = int(Cinder::Crc32(name.text).Value());
    const int added = IsBinary(entry) ? DescMgr::LoadFile(Text(entry), Length(entry), key)
                                      : DescMgr::AddXML(Text(entry), Length(entry), key);
    // An empty descriptor file reads nothing and is sound; one without its root element is not one.
    if (added == 0 && (IsBinary(entry) || !HasDescriptorsElement(entry)))
        OSReport(
            "Dataset: '%s': no descriptor could be read from its %u bytes (damaged, or of no known type)\n",
            name.text, entry->size);
    Mem_Free(entry->data);
}

void Dataset_ExtensionCB_ds(const DBFileQEntry* entry, const char*, void*) {
    if (!entry || !entry->data) return;
    DScriptMgr::LoadScript(Text(entry), Length(entry), Name(entry).text);
    Mem_Free(entry->data);
}

void Dataset_ExtensionCB_at(const DBFileQEntry* entry, const char*, void*) {
    if (!entry || !entry->data) return;
    if (IsBinary(entry))
        ArchetypeMgr::LoadFile(Text(entry), Length(entry));
    else
        ArchetypeMgr::ParseFile(Text(entry), Length(entry));
    Mem_Free(entry->data);
}

void Dataset_ExtensionCB_cre(const DBFileQEntry* entry, const char*, void*) {
    if (!entry || !entry->data) return;
    ScrollCredits::LoadCredits(Text(entry), entry->size);
    Mem_Free(entry->data);
}
