/*
 * Serialises one city cell as a header followed by its arrays. Build first checks that the counts
 * fit their fields, then lays the arrays out in body while noting where each one begins, and
 * writes the header last, once those offsets are known. An empty list still gets an offset, the
 * same as that of whatever comes next.
 */
#include "tools/lib/city_cell_writer.h"

#include <stdexcept>

#include "tools/lib/be_writer.h"

std::vector<uint8_t> CityCellWriter::Build() const {
    if (planes.size() > 255 || neighbours.size() > 255 || physicalNeighbours > neighbours.size() ||
        views.size() > 8)
        throw std::length_error("cell: planes, neighbours or views out of range");
    for (const CityCellWriterList& l : load)
        if (l.keys.size() > 0xFFFF || l.first > l.keys.size())
            throw std::length_error("cell: load list counts");
    for (const auto& r : release)
        if (r.size() > 0xFFFF) throw std::length_error("cell: release list too long");
    if (extra.size() > 0xFFFF) throw std::length_error("cell: too many extra objects");

    BeWriter body; // everything after the header and view table, offsets counted from the record
    // The fixed header takes 108 bytes and each view adds a 4-byte offset, so with 2 views the
    // planes begin at 116. A field added to the header below has to be counted here too, or the
    // offsets point short of their data.
    const uint32_t head = uint32_t(108 + 4 * views.size());
    auto at = [&] { return uint32_t(head + body.Size()); };
    const uint32_t planesAt = at();
    for (const CityCellWriterPlane& p : planes) {
        body.F32(p.nx);
        body.F32(p.ny);
        body.F32(p.nz);
        body.F32(p.d);
    }
    const uint32_t neighboursAt = at();
    for (uint32_t k : neighbours)
        body.U32(k);
    std::array<uint32_t, 6> loadAt{}, releaseAt{};
    for (int i = 0; i < 6; ++i) {
        loadAt[i] = at();
        for (uint32_t k : load[i].keys)
            body.U32(k);
    }
    for (int i = 0; i < 6; ++i) {
        releaseAt[i] = at();
        for (uint32_t k : release[i])
            body.U32(k);
    }
    const uint32_t extraAt = at();
    for (uint16_t r : extra)
        body.U16(r);
    std::vector<uint32_t> viewAt;
    for (const auto& v : views) {
        if (v.size() > 0xFFFF) throw std::length_error("cell: view too long");
        viewAt.push_back(at());
        body.U16(uint16_t(v.size()));
        for (uint16_t r : v)
            body.U16(r);
    }
    // extra and the view lists are 16-bit, so body can end halfway through a word; the padding
    // brings the whole record to a multiple of 4, as head already is one.
    body.Align(4);

    BeWriter w;
    w.U8(uint8_t(planes.size()));
    w.U8(uint8_t(neighbours.size()));
    w.U8(physicalNeighbours);
    w.U8(uint8_t(views.size()));
    w.U32(planesAt);
    w.U32(neighboursAt);
    for (uint32_t o : loadAt)
        w.U32(o);
    for (const CityCellWriterList& l : load) {
        w.U16(l.first);
        w.U16(uint16_t(l.keys.size()));
    }
    for (uint32_t o : releaseAt)
        w.U32(o);
    w.U8(createBudget);
    w.U8(removeBudget);
    w.U16(0);
    w.U8(flags);
    w.U8(0);
    for (const auto& r : release)
        w.U16(uint16_t(r.size()));
    w.U16(uint16_t(extra.size()));
    w.U32(extraAt);
    for (uint32_t o : viewAt)
        w.U32(o);
    w.Bytes(body.Data(), body.Size());
    return w.Take();
}
