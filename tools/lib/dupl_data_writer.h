// Writes a duplicated-data file: for each cell transition (a cell entered from a neighbour) the
// items the entered cell needs, stored contiguously, followed by the transition's block of six
// hash tables (0 cells, 1 instances, 2 collision shapes, 3 textures, 4 mesh data, 5 meshes) of
// {name key, byte offset, size word}; then, from a 2048-byte sector boundary, the index keyed by the
// entered cell (elements {key, 16 bits unused, 16-bit count, three words left for the loader},
// followed per element in index order by the previous cells, block offsets and block sizes); then
// the trailer sector starting with {index size, trailer word, 0, 0}. Big-endian. Items and blocks
// start on 16-byte boundaries. The reader opens the name with ".wii" appended.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class DuplDataWriter {
  public:
    static constexpr int kTables = 6;
    static constexpr uint32_t kSector = 2048;

    // Starts the transition into cell from previousCell; returns its number.
    size_t AddTransition(uint32_t cell, uint32_t previousCell);
    // Adds an item to a table of a transition (throws on a bad transition or table).
    void AddItem(size_t transition, int table, uint32_t key, const std::vector<uint8_t>& payload,
                 uint32_t headerSize = 0);
    void SetTrailerWord(uint32_t word) { mTrailerWord = word; }
    // Sizes each transition block is declared with in the index: its true size unless set.
    void SetDeclaredBlockSize(size_t transition, uint32_t size);

    std::vector<uint8_t> Build();
    // Valid after Build.
    uint32_t BlockOffset(size_t transition) const { return mBlockOffsets.at(transition); }
    uint32_t BlockSize(size_t transition) const { return mBlockSizes.at(transition); }
    uint32_t ItemOffset(size_t transition, int table, size_t n) const;
    uint32_t IndexOffset() const { return mIndexOffset; }
    uint32_t IndexSize() const { return mIndexSize; }

    static std::string FileName(const std::string& name) { return name + ".wii"; }
    // Writes Build() to path + ".wii"; throws when the file cannot be written.
    void Write(const std::string& path);

  private:
    struct Item {
        uint32_t key;
        std::vector<uint8_t> payload;
        uint32_t headerSize;
        uint32_t offset = 0;
    };
    struct Transition {
        uint32_t cell;
        uint32_t previousCell;
        std::vector<Item> tables[kTables];
        uint32_t declaredSize = 0;
    };
    std::vector<Transition> mTransitions;
    std::vector<uint32_t> mBlockOffsets;
    std::vector<uint32_t> mBlockSizes;
    uint32_t mIndexOffset = 0;
    uint32_t mIndexSize = 0;
    uint32_t mTrailerWord = 0;
};
