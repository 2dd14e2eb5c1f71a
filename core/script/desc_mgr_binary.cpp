// Descriptor manager: binary descriptor files, records in the console's layout and byte order.
#include <cstdio>
#include <cstring>

#include "core/endian.h"
#include "core/hash_tab.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "host/os/os.h"

namespace {

// Words of one row's field, for the rows that are not groups.
int FieldWords(const DescriptorEntry& row) {
    switch (row.kind) {
    // Text is single bytes, which have no byte order, so there is nothing to swap: LoadFile's copy
    // of the whole body has already put it in place.
    case DESC_TEXT:
        return 0;
    case DESC_VECTOR:
        return 3;
    case DESC_COLOR:
        return 4;
    // The stride of such a row counts words and not bytes: a stride of 3 gives 3 key words, 12
    // bytes in all.
    case DESC_LOD_KEYS:
        return row.stride > 0 ? row.stride : 0;
    default:
        return 1;
    }
}

// Reads from the file image and never from the record, so swapping the same word twice gives the
// same value. The offset is in bytes from the start of both, which share one layout.
void SwapWord(void* record, const void* image, int offset) {
    const u32 v = ReadBE32(static_cast<const char*>(image) + offset);
    std::memcpy(static_cast<char*>(record) + offset, &v, 4);
}

// Cuts the element counts of the groups filled in order to their arrays, as the XML reader stops at
// them: a count from the disc past its array (or below 0) is reported and never used.
void CutCounts(void* record, const DescriptorEntry* rows, int count, int fileId, const char* type, u32 key) {
    for (int i = 0; i < count; ++i) {
        const DescriptorEntry& row = rows[i];
        // Only groups with an array and a counter matter: a stride of 0 means no array, and a
        // selector picks the element by name instead of by count.
        if ((row.kind != DESC_GROUP && row.kind != DESC_GROUP_F) || !row.stride || row.selector) continue;
        s32 n;
        std::memcpy(&n, static_cast<char*>(record) + row.counterOffset, 4);
        // The count may equal the array size. With 8 elements, 8 stays, 9 becomes 8 and -1 becomes
        // 0.
        if (n >= 0 && n <= row.count) continue;
        OSReport(
            "DescMgr::LoadFile - Error, file %08x: the \"%s\" %08x counts %d \"%s\" elements of at most %d; "
            "%d are used\n",
            unsigned(fileId), type, key, n, row.name, row.count, n < 0 ? 0 : row.count);
        n = n < 0 ? 0 : row.count;
        std::memcpy(static_cast<char*>(record) + row.counterOffset, &n, 4);
    }
}

} // namespace

void DescMgr::SwapByEntries(void* record, const void* image, const DescriptorEntry* rows, int count,
                            int baseOffset) {
    for (int i = 0; i < count; ++i) {
        const DescriptorEntry& row = rows[i];
        if (row.kind == DESC_GROUP || row.kind == DESC_GROUP_F) {
            // Without a stride there is no array, so the rows after the heading are handled by
            // this same loop at the unchanged base.
            if (!row.stride) continue;
            int end = i + 1;
            while (end < count && rows[end].kind != DESC_GROUP)
                ++end;
            // Each element is swapped whether the count uses it or not. With base 0, offset 16 and
            // stride 12, element 2 starts at byte 40.
            for (int e = 0; e < row.count; ++e)
                SwapByEntries(record, image, rows + i + 1, end - i - 1,
                              baseOffset + row.offset + e * row.stride);
            // The counter's offset runs from the start of the record, so no base is added.
            if (!row.selector) SwapWord(record, image, row.counterOffset);
            i = end - 1;
            continue;
        }
        if (row.kind == DESC_TEXT && row.stride > 0) {
            // Text ends within its field, as the XML reader keeps it.
            static_cast<char*>(record)[baseOffset + row.offset + row.stride - 1] = 0;
            continue;
        }
        for (int w = 0; w < FieldWords(row); ++w)
            SwapWord(record, image, baseOffset + row.offset + 4 * w);
    }
}

// Walks the records one after the other and returns how many were inserted. A record whose extent
// is wrong ends the walk, since the place of the next one is then unknown; one that is merely
// unusable is passed over.
int DescMgr::LoadFile(const char* image, int size, int fileId) {
    DescMgr* mgr = mpMgr;
    if (!mgr || !image) return 0;
    if (size < 4 || ReadBE32(image) != kBinaryMagic) {
        OSReport("DescMgr::LoadFile - Error, file %08x is not a binary descriptor file\n", unsigned(fileId));
        return 0;
    }
    int added = 0;
    u32 pos = 4;
    const u32 end = u32(size);
    while (pos < end) {
        if (end - pos < kRecordHeaderSize) {
            OSReport("DescMgr::LoadFile - Error, file %08x: the record header at %u runs past the end (%u "
                     "bytes)\n",
                     unsigned(fileId), pos, end);
            break;
        }
        const char* h = image + pos;
        const u32 key = ReadBE32(h);
        const u32 typeId = ReadBE32(h + 4);
        const u8 flags[2] = {u8(h[12]), u8(h[13])};
        const u32 n = ReadBE32(h + 20);
        // Compares with the bytes left instead of adding to the position, as a huge length would
        // wrap a 32-bit sum and seem to fit.
        if (n > end - pos - kRecordHeaderSize) {
            OSReport("DescMgr::LoadFile - Error, file %08x: the record %08x at %u of %u bytes runs past the "
                     "end (%u "
                     "bytes)\n",
                     unsigned(fileId), key, pos, n, end);
            break;
        }
        const char* body = h + kRecordHeaderSize;
        // Moved on before the checks below, so that each of their continues lands on the next
        // record.
        pos += kRecordHeaderSize + n;
        if (HashTab_Find(mgr->mpDescs, key)) continue; // the first one loaded stays
        const DescType* type = FindType(int(typeId));
        if (!type) {
            OSReport("DescMgr::LoadFile - Error, file %08x: the record %08x has the unknown type %08x\n",
                     unsigned(fileId), key, typeId);
            continue;
        }
        // The rows' offsets count on the type's full size; with a shorter body the swap would read
        // and write past its end.
        if (n != u32(type->recordSize)) {
            OSReport("DescMgr::LoadFile - Error, file %08x: the \"%s\" %08x has %u bytes instead of %d\n",
                     unsigned(fileId), type->name, key, n, type->recordSize);
            continue;
        }
        Mem_SetHeap(mgr->mpHeap);
        void* record = _Mem_AllocAlign(n, ALIGN_16);
        Mem_SetHeap(nullptr);
        if (!record) {
            OSReport("DescMgr::LoadFile - Error, no room for the \"%s\" %08x of %u bytes: it is dropped\n",
                     type->name, key, n);
            continue;
        }
        std::memcpy(record, body, n);
        if (type->byteSwap)
            type->byteSwap(record);
        else
            SwapByEntries(record, body, type->entries, type->entryCount, 0);
        // Has to come after the swap, as it reads the counts in the host's byte order.
        CutCounts(record, type->entries, type->entryCount, fileId, type->name, key);
        char label[48];
        std::snprintf(label, sizeof label, "%08x of file %08x", key, unsigned(fileId));
        RefuseNonFinite(record, type, label);
        // The record belongs to the manager only when Insert succeeds; otherwise it is still ours
        // to free.
        if (Insert(key, typeId, u32(fileId), flags, record))
            ++added;
        else
            Mem_Free(record);
    }
    if (added && mpMgr->mbFixedUp) Fixup();
    return added;
}
