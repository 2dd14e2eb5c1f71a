// Writers of the save memory's files: persistence images, game and mission records, texture-palette
// files for the banner and the icons.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct SaveEntry {
    uint32_t id;
    std::vector<uint8_t> data;
};

// An image: u32 count, then per entry id, size, bytes (big-endian words).
std::vector<uint8_t> SaveWriter_Image(const std::vector<SaveEntry>& entries);
// A record of `size` bytes (2144 game, 32832 mission): checksum, 32 zero bytes, the image, zeros.
std::vector<uint8_t> SaveWriter_Record(const std::vector<uint8_t>& image, uint32_t size);
// Recomputes a record's checksum (after its bytes were changed on purpose).
void SaveWriter_Reseal(std::vector<uint8_t>& record);
// A script table file of the save memory as the game's save writes one (the options): each entry a
// number or a truth value under its name's key, in order, the closing word, zeros to `size` and the
// file's check.
struct SaveTableEntry {
    const char* name;
    bool truth; // a truth value (value 0 or 1), else a number
    float value;
};
std::vector<uint8_t> SaveWriter_Table(const std::vector<SaveTableEntry>& entries, uint32_t size);
// Puts a table file's check in its last 8 bytes again (after its bytes were changed on purpose).
void SaveWriter_ResealTable(std::vector<uint8_t>& file);
// A texture-palette file of RGB5A3 textures of the sizes, each filled with its own 16-bit colour.
std::vector<uint8_t> SaveWriter_Tpl(const std::vector<std::pair<uint16_t, uint16_t>>& sizes,
                                    const std::vector<uint16_t>& colours);
