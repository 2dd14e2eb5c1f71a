/*
 * Gathers typed arrays and nests them in an outer array that is assembled anew for every offset
 * query and every Build. Offsets therefore describe the parts as they are at that moment and go
 * stale once a part grows.
 */
#include "tools/lib/dataset_writer.h"

#include <algorithm>

namespace {
constexpr uint32_t kMinAlign = 5;
}

VarArrayWriter& DatasetWriter::Part(uint32_t type, uint32_t alignCode) {
    for (VarArrayWriter& part : mParts)
        if (part.Type() == type) return part;
    // Appending to a deque leaves references to its elements valid, so a caller may hold one part
    // while creating others.
    mParts.emplace_back(type, alignCode);
    return mParts.back();
}

VarArrayWriter& DatasetWriter::AddPart(const VarArrayWriter& part) {
    mParts.push_back(part);
    return mParts.back();
}

uint32_t DatasetWriter::AlignCode() const {
    // Codes are powers of two: 5 means 32 bytes, and a single part with code 7 raises the whole
    // block to 128.
    uint32_t align = kMinAlign;
    for (const VarArrayWriter& part : mParts)
        align = std::max(align, part.AlignCode());
    return align;
}

VarArrayWriter DatasetWriter::Outer() const {
    VarArrayWriter outer(0, AlignCode());
    outer.SetMagic("vaps");
    for (const VarArrayWriter& part : mParts)
        outer.Add(part.Type(), part.Build());
    return outer;
}

size_t DatasetWriter::PartOffset(size_t n) const {
    return Outer().ElementOffset(n);
}

std::vector<uint8_t> DatasetWriter::Build() const {
    return Outer().Build();
}

std::vector<uint8_t> SoundBankElement(uint32_t bankKey, const std::vector<uint8_t>& data, bool swapGroup,
                                      uint32_t group) {
    BeWriter out;
    out.U32(0);
    out.U32(uint32_t(data.size()));
    out.U32(0);
    out.U32(0);
    out.U32(swapGroup ? 1 : 0);
    out.U32(bankKey);
    out.U32(group);
    out.U32(0);
    out.Bytes(data.data(), data.size());
    return out.Take();
}
