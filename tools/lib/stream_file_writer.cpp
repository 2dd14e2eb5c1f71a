/*
 * Builds a stream file from a VarArrayWriter's block, then pads its end for rounded-up reads.
 * Payload sizes are kept beside the array in the order of adding, so one index serves both offset
 * and size.
 */
#include "tools/lib/stream_file_writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace {
uint32_t Round(uint32_t v, uint32_t to) {
    return (v + to - 1) / to * to;
}
} // namespace

// At least 4, so that offsets are multiples of 16 and ItemPosition() divides without remainder.
StreamFileWriter::StreamFileWriter(uint32_t type, uint32_t alignCode)
    : mArray(type, std::max<uint32_t>(alignCode, 4)) {}

void StreamFileWriter::Add(uint32_t key, const std::vector<uint8_t>& payload, uint32_t headerSize) {
    mArray.Add(key, payload, headerSize);
    mSizes.push_back(uint32_t(payload.size()));
}

uint32_t StreamFileWriter::IndexSize() const {
    // With 8 buckets and 10 items: 64 + 32 + 120 = 216 bytes.
    return uint32_t(32 + 32 + 4 * size_t(mArray.Buckets()) + mArray.Count() * 12);
}

uint32_t StreamFileWriter::ItemReadSize(size_t n) const {
    return Round(mSizes.at(n), 128);
}

std::vector<uint8_t> StreamFileWriter::Build() const {
    std::vector<uint8_t> bytes = mArray.Build();
    size_t end = bytes.size();
    // An item of 100 bytes at offset 256 needs the file to reach 384.
    for (size_t n = 0; n < mSizes.size(); ++n)
        end = std::max<size_t>(end, ItemOffset(n) + ItemReadSize(n));
    bytes.resize(end, 0);
    return bytes;
}

void StreamFileWriter::Write(const std::string& path) const {
    StreamTools_WriteFile(FileName(path), Build());
}

void StreamTools_WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot write " + path);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}
