// Writes a per-type stream file: one variable array block (header with the conversion id at byte 24
// and the size of the header and index at byte 28, the hash index of the items' VarHeaders, then
// the items), padded so that every item can be read with its size rounded up to 128. Items start
// on 16-byte boundaries at least. The reader opens the name with ".wii" appended.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/var_array_writer.h"

class StreamFileWriter {
  public:
    // alignCode: items start on multiples of 1 << alignCode bytes (at least 16).
    explicit StreamFileWriter(uint32_t type, uint32_t alignCode = 4);

    void Add(uint32_t key, const std::vector<uint8_t>& payload, uint32_t headerSize = 0);
    void SetConversionId(uint32_t id) { mArray.SetConversionId(id); }
    void SetBuckets(uint32_t buckets) { mArray.SetBuckets(buckets); }

    size_t Count() const { return mArray.Count(); }
    // Bytes of the header and index: what the reader loads first.
    uint32_t IndexSize() const;
    // Byte offset of the n-th added item in the file, and the position in 16-byte units and the
    // size the reader answers for it.
    uint32_t ItemOffset(size_t n) const { return uint32_t(mArray.ElementOffset(n)); }
    uint32_t ItemPosition(size_t n) const { return ItemOffset(n) / 16; }
    uint32_t ItemReadSize(size_t n) const;

    std::vector<uint8_t> Build() const;
    // The file name for the name the reader is given.
    static std::string FileName(const std::string& name) { return name + ".wii"; }
    // Writes Build() to path + ".wii"; throws when the file cannot be written.
    void Write(const std::string& path) const;

  private:
    VarArrayWriter mArray;
    std::vector<uint32_t> mSizes;
};

// Writes bytes to a file; throws when it cannot.
void StreamTools_WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
