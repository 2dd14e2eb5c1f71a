// Writes variable-size element arrays as the engine loads them, big-endian:
//   a 32-byte header {magic, 0, element count, alignment code, size word, type, conversion id,
//   header + index bytes}, the hash index of 12-byte VarHeaders {key, size word, offset} at 32, then
//   the element data from A = 32 + index bytes rounded up to 1 << alignment code. Each element's data
//   starts at a multiple of that alignment (at least 4) from A, in the order of addition; its size word
//   holds the total size in the low 24 bits and its own header size in 32-byte units in the top byte.
//
// The block expects to be loaded at an address aligned to 1 << alignment code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/be_writer.h"

class VarArrayWriter {
  public:
    VarArrayWriter(uint32_t type, uint32_t alignCode);

    // Adds an element: its name key, its payload (already in disc order) and the size of the
    // payload's own header (a multiple of 32, at most 255 x 32). Throws on sizes that do not fit.
    void Add(uint32_t key, const std::vector<uint8_t>& payload, uint32_t headerSize = 0);
    void Add(uint32_t key, const BeWriter& payload, uint32_t headerSize = 0) {
        Add(key, payload.Buffer(), headerSize);
    }

    void SetMagic(const char magic[4]);
    void SetConversionId(uint32_t id) { mConversionId = id; }
    // Bucket count of the index; by default the element count (1 for an empty array).
    void SetBuckets(uint32_t buckets) { mBuckets = buckets; }

    uint32_t Type() const { return mType; }
    uint32_t AlignCode() const { return mAlign; }
    size_t Count() const { return mElements.size(); }
    uint32_t Buckets() const;
    // Offset of the element data from the block's start.
    size_t DataOffset() const;
    // Offset of the n-th added element from the block's start.
    size_t ElementOffset(size_t n) const;
    // Index position of the n-th added element.
    uint32_t IndexOf(size_t n) const;

    std::vector<uint8_t> Build() const;

  private:
    struct Element {
        uint32_t key;
        std::vector<uint8_t> payload;
        uint32_t headerSize;
    };
    size_t ElementAlignment() const;
    std::vector<size_t> DataOffsets() const; // from A, per added element
    size_t DataSize() const;

    uint32_t mType;
    uint32_t mAlign;
    char mMagic[4] = {0, 0, 0, 0};
    uint32_t mConversionId = 0;
    uint32_t mBuckets = 0; // 0: default
    std::vector<Element> mElements;
};
