/*
 * Collects instance keys and pool bins and serialises them as one big-endian block. Row hands out
 * row numbers that Build's output keeps.
 */
#include "tools/lib/grid_writer.h"

#include <stdexcept>

#include "tools/lib/be_writer.h"

uint16_t GridWriter::Row(uint32_t key) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == key) return uint16_t(i);
    // Checked after the search, so known keys still resolve when the table is full.
    if (rows.size() >= 0xFFFF) throw std::length_error("grid: more rows than 16-bit indices reach");
    rows.push_back(key);
    return uint16_t(rows.size() - 1);
}

std::vector<uint8_t> GridWriter::Build() const {
    if (bins.size() > 0xFFFF) throw std::length_error("grid: too many bins");
    BeWriter w;
    w.U32(uint32_t(rows.size()));
    w.U32(16);
    w.U16(uint16_t(bins.size()));
    w.U8(fullCount);
    w.U8(0);
    // Bins follow the rows: with 3 rows they start at 16 + 36 = 52.
    w.U32(uint32_t(16 + 12 * rows.size()));
    for (uint32_t key : rows) {
        w.U32(key);
        w.U32(0);
        w.U32(0);
    }
    for (const GridWriterBin& b : bins) {
        w.U32(b.size);
        w.U16(b.count);
        w.U16(0);
    }
    return w.Take();
}
