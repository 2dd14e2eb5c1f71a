/*
 * Collects elements in the order of addition and lays them out as one big-endian block only when
 * asked. The offset and index queries and Build work from the elements and bucket count of that
 * moment, so an offset taken before a later Add or SetBuckets may no longer hold. Sizes that do
 * not fit their fields are refused in the constructor and in Add, before any layout.
 */
#include "tools/lib/var_array_writer.h"

#include <cstring>
#include <stdexcept>

#include "tools/lib/hash_compact_writer.h"

namespace {
constexpr size_t kHeaderSize = 32;
constexpr uint32_t kVarHeaderSize = 12;
constexpr uint32_t kMaxTotal = 0x00FFFFFF;
constexpr uint32_t kHeaderUnit = 32;

size_t RoundUp(size_t v, size_t a) {
    return (v + a - 1) / a * a;
}
} // namespace

VarArrayWriter::VarArrayWriter(uint32_t type, uint32_t alignCode) : mType(type), mAlign(alignCode) {
    if (alignCode > 12) throw std::invalid_argument("VarArrayWriter: alignment code past 12");
}

void VarArrayWriter::Add(uint32_t key, const std::vector<uint8_t>& payload, uint32_t headerSize) {
    if (payload.size() > kMaxTotal)
        throw std::invalid_argument("VarArrayWriter: element past 24 bits of size");
    if (headerSize % kHeaderUnit || headerSize / kHeaderUnit > 255)
        throw std::invalid_argument("VarArrayWriter: header size not a multiple of 32 below 8192");
    mElements.push_back({key, payload, headerSize});
}

void VarArrayWriter::SetMagic(const char magic[4]) {
    std::memcpy(mMagic, magic, 4);
}

uint32_t VarArrayWriter::Buckets() const {
    if (mBuckets) return mBuckets;
    return mElements.empty() ? 1 : uint32_t(mElements.size());
}

// Codes 0 and 1 stand for 1 and 2 bytes, but element data still starts at a multiple of 4.
size_t VarArrayWriter::ElementAlignment() const {
    size_t a = size_t(1) << mAlign;
    return a < 4 ? 4 : a;
}

// Has to agree with Build, which takes the index size from HashCompactWriter. Three elements in
// three buckets with code 5 need 32 + 12 + 36 = 80 index bytes, 112 with the header, rounded up to
// 128.
size_t VarArrayWriter::DataOffset() const {
    const size_t index = 32 + 4 * size_t(Buckets()) + mElements.size() * kVarHeaderSize;
    return RoundUp(kHeaderSize + index, size_t(1) << mAlign);
}

std::vector<size_t> VarArrayWriter::DataOffsets() const {
    std::vector<size_t> offsets;
    size_t at = 0;
    for (const Element& e : mElements) {
        at = RoundUp(at, ElementAlignment());
        offsets.push_back(at);
        at += e.payload.size();
    }
    return offsets;
}

// Ends with the last payload's last byte; no padding is counted after it.
size_t VarArrayWriter::DataSize() const {
    if (mElements.empty()) return 0;
    return DataOffsets().back() + mElements.back().payload.size();
}

size_t VarArrayWriter::ElementOffset(size_t n) const {
    return DataOffset() + DataOffsets().at(n);
}

uint32_t VarArrayWriter::IndexOf(size_t n) const {
    HashCompactWriter index(kVarHeaderSize);
    for (const Element& e : mElements)
        index.Add(e.key);
    return index.IndexOf(n, Buckets());
}

std::vector<uint8_t> VarArrayWriter::Build() const {
    const std::vector<size_t> offsets = DataOffsets();
    HashCompactWriter index(kVarHeaderSize);
    for (size_t i = 0; i < mElements.size(); ++i) {
        const Element& e = mElements[i];
        BeWriter body;
        // A 100-byte payload whose own header takes 64 bytes gives 0x02000064.
        body.U32((e.headerSize / kHeaderUnit) << 24 | uint32_t(e.payload.size()));
        body.U32(uint32_t(offsets[i]));
        index.Add(e.key, body);
    }
    const size_t indexSize = index.SizeOf(Buckets());

    BeWriter out;
    out.Bytes(mMagic, 4);
    out.U32(0);
    out.U32(uint32_t(mElements.size()));
    out.U32(mAlign);
    out.U32(uint32_t(DataSize()));
    out.U32(mType);
    out.U32(mConversionId);
    out.U32(uint32_t(kHeaderSize + indexSize));
    index.Write(out, Buckets());
    out.Align(size_t(1) << mAlign);
    const size_t base = out.Size();
    for (size_t i = 0; i < mElements.size(); ++i) {
        // The offsets rise from element to element, so this gap cannot be negative.
        out.Zeros(base + offsets[i] - out.Size());
        out.Bytes(mElements[i].payload.data(), mElements[i].payload.size());
    }
    return out.Take();
}
