/*
 * Each typed method serialises its value into a temporary buffer and passes it to Raw, which only
 * queues it. Headers are written in Take, since only then is it known which record is last.
 * Records keep their call order, so a component has to be added before its parameters.
 */
#include "tools/lib/component_chain_writer.h"

#include <stdexcept>

void ComponentChainWriter::Component(uint32_t name, uint32_t type) {
    BeWriter d;
    d.U32(type);
    Raw(name, 0, d.Buffer());
}

void ComponentChainWriter::Float(uint32_t field, float v) {
    BeWriter d;
    d.F32(v);
    Raw(field, 1, d.Buffer());
}

void ComponentChainWriter::Word(uint32_t field, uint32_t v) {
    BeWriter d;
    d.U32(v);
    Raw(field, 1, d.Buffer());
}

void ComponentChainWriter::Floats(uint32_t field, const std::vector<float>& v) {
    BeWriter d;
    for (float f : v)
        d.F32(f);
    Raw(field, 1, d.Buffer());
}

void ComponentChainWriter::String(uint32_t field, const std::string& text) {
    std::vector<uint8_t> d(text.begin(), text.end());
    // The terminator counts as data, so an empty text still gives one byte.
    d.push_back(0);
    Raw(field, 1, d);
}

void ComponentChainWriter::List(uint32_t field, const std::vector<uint32_t>& keys) {
    BeWriter d;
    d.U32(uint32_t(keys.size()));
    for (uint32_t k : keys)
        d.U32(k);
    Raw(field, 1, d.Buffer());
}

void ComponentChainWriter::Multilist(uint32_t field, uint32_t items, const std::vector<uint32_t>& values) {
    BeWriter d;
    d.U32(items);
    for (uint32_t v : values)
        d.U32(v);
    Raw(field, 1, d.Buffer());
}

void ComponentChainWriter::Raw(uint32_t key, uint8_t kind, const std::vector<uint8_t>& data) {
    mRecords.push_back({key, kind, data});
}

std::vector<uint8_t> ComponentChainWriter::Take() {
    BeWriter out;
    for (size_t i = 0; i < mRecords.size(); ++i) {
        const Record& r = mRecords[i];
        // The size covers the 8-byte header and the padding: 5 data bytes give (8 + 5 + 3) & ~3 =
        // 16.
        const size_t size = (8 + r.data.size() + 3) & ~size_t(3);
        if (size > 0xFFFF) throw std::length_error("ComponentChainWriter: a record longer than 65535 bytes");
        out.U32(r.key);
        out.U8(r.kind);
        out.U8(i + 1 == mRecords.size() ? 0x80 : 0);
        out.U16(uint16_t(size));
        out.Bytes(r.data.data(), r.data.size());
        out.Align(4);
    }
    // Reached only when every record fitted; the writer can then start a new chain.
    mRecords.clear();
    return out.Take();
}
