/*
 * Opens the file and loads its trailer, then its index, then one transition block at a time, all
 * through asynchronous reads. Each read has a Request that StreamCB marks as arrived; Update later
 * collects the marked ones through ProcessEntries and moves the state on. mvAwaited names the one
 * read the state is waiting for, and other arrivals either fill a preload record or are freed.
 * OnCellChange picks the block for the transition, from a preload if there is one, and FindData
 * then looks items up in its tables.
 */
#include "core/stream/dupl_data_file.h"

#include <cstdio>
#include <cstring>

#include "core/endian.h"
#include "core/files/cdvd.h"
#include "core/hash_compact.h"
#include "core/heap.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_index.h"
#include "core/stream/stream_mgr.h"
#include "host/os/os.h"

namespace {

constexpr u32 kTrailerSize = 16;
// Cannot match a real tag: tags are byte offsets divided by 16, so they stay at or below
// 0x0FFFFFFF.
constexpr u32 kNotAwaiting = 0xFFFFFFFF;

} // namespace

CDuplDataFile::CDuplDataFile(const char* name) {
    std::snprintf(mName, sizeof(mName), "%.127s.wii", name ? name : "");
    mvAwaited = kNotAwaiting;
    if (!StreamMgr::GetIopStreamer()) return;
    CDVDOpenFailure why = CDVD_OPEN_MISSING;
    mpSlot = CDVD_Open(mName, 0, &why);
    if (!mpSlot) {
        // a full table is no damage: the engine has too many files open
        if (why == CDVD_OPEN_TABLE_FULL)
            OSReport("CDuplDataFile: \"%s\" cannot be opened: all %d disc file slots are in use\n", mName,
                     kCDVDSlotCount);
        else
            OSReport("CDuplDataFile: \"%s\" cannot be opened: it is missing from the disc\n", mName);
        return;
    }
    mpFile = CDVD_GetFileP(mpSlot);
    mvFileLength = CDVD_Length(mpSlot);
    mvFileSize16 = (mvFileLength + 15) / 16;
    if (mvFileLength < kTrailerSize) {
        Fail("is shorter than its trailer");
        return;
    }
    // The trailer: the first 16 bytes of the last sector.
    const u32 sectors = (mvFileLength + kDuplSectorSize - 1) / kDuplSectorSize;
    // For a length of 5000 bytes there are 3 sectors, the trailer starts at 4096 and its tag is
    // 256. A length of 4100 also gives 4096 but leaves only 4 bytes there, so it is rejected
    // below.
    const u32 trailerPos = (sectors - 1) * kDuplSectorSize;
    if (trailerPos + kTrailerSize > mvFileLength) {
        Fail("has no room for its trailer");
        return;
    }
    mvAwaited = trailerPos / 16;
    if (!QueueRead(mvAwaited, kTrailerSize, mvAwaited, 0)) {
        Fail("cannot be read");
        return;
    }
    mvState = STATE_TRAILER;
}

CDuplDataFile::~CDuplDataFile() {
    // The owner makes sure no read of this file is still in the disc threads' hands (CancelReads).
    CancelReads();
    // What is left after CancelReads has arrived without being collected, so the buffers still
    // belong to the requests.
    for (Request*& r : maRequests) {
        if (!r) continue;
        Mem_Free(r->buffer);
        delete r;
        r = nullptr;
    }
    mvOutstanding = 0;
    FreeCurrent();
    FreePreloads();
    if (mpIndex) Mem_Free(mpIndex);
    mpIndex = nullptr;
    // The file is closed last because queued reads go through its record.
    if (mpSlot) CDVD_Close(mpSlot);
}

void CDuplDataFile::Fail(const char* why) {
    OSReport("CDuplDataFile: \"%s\" %s\n", mName, why);
    mvState = STATE_NOFILE;
    mvAwaited = kNotAwaiting;
}

// The sum is made in 64 bits so that an offset near the top of the 32-bit range cannot wrap round
// and pass. The size is rounded first because the reads are issued with the rounded size.
bool CDuplDataFile::BlockInFile(u32 offset, u32 size) const {
    return offset % 16 == 0 && u64(offset) + StreamRound(size, 16) <= mvFileLength;
}

void* CDuplDataFile::QueueRead(u32 position, u32 size, u32 tag, int priority) {
    IopStreamer* streamer = StreamMgr::GetIopStreamer();
    int slot = -1;
    // A slot is found before anything is allocated, so a refusal here has nothing to undo.
    for (int i = 0; i < int(kDuplMaxArrivals); ++i)
        if (!maRequests[i]) {
            slot = i;
            break;
        }
    if (!streamer || slot < 0) {
        OSReport("CDuplDataFile: \"%s\": %d reads are outstanding, one more is refused\n", mName,
                 mvOutstanding);
        return nullptr;
    }
    void* buffer = _Mem_AllocAlign(size, ALIGN_64);
    if (!buffer) return nullptr;
    // The tag and the disc position are kept apart because the index read carries the trailer's
    // tag. The request owns the buffer until ProcessEntries passes it on or frees it.
    Request* r = new Request{buffer, tag, position, size, this, 0};
    if (!streamer->AddRequest(mpFile, kDuplBlockTag, position, size, buffer, StreamCB, r, priority)) {
        Mem_Free(buffer);
        delete r;
        return nullptr;
    }
    maRequests[slot] = r;
    ++mvOutstanding;
    return buffer;
}

// Only marks the arrival; matching and state changes wait for the next Update, so no table is
// replaced from within the streamer's callback loop.
void CDuplDataFile::StreamCB(void* request) {
    static_cast<Request*>(request)->arrived = 1;
}

int CDuplDataFile::CancelReads() {
    IopStreamer* streamer = StreamMgr::GetIopStreamer();
    int inFlight = 0;
    for (Request*& r : maRequests) {
        if (!r || r->arrived) continue;
        // The search uses the disc position, not the tag, since that is what the streamer was
        // given. A read already handed to the threads is not found, and its buffer must stay alive
        // because it is still being written.
        if (!streamer || streamer->RemoveRequestBySector(kDuplBlockTag, r->diskPosition)) {
            // Removed, or the disc threads are stopped.
            Mem_Free(r->buffer);
            delete r;
            r = nullptr;
            --mvOutstanding;
        } else {
            ++inFlight;
        }
    }
    return inFlight == 0;
}

int CDuplDataFile::IsBusy() const {
    for (const Request* r : maRequests)
        if (r && !r->arrived) return 1;
    return 0;
}

// Empties the slot of each arrived read and settles who owns its buffer: the caller for the
// awaited one, a preload record for a matching position, otherwise nobody, and it is freed. If two
// reads of the awaited position have arrived, the second can only go to a preload or be freed.
void* CDuplDataFile::ProcessEntries() {
    void* awaited = nullptr;
    for (Request*& r : maRequests) {
        if (!r || !r->arrived) continue;
        bool kept = false;
        if (r->position == mvAwaited && !awaited) {
            awaited = r->buffer;
            mvAwaitedSize = r->size;
            kept = true;
        } else {
            for (int i = 0; i < mvNumPreloads; ++i) {
                Preload& p = maPreloads[i];
                if (!p.block && p.position == r->position) {
                    p.block = r->buffer;
                    kept = true;
                    break;
                }
            }
        }
        if (!kept) Mem_Free(r->buffer);
        delete r;
        r = nullptr;
        --mvOutstanding;
    }
    return awaited;
}

int CDuplDataFile::Update() {
    switch (mvState) {
    case STATE_TRAILER: {
        void* trailer = ProcessEntries();
        if (!trailer) return 0;
        const u32 indexSize = ReadBE32(trailer);
        mvTrailerWord = ReadBE32(static_cast<u8*>(trailer) + 4);
        Mem_Free(trailer);
        const u32 sectors = (mvFileLength + kDuplSectorSize - 1) / kDuplSectorSize;
        const u32 indexSectors = (indexSize + kDuplSectorSize - 1) / kDuplSectorSize;
        // The index has to fit in front of the trailer's sector: with 3 sectors in the file it may
        // take at most 2.
        if (indexSize < sizeof(HashCompact) || indexSectors + 1 > sectors) {
            Fail("has a bad trailer");
            return 1;
        }
        mvIndexSize = StreamRound(indexSize, 16);
        // With 3 sectors and an index of 3000 bytes, the index takes 2 sectors and starts at byte
        // 0. The read keeps the trailer's tag, so mvAwaited need not change.
        const u32 indexPos = (sectors - indexSectors - 1) * kDuplSectorSize;
        if (!QueueRead(indexPos / 16, mvIndexSize, mvAwaited, STREAM_PRIO_NORMAL)) {
            Fail("cannot read its index");
            return 1;
        }
        mvState = STATE_INDEX;
        return 0;
    }
    case STATE_INDEX: {
        void* index = ProcessEntries();
        if (!index) return 0;
        mvAwaited = kNotAwaiting;
        if (!DuplIndex_Load(index, mvIndexSize, mName)) {
            Mem_Free(index);
            Fail("has a bad index");
            return 1;
        }
        // The index buffer now belongs to the object and is freed by the destructor.
        mpIndex = static_cast<HashCompact*>(index);
        mvState = STATE_IDLE;
        return 1;
    }
    case STATE_IDLE:
        // Arrivals while idle are preloads or blocks of a transition already left; collecting them
        // here also gives their request slots back.
        if (mvOutstanding) {
            if (void* stray = ProcessEntries()) Mem_Free(stray);
        }
        return 1;
    case STATE_WAITBLOCK: {
        void* block = ProcessEntries();
        if (!block) return 0;
        mvAwaited = kNotAwaiting;
        // If the block is rejected the state still becomes idle, but the tables stay null, so
        // IsReady answers false.
        SetTables(block, mvAwaitedSize);
        mvState = STATE_IDLE;
        return 1;
    }
    default:
        return 1;
    }
}

// Takes ownership of the block, and frees it if it does not load. The tables are cleared together
// with the block, so no lookup can use them afterwards.
bool CDuplDataFile::SetTables(void* block, u32 size) {
    FreeCurrent();
    mpCurrentBlock = block;
    if (DuplBlock_Load(block, size, maTables, mName)) return true;
    FreeCurrent();
    return false;
}

void CDuplDataFile::FreeCurrent() {
    if (mpCurrentBlock) Mem_Free(mpCurrentBlock);
    mpCurrentBlock = nullptr;
    for (HashCompact*& t : maTables)
        t = nullptr;
}

// Records whose read is still under way are dropped too; with no record to match, that buffer is
// freed by ProcessEntries when it arrives.
void CDuplDataFile::FreePreloads() {
    for (int i = 0; i < mvNumPreloads; ++i)
        if (maPreloads[i].block) Mem_Free(maPreloads[i].block);
    mvNumPreloads = 0;
}

const strDuplIndexEntry* CDuplDataFile::FindCell(u32 cell) const {
    if (!mpIndex || !cell) return nullptr;
    return static_cast<const strDuplIndexEntry*>(HashCompact_Find(mpIndex, cell));
}

int CDuplDataFile::OnCellChange(u32 cell, u32 previousCell) {
    FreeCurrent();
    mvCurrentCell = 0;
    // A block still on its way belongs to the cell left: it is freed on arrival, never taken.
    if (mvState == STATE_WAITBLOCK) {
        mvAwaited = kNotAwaiting;
        mvState = STATE_IDLE;
    }
    const strDuplIndexEntry* e = FindCell(cell);
    if (!e) return 0;
    for (int i = 0; i < mvNumPreloads; ++i) {
        Preload& p = maPreloads[i];
        // Both cells must match, because a block is stored for one direction of one transition.
        if (p.cell != cell || p.previousCell != previousCell) continue;
        int result = 0;
        mvCurrentCell = cell;
        if (p.block) {
            // The block passes to the current tables here, and the record is overwritten below
            // without being freed.
            SetTables(p.block, p.size);
        } else {
            mvAwaited = p.position;
            mvState = STATE_WAITBLOCK;
            result = 1;
        }
        // The last record fills the gap, so the order of preloads is not kept. A read still under
        // way now matches mvAwaited instead of a record.
        maPreloads[i] = maPreloads[--mvNumPreloads];
        return result;
    }
    const u32 count = e->Count();
    for (u32 i = 0; i < count; ++i) {
        if (e->prevCells[i] != previousCell) continue;
        if (!BlockInFile(e->offsets[i], e->sizes[i])) {
            OSReport("CDuplDataFile: \"%s\": the block of cell %08x lies outside the file\n", mName, cell);
            return 0;
        }
        const u32 position = e->offsets[i] / 16;
        // The rounded size is written back into the index; rounding again on a later visit changes
        // nothing, as 100 becomes 112 and 112 stays 112.
        e->sizes[i] = StreamRound(e->sizes[i], 16);
        if (!QueueRead(position, e->sizes[i], position, STREAM_PRIO_HIGH)) return 0;
        mvCurrentCell = cell;
        mvAwaited = position;
        if (mvState == STATE_IDLE) mvState = STATE_WAITBLOCK;
        return 1;
    }
    return 0;
}

// Here cell is the one being left, so each neighbour's index element is searched for it among the
// previous cells. A zero cell leaves the existing preloads alone, while any other value drops them
// first.
void CDuplDataFile::OnPreloadCellHash(u32 cell, const u32* cells, int count) {
    if (!cell) return;
    FreePreloads();
    for (int c = 0; c < count && cells; ++c) {
        const strDuplIndexEntry* e = FindCell(cells[c]);
        if (!e) continue;
        for (u32 i = 0; i < e->Count(); ++i) {
            if (e->prevCells[i] != cell) continue;
            if (mvNumPreloads >= int(kDuplMaxPreloads) || !BlockInFile(e->offsets[i], e->sizes[i])) break;
            const u32 position = e->offsets[i] / 16;
            e->sizes[i] = StreamRound(e->sizes[i], 16);
            if (!QueueRead(position, e->sizes[i], position, STREAM_PRIO_HIGH)) break;
            maPreloads[mvNumPreloads++] = Preload{cells[c], cell, position, e->sizes[i], nullptr};
            break;
        }
    }
}

bool CDuplDataFile::IsReady() const {
    return mvCurrentCell != 0 && maTables[0] != nullptr;
}

int CDuplDataFile::FindData(int table, u32 key, u32* position, u32* size, u32* headerSize) const {
    if (table < 0 || table >= int(kDuplTables) || !maTables[table]) return 0;
    const strDuplFileDataEntry* e =
        static_cast<const strDuplFileDataEntry*>(HashCompact_Find(maTables[table], key));
    if (!e) return 0;
    const u32 total = StrDuplFileDataEntry_GetTotalSize(e);
    if (!BlockInFile(e->offset, total)) {
        OSReport("CDuplDataFile: \"%s\": item %08x lies outside the file\n", mName, key);
        return 0;
    }
    // For a size word of 0x02000123 the total is 291 bytes, returned as 304, and the header size
    // is 2 times 32, or 64 bytes.
    if (position) *position = e->offset / 16;
    if (size) *size = StreamRound(total, 16);
    if (headerSize) *headerSize = StrDuplFileDataEntry_GetHeaderSize(e);
    return 1;
}
