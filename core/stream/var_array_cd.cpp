/*
 * Brings the index of a stream file into memory with two queued disc reads and then answers
 * lookups from it. The constructor opens the file and queues the header read. Update, polled by
 * the owner, takes the index size from that header, queues the larger read and has BuildIndex turn
 * the result into a VarArray. StreamCB only raises mvArrived, so states, buffers and errors are
 * handled in the owner's calls. A failure ends in STATE_NOFILE, where Update reports it has
 * finished and Find finds nothing.
 */
#include "core/stream/var_array_cd.h"

#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/files/cdvd.h"
#include "core/hash_compact.h"
#include "core/heap.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_index.h"
#include "core/stream/stream_mgr.h"
#include "core/var_array.h"
#include "host/os/os.h"
#include "host/dvd/dvd.h"

namespace {

constexpr u32 kHeaderSize = 32;

} // namespace

VarArrayCd::VarArrayCd(const char* name) {
    std::snprintf(mName, sizeof(mName), "%.*s.wii", kMaxName, name ? name : "");
    IopStreamer* streamer = StreamMgr::GetIopStreamer();
    CDVDOpenFailure why = CDVD_OPEN_MISSING;
    mpSlot = streamer ? CDVD_Open(mName, 0, &why) : nullptr;
    if (!mpSlot) {
        if (streamer && why == CDVD_OPEN_TABLE_FULL) {
            // the disc is whole: the engine has too many files open
            OSReport("VarArrayCd: \"%s\" cannot be opened: all %d disc file slots are in use\n", mName,
                     kCDVDSlotCount);
        } else if (streamer) {
            OSReport("VarArrayCd: \"%s\" cannot be opened: it is missing from the disc\n", mName);
            DVDHost_NoteDamaged(mName);
        }
        return;
    }
    mpFile = CDVD_GetFileP(mpSlot);
    // Its own reads are told apart from those of another object over the same file.
    static u32 sSerial = 0;
    // CancelReads finds a queued read by this key, so two objects over one file need different
    // keys: the serial adds 1 for the first object, 2 for the next.
    mvKey = Cinder::Crc32(mName).Value() + ++sSerial;
    mvFileLength = CDVD_Length(mpSlot);
    if (mvFileLength < kHeaderSize) {
        Fail("is shorter than its header");
        return;
    }
    mpHeaderBuffer = static_cast<u8*>(_Mem_AllocAlign(kHeaderSize, ALIGN_128));
    mvReadSize = kHeaderSize;
    // StreamCB touches nothing but mvArrived, so a completion that came before the state is set
    // below would still be seen by Update.
    if (!mpHeaderBuffer || !streamer->AddRequest(mpFile, mvKey, 0, kHeaderSize, mpHeaderBuffer, StreamCB,
                                                 this, STREAM_PRIO_NORMAL)) {
        Fail("cannot be read");
        return;
    }
    mvState = STATE_HEADER;
}

VarArrayCd::~VarArrayCd() {
    // The owner makes sure no read of this file is still in the disc threads' hands (CancelReads).
    CancelReads();
    // Once BuildIndex has succeeded, the array owns the index block and frees it; before that the
    // raw buffer is still this object's.
    if (mpIndex)
        VarArray_Delete(mpIndex);
    else if (mpIndexBuffer)
        Mem_Free(mpIndexBuffer);
    if (mpHeaderBuffer) Mem_Free(mpHeaderBuffer);
    if (mpSlot) CDVD_Close(mpSlot);
}

// Called only with no read outstanding, since it frees the buffers a read would write to. The
// pointers are cleared so that the destructor does not release them again.
void VarArrayCd::Fail(const char* why) {
    OSReport("VarArrayCd: \"%s\" %s\n", mName, why);
    DVDHost_NoteDamaged(mName);
    if (mpHeaderBuffer) Mem_Free(mpHeaderBuffer);
    mpHeaderBuffer = nullptr;
    if (mpIndexBuffer) Mem_Free(mpIndexBuffer);
    mpIndexBuffer = nullptr;
    if (mpSlot) CDVD_Close(mpSlot);
    mpSlot = nullptr;
    mpFile = nullptr;
    mvState = STATE_NOFILE;
}

void VarArrayCd::StreamCB(void* self) {
    static_cast<VarArrayCd*>(self)->mvArrived = 1;
}

int VarArrayCd::CancelReads() {
    if ((mvState != STATE_HEADER && mvState != STATE_INDEX) || mvArrived) return 1;
    IopStreamer* streamer = StreamMgr::GetIopStreamer();
    if (!streamer) return 1; // the disc threads are stopped
    // Both reads are queued with the same key and offset 0, so one call finds whichever is
    // pending. The buffers and the file slot stay until the destructor.
    if (streamer->RemoveRequestBySector(mvKey, 0)) {
        mvState = STATE_NOFILE;
        return 1;
    }
    return 0;
}

int VarArrayCd::IsBusy() const {
    return (mvState == STATE_HEADER || mvState == STATE_INDEX) && !mvArrived;
}

// Takes at most one step per call: one call notes an arrival, the next acts on it. Even without
// waiting, a good file needs four calls to become ready, and the fifth returns 1.
int VarArrayCd::Update() {
    switch (mvState) {
    case STATE_HEADER:
    case STATE_INDEX:
        // Relies on each ARRIVED state following its reading state in the enum.
        if (mvArrived) mvState = u16(mvState + 1);
        return 0;
    case STATE_HEADER_ARRIVED: {
        // Cleared before the next read is queued; a flag left set would make the index seem to
        // have arrived at once.
        mvArrived = 0;
        const u32 align = ReadBE32(mpHeaderBuffer + 12);
        const u32 indexSize = ReadBE32(mpHeaderBuffer + 28);
        Mem_Free(mpHeaderBuffer);
        mpHeaderBuffer = nullptr;
        if (align > kVarArrayMaxAlign || indexSize < kHeaderSize + sizeof(HashCompact) ||
            indexSize > mvFileLength) {
            Fail("has a bad header");
            return 1;
        }
        mpIndexBuffer = static_cast<u8*>(_Mem_AllocAlign(indexSize, ALIGN_128));
        mvReadSize = indexSize;
        IopStreamer* streamer = StreamMgr::GetIopStreamer();
        // Reads from offset 0 again, so that the header and the index lie in one block, as the
        // variable array expects.
        if (!mpIndexBuffer || !streamer ||
            !streamer->AddRequest(mpFile, mvKey, 0, indexSize, mpIndexBuffer, StreamCB, this,
                                  STREAM_PRIO_NORMAL)) {
            Fail("cannot read its index");
            return 1;
        }
        mvState = STATE_INDEX;
        return 0;
    }
    case STATE_INDEX_ARRIVED:
        mvArrived = 0;
        if (!BuildIndex()) {
            Fail("has a bad index");
            return 1;
        }
        mvState = STATE_READY;
        return 0;
    default:
        return 1;
    }
}

// VarArray_NewChecked checks nothing, so StreamIndex_Load has to accept the block first. On
// failure mpIndexBuffer is still set, and Fail frees it.
bool VarArrayCd::BuildIndex() {
    u32 dataStart = 0;
    if (!StreamIndex_Load(mpIndexBuffer, mvReadSize, mvFileLength, mName, &dataStart)) return false;
    mvConvertionId = VarArray_ConvertionID(mpIndexBuffer);
    mpIndex = VarArray_NewChecked(mpIndexBuffer, 1, mvReadSize);
    if (!mpIndex) return false;
    mpIndexBuffer = nullptr; // the array owns it
    mvPosition = dataStart / 16;
    return true;
}

// Only the index is in memory, so the place is worked out from file positions and not from the
// array's data pointer. With mvPosition 256, an element at offset 320 lies at 256 + 20 = 276; a
// size of 1000 is given as 1024.
int VarArrayCd::Find(u32 key, u32* position, u32* size, u32* headerSize) const {
    if (mvState != STATE_READY || !mpIndex) return 0;
    const VarHeader* h = static_cast<const VarHeader*>(HashCompact_Find(mpIndex->index, key));
    if (!h) return 0;
    if (position) *position = mvPosition + h->offset / 16;
    if (size) *size = StreamRound(VarHeader_GetTotalSize(h), 128);
    if (headerSize) *headerSize = VarHeader_GetHeaderSize(h);
    return 1;
}
