// Seed inputs of the fuzz targets, written with the content toolkit. The tests check that each seed
// loads as intended; with ZORIX_WRITE_SEEDS set to the source folder they also write them to
// fuzz/corpus/NAME/.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/endian.h"

struct Seed {
    std::string file;
    std::vector<uint8_t> bytes;
};

// A binary image (behind 0x1BADBABE) rather than XML text.
inline bool IsBinarySeed(const Seed& s) {
    return s.bytes.size() >= 4 && ReadBE32(s.bytes.data()) == 0x1BADBABEu;
}

inline Seed TextSeed(const std::string& file, const std::string& text) {
    return {file, std::vector<uint8_t>(text.begin(), text.end())};
}

// Writes the seeds when asked to; returns whether it did.
inline bool WriteSeedsIfAsked(const std::string& target, const std::vector<Seed>& seeds) {
    const char* root = std::getenv("ZORIX_WRITE_SEEDS");
    if (!root || !*root) return false;
    std::filesystem::path dir = std::filesystem::path(root) / "fuzz" / "corpus" / target;
    std::filesystem::create_directories(dir);
    for (const Seed& s : seeds) {
        std::ofstream out(dir / s.file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
    }
    return true;
}
