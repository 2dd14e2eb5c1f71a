/*
 * Hands out slots of a fixed table, each tying an open file to its length and loading progress.
 * CDVD_Create has to run first, as sOpenCount stays at -1 until then and counts the taken slots
 * afterwards. A slot stays taken after its bytes have arrived, until CDVD_Close clears it.
 */
#include "core/files/cdvd.h"

#include "core/files/file.h"
#include "core/stream/iop_streamer.h"
#include "host/os/os.h"

namespace {
CDVDSlot sSlots[kCDVDSlotCount];
s32 sOpenCount = -1;
bool sFullSaid = false; // the full table was reported

bool IsSlot(CDVDSlot* slot) {
    return slot >= sSlots && slot < sSlots + kCDVDSlotCount;
}
} // namespace

void CDVD_Create(int useCDROM, int arg) {
    // A repeated call must not wipe slots that are in use.
    if (sOpenCount != -1) return;
    streamCreateEx(400, 16, useCDROM, arg);
    for (CDVDSlot& s : sSlots)
        s = CDVDSlot{};
    sOpenCount = 0;
}

CDVDSlot* CDVD_Open(const char* name, unsigned int flags, CDVDOpenFailure* why) {
    CDVDOpenFailure failure = CDVD_OPEN_MISSING;
    // Pointing at a local lets the code below set the reason without a null check.
    if (!why) why = &failure;
    if (sOpenCount < 0) {
        OSReport("CDVD_Open: the table is not created\n");
        *why = CDVD_OPEN_NO_TABLE;
        return nullptr;
    }
    CDVDSlot* slot = nullptr;
    for (CDVDSlot& s : sSlots) {
        if (s.state == CDVD_FREE) {
            slot = &s;
            break;
        }
    }
    if (!slot) {
        // said once until a slot frees: a caller may try again each frame
        if (!sFullSaid)
            OSReport("CDVD_Open: all %d slots are in use, cannot open '%s' now\n", kCDVDSlotCount, name ? name : "");
        sFullSaid = true;
        *why = CDVD_OPEN_TABLE_FULL;
        return nullptr;
    }
    CFile* files = CFile::GetInstance();
    WiiFile* file = files ? files->OpenFile(name, flags) : nullptr;
    // The slot is claimed only after the file has opened, so a failure leaves it free and the
    // count unchanged.
    if (!file) {
        *slot = CDVDSlot{};
        *why = CDVD_OPEN_MISSING;
        return nullptr;
    }
    slot->file = file;
    slot->arrived = 0;
    slot->length = files->Length(file);
    slot->writePtr = nullptr;
    slot->state = CDVD_OPEN;
    ++sOpenCount;
    return slot;
}

bool CDVD_OnDisc(const char* name) {
    // Asked of the file layer itself: no slot is taken, so a full table neither hides the file nor is reported.
    CFile* files = CFile::GetInstance();
    WiiFile* file = files ? files->OpenFile(name, 0) : nullptr;
    if (file) files->CloseFile(file);
    return file != nullptr;
}

void CDVD_Close(CDVDSlot* slot) {
    if (!slot) return;
    if (!IsSlot(slot)) {
        OSReport("CDVD_Close: not a slot of the table\n");
        return;
    }
    // Closing a slot twice must not lower the count twice.
    if (slot->state == CDVD_FREE) return;
    // The database closes the file itself once a read has landed, so slot->file may already be
    // null.
    if (CFile* files = CFile::GetInstance()) files->CloseFile(slot->file);
    *slot = CDVDSlot{};
    --sOpenCount;
    // With a slot free again, the next full table is worth a new report.
    sFullSaid = false;
}

int CDVD_isDone(CDVDSlot* slot) {
    return slot && slot->state == CDVD_DONE;
}
u32 CDVD_Pos(CDVDSlot* slot) {
    return slot ? slot->arrived : 0;
}
u32 CDVD_Length(CDVDSlot* slot) {
    return slot ? slot->length : 0;
}
WiiFile* CDVD_GetFileP(CDVDSlot* slot) {
    return slot ? slot->file : nullptr;
}
s32 CDVD_OpenCount() {
    return sOpenCount;
}
