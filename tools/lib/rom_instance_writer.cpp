/*
 * Builds one instance record in two stages: the entry methods append framed payloads to a private
 * buffer, and Take writes the header, then that buffer. The typed methods all go through Entry, so
 * padding and length are worked out in one place. The public fields are read only in Take, so they
 * may be set before or after the entries.
 */
#include "tools/lib/rom_instance_writer.h"

void RomInstanceWriter::Entry(uint32_t type, const std::vector<uint8_t>& payload) {
    // Rounds up to whole words; the length adds 2 for the type and length words. A 5-byte payload
    // gives 2 words, length 4 and three padding bytes.
    const size_t words = (payload.size() + 3) / 4;
    mEntries.U32(type);
    mEntries.U32(uint32_t(2 + words));
    mEntries.Bytes(payload.data(), payload.size());
    mEntries.Align(4);
}

void RomInstanceWriter::Words(uint32_t type, const std::vector<uint32_t>& words) {
    BeWriter p;
    for (uint32_t w : words)
        p.U32(w);
    Entry(type, p.Buffer());
}

void RomInstanceWriter::Mesh(uint32_t meshKey, uint32_t meshName, uint32_t type) {
    Words(type, {meshKey, meshName});
}

void RomInstanceWriter::Collision(uint32_t shapeKey, uint32_t shapeName) {
    Words(2, {shapeKey, shapeName});
}

void RomInstanceWriter::CellInfo(uint32_t cityCell, uint32_t aiCell) {
    Words(19, {cityCell, aiCell});
}

void RomInstanceWriter::Children(const std::vector<uint32_t>& keys) {
    // The count goes first, so an empty list still writes one word, 0.
    std::vector<uint32_t> w{uint32_t(keys.size())};
    w.insert(w.end(), keys.begin(), keys.end());
    Words(20, w);
}

void RomInstanceWriter::Tree(uint32_t texture, const std::vector<std::array<int16_t, 8>>& particles) {
    BeWriter p;
    p.U32(uint32_t(particles.size()));
    p.U32(texture);
    p.Zeros(8);
    for (const auto& part : particles)
        for (int16_t v : part)
            p.U16(uint16_t(v));
    Entry(12, p.Buffer());
}

std::vector<uint8_t> RomInstanceWriter::Take() {
    BeWriter out;
    out.U32(key);
    out.U32(kind);
    out.U32(subkind);
    out.U32(mission);
    out.Zeros(8);
    out.U32(archetype);
    for (float f : position)
        out.F32(f);
    for (float f : rotation)
        out.F32(f);
    out.Zeros(20);
    out.F32(zoneSize);
    for (float f : zoneMin)
        out.F32(f);
    for (float f : zoneMax)
        out.F32(f);
    // Exact, because Entry leaves the buffer aligned to 4.
    out.U32(uint32_t(mEntries.Size() / 4));
    out.Bytes(mEntries.Data(), mEntries.Size());
    // Only the entries are cleared: the public fields carry over into the next record.
    mEntries = BeWriter();
    return out.Take();
}

void RomInstanceWriter::Light(const LightEntryW& l) {
    BeWriter p;
    p.U32(l.flags);
    for (float v : l.position)
        p.F32(v);
    p.Zeros(16);
    for (float v : l.colour)
        p.F32(v);
    p.Zeros(16);
    p.F32(l.innerRadius);
    p.F32(l.outerRadius);
    for (float v : l.target)
        p.F32(v);
    Entry(4, p.Buffer());
}
