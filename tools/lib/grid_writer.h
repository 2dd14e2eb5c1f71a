// City grids as the engine loads them (data-set type 5), big-endian: {row count, rows offset (16),
// u16 bin count, u8 full-count flag, 0, bins offset}, the 12-byte instance rows {key, 0, 0, 0}, then
// the pool bins {block size, u16 block count, 0}.
#pragma once
#include <cstdint>
#include <vector>

struct GridWriterBin {
    uint32_t size;
    uint16_t count;
};

struct GridWriter {
    std::vector<uint32_t> rows; // instance keys, by row
    std::vector<GridWriterBin> bins;
    uint8_t fullCount = 0;

    // The row of an instance key, added when new.
    uint16_t Row(uint32_t key);
    std::vector<uint8_t> Build() const;
};
