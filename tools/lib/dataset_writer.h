// Writes data sets as the engine loads them: an outer array with the magic "vaps" whose elements are
// typed arrays (VarArrayWriter), each keyed by its type and aligned to the largest alignment of any
// of them (at least 32 bytes). Also the sound bank element (type 24).
//
// The block expects to be loaded at an address aligned to 1 << AlignCode() (the file database's
// buffers are 128-byte aligned).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "tools/lib/var_array_writer.h"

class DatasetWriter {
  public:
    // The first typed array of that type, made empty with the given alignment code on first use.
    VarArrayWriter& Part(uint32_t type, uint32_t alignCode = 5);
    // Appends a typed array as it stands (a later one of the same type replaces the earlier when
    // loaded).
    VarArrayWriter& AddPart(const VarArrayWriter& part);

    size_t NumParts() const { return mParts.size(); }
    uint32_t AlignCode() const;
    // Offset of the n-th part from the block's start.
    size_t PartOffset(size_t n) const;
    // Offset of element e of the n-th part from the block's start.
    size_t ElementOffset(size_t n, size_t e) const { return PartOffset(n) + mParts.at(n).ElementOffset(e); }

    std::vector<uint8_t> Build() const;

  private:
    VarArrayWriter Outer() const;
    std::deque<VarArrayWriter> mParts;
};

// A sound bank element: {0, data length, 0, 0, swap-group flag, bank key, group, 0}, then the data.
std::vector<uint8_t> SoundBankElement(uint32_t bankKey, const std::vector<uint8_t>& data,
                                      bool swapGroup = false, uint32_t group = 0);
