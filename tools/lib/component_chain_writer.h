// Chains of component records (ComponentHeader): a component record {name key, kind 0, flags, size,
// type id} opens each component, parameter records {field key, kind 1, flags, size, value} follow;
// the last record of the chain carries the flag 0x80. Big-endian; every record is padded to 4 bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lib/be_writer.h"

class ComponentChainWriter {
  public:
    void Component(uint32_t name, uint32_t type);
    void Float(uint32_t field, float v);
    void Word(uint32_t field, uint32_t v);
    void Floats(uint32_t field, const std::vector<float>& v); // vector, transform, box
    void String(uint32_t field, const std::string& text);     // with its terminator
    void List(uint32_t field, const std::vector<uint32_t>& keys);
    // items x lists values given item by item: item 0 list 0, item 0 list 1, ...
    void Multilist(uint32_t field, uint32_t items, const std::vector<uint32_t>& values);
    // Any record: its data already in disc order.
    void Raw(uint32_t key, uint8_t kind, const std::vector<uint8_t>& data);

    bool Empty() const { return mRecords.empty(); }
    // The chain with the last record flagged.
    std::vector<uint8_t> Take();

  private:
    struct Record {
        uint32_t key;
        uint8_t kind;
        std::vector<uint8_t> data;
    };
    std::vector<Record> mRecords;
};
