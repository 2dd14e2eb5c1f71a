// Placed instance records: the 108-byte header {key, kind, subkind key, mission key, 8 tool bytes,
// archetype key, position, rotation, 5 animation words (0), 28 tool bytes, entry length in words},
// then the entries {type, length in words with these two, payload}. Big-endian.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "tools/lib/be_writer.h"

// A placed light (entry type 4): 88 bytes, every field a 32-bit word.
struct LightEntryW {
    uint32_t flags =
        0; // 0x4 external, 0x8 w given, 0x10 moving, 0x20 dark spot kept, 0x80 spot, 0x100 specular
    std::array<float, 4> position{0, 0, 0, 1}; // w 0: a direction (with flag 0x8)
    std::array<float, 4> colour{1, 1, 1, 1};   // r, g, b, intensity
    float innerRadius = 1, outerRadius = 10;
    std::array<float, 3> target{};
};

class RomInstanceWriter {
  public:
    uint32_t key = 0, kind = 0, subkind = 0, mission = 0, archetype = 0;
    std::array<float, 3> position{};
    std::array<float, 4> rotation{0, 0, 0, 1};
    // A zone's extent in the tool bytes of the header: its size (zones are applied smallest first)
    // and the two corners of its box in the instance's frame.
    float zoneSize = 0;
    std::array<float, 3> zoneMin{}, zoneMax{};

    // Any entry; the payload already in disc order, padded to whole words.
    void Entry(uint32_t type, const std::vector<uint8_t>& payload);
    void Mesh(uint32_t meshKey, uint32_t meshName, uint32_t type = 0);
    void Collision(uint32_t shapeKey, uint32_t shapeName);
    void Components(const std::vector<uint8_t>& chain) { Entry(14, chain); }
    void CellInfo(uint32_t cityCell, uint32_t aiCell);
    void Children(const std::vector<uint32_t>& keys);
    // Tree particles: texture key and particles of eight 16-bit values.
    void Tree(uint32_t texture, const std::vector<std::array<int16_t, 8>>& particles);
    void Words(uint32_t type, const std::vector<uint32_t>& words);
    void Light(const LightEntryW& light);

    std::vector<uint8_t> Take();

  private:
    BeWriter mEntries;
};
