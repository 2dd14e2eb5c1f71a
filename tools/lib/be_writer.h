// A growable big-endian byte buffer: the disc's byte order, whatever the host's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class BeWriter {
  public:
    void U8(uint8_t v) { mBytes.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void F32(float v);
    void Bytes(const void* data, size_t size);
    // Zero bytes up to the next multiple of alignment (a power of two or not).
    void Align(size_t alignment, uint8_t fill = 0);
    void Zeros(size_t count) { mBytes.insert(mBytes.end(), count, 0); }
    // Overwrites a word already written at offset.
    void Patch32(size_t offset, uint32_t v);
    void Patch16(size_t offset, uint16_t v);

    size_t Size() const { return mBytes.size(); }
    const uint8_t* Data() const { return mBytes.data(); }
    const std::vector<uint8_t>& Buffer() const { return mBytes; }
    std::vector<uint8_t> Take() { return std::move(mBytes); }

  private:
    std::vector<uint8_t> mBytes;
};
