/*
 * Collects items per transition and lays out the whole file in Build. Payloads go first, because
 * the hash tables after them store their offsets; the index comes next, because it stores the
 * offsets and sizes of those table blocks. The number returned by AddTransition identifies a
 * transition in all later calls. Offsets and sizes can be queried once Build has filled them in.
 */
#include "tools/lib/dupl_data_writer.h"

#include <stdexcept>

#include "tools/lib/be_writer.h"
#include "tools/lib/hash_compact_writer.h"
#include "tools/lib/stream_file_writer.h"

namespace {
// Both element sizes include the 4-byte key: 4 + 8 here, and 4 + 16 for the index.
constexpr uint32_t kItemSize = 12;
constexpr uint32_t kIndexElementSize = 20;
constexpr uint32_t kHeaderUnit = 32;

uint32_t Buckets(size_t n) {
    // An empty table is still written with one bucket.
    return n ? uint32_t(n) : 1;
}
} // namespace

size_t DuplDataWriter::AddTransition(uint32_t cell, uint32_t previousCell) {
    Transition t;
    t.cell = cell;
    t.previousCell = previousCell;
    mTransitions.push_back(std::move(t));
    return mTransitions.size() - 1;
}

void DuplDataWriter::AddItem(size_t transition, int table, uint32_t key, const std::vector<uint8_t>& payload,
                             uint32_t headerSize) {
    if (transition >= mTransitions.size() || table < 0 || table >= kTables)
        throw std::invalid_argument("DuplDataWriter: bad transition or table");
    // These limits come from the packed size word: 24 bits for the payload length, and 8 bits for
    // the header length in units of 32 bytes, so a header is at most 255 * 32 = 8160 bytes.
    if (payload.size() > 0xFFFFFF || headerSize % kHeaderUnit || headerSize / kHeaderUnit > 255 ||
        headerSize > payload.size())
        throw std::invalid_argument("DuplDataWriter: item size does not fit");
    mTransitions[transition].tables[table].push_back(Item{key, payload, headerSize});
}

void DuplDataWriter::SetDeclaredBlockSize(size_t transition, uint32_t size) {
    mTransitions.at(transition).declaredSize = size;
}

uint32_t DuplDataWriter::ItemOffset(size_t transition, int table, size_t n) const {
    return mTransitions.at(transition).tables[table].at(n).offset;
}

std::vector<uint8_t> DuplDataWriter::Build() {
    BeWriter out;
    // Cleared so that Build can run again after more items were added.
    mBlockOffsets.clear();
    mBlockSizes.clear();
    for (Transition& t : mTransitions) {
        for (std::vector<Item>& table : t.tables)
            for (Item& item : table) {
                out.Align(16);
                // Offsets count from the start of the file, since out began empty.
                item.offset = uint32_t(out.Size());
                out.Bytes(item.payload.data(), item.payload.size());
            }
        out.Align(16);
        // The block begins after the payloads, so its size covers the six tables only.
        const size_t block = out.Size();
        for (const std::vector<Item>& table : t.tables) {
            HashCompactWriter hc(kItemSize);
            for (const Item& item : table) {
                BeWriter body;
                body.U32(item.offset);
                // A 64-byte header in a 1000-byte payload gives 2 << 24 | 1000 = 0x020003E8.
                body.U32((item.headerSize / kHeaderUnit) << 24 | uint32_t(item.payload.size()));
                hc.Add(item.key, body);
            }
            hc.Write(out, Buckets(table.size()));
        }
        mBlockOffsets.push_back(uint32_t(block));
        mBlockSizes.push_back(uint32_t(out.Size() - block));
    }
    out.Align(kSector);
    mIndexOffset = uint32_t(out.Size());

    // One index element per entered cell, with every transition into it.
    std::vector<uint32_t> cells;
    std::vector<std::vector<size_t>> into;
    for (size_t i = 0; i < mTransitions.size(); ++i) {
        // Groups transitions by cell in order of first appearance: transitions into cells 5, 7, 5
        // give cells {5, 7} and into {{0, 2}, {1}}.
        size_t c = 0;
        while (c < cells.size() && cells[c] != mTransitions[i].cell)
            ++c;
        if (c == cells.size()) {
            cells.push_back(mTransitions[i].cell);
            into.emplace_back();
        }
        into[c].push_back(i);
    }
    HashCompactWriter index(kIndexElementSize);
    for (size_t c = 0; c < cells.size(); ++c) {
        BeWriter body;
        body.U16(0);
        body.U16(uint16_t(into[c].size()));
        body.Zeros(12);
        index.Add(cells[c], body);
    }
    const uint32_t buckets = Buckets(cells.size());
    index.Write(out, buckets);
    // Hashing may reorder the elements. This inverts the mapping: if cell 0 lands at index 2,
    // written[2] is 0. The lists below carry no offsets of their own, so they have to follow the
    // elements' order exactly.
    std::vector<size_t> written(cells.size());
    for (size_t c = 0; c < cells.size(); ++c)
        written[index.IndexOf(c, buckets)] = c;
    for (size_t c : written) {
        // Three parallel lists per cell: the same position in each belongs to the same transition,
        // so all three loops must run in the same order.
        for (size_t i : into[c])
            out.U32(mTransitions[i].previousCell);
        for (size_t i : into[c])
            out.U32(mBlockOffsets[i]);
        // A declared size of 0 counts as unset and gives way to the measured one.
        for (size_t i : into[c])
            out.U32(mTransitions[i].declaredSize ? mTransitions[i].declaredSize : mBlockSizes[i]);
    }
    // Taken before the alignment, so it includes the lists but not the padding up to the trailer.
    mIndexSize = uint32_t(out.Size() - mIndexOffset);
    out.Align(kSector);
    out.U32(mIndexSize);
    out.U32(mTrailerWord);
    out.U32(0);
    out.U32(0);
    return out.Take();
}

void DuplDataWriter::Write(const std::string& path) {
    StreamTools_WriteFile(FileName(path), Build());
}
