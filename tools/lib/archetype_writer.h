// Archetype files (".at"). XML: <archetypes> with <renaming>/<rename>, <archetype> holding
// <component> elements whose field rows are named by keyword (float, bool, crc32, int, color, list,
// multilist, markpos, markmtx, boundbox, vector, string32, texture). Binary: 0x1BADBABE, then
// sections {count, archetypes}; each archetype its 88-byte image, then per component its 12-byte
// definition, the block size and the parameter block in disc order (turned by the rows of its type),
// then one tag per list or multilist row: a loaded block's number, or 0xFFFFFFFF, A, B and a new
// block of 4 + A x B bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/components/component_struct.h"
#include "tools/lib/be_writer.h"
#include "tools/lib/xml_writer.h"

class ArchetypeXmlWriter {
  public:
    ArchetypeXmlWriter() { mXml.Open("archetypes"); }
    void Rename(const std::string& from, const std::string& to);
    // name, then optional attributes: parent, persistent, globalsave, deprecated, factory, updatescript,
    // eventscript.
    void Begin(const std::string& name, const XmlWriter::Attrs& more = {});
    void End() { mXml.Close("archetype"); }
    void Component(const std::string& name, const std::string& type) {
        mXml.Open("component", {{"name", name}, {"type", type}});
    }
    void EndComponent() { mXml.Close("component"); }
    // <keyword name="field" value="..."/> (markmtx and boundbox take their own attributes in `more`).
    void Field(const std::string& keyword, const std::string& field, const std::string& value,
               const XmlWriter::Attrs& more = {});
    void List(const std::string& field, const std::vector<std::string>& items);
    // Columns of `items` values each, with their type ("float" or "crc32").
    struct Column {
        std::string type;
        std::vector<std::string> values;
    };
    void Multilist(const std::string& field, size_t items, const std::vector<Column>& columns);

    XmlWriter& Xml() { return mXml; }
    std::string Finish();

  private:
    XmlWriter mXml;
};

// A list or multilist field of a binary component.
struct ArchetypeBlockRef {
    uint32_t tag = 0xFFFFFFFF;
    uint32_t a = 0, b = 0;
    std::vector<uint32_t> words; // first word, then A x B bytes of 32-bit values

    static ArchetypeBlockRef Loaded(uint32_t number);
    static ArchetypeBlockRef List(const std::vector<uint32_t>& keys);
    // values item by item (item 0 list 0, item 0 list 1, ...); floats as their bits
    static ArchetypeBlockRef Multilist(uint32_t items, uint32_t lists, const std::vector<uint32_t>& values);
};

struct ArchetypeComponentImage {
    uint32_t name = 0, type = 0;
    std::vector<uint8_t> block; // host order, as the component reads it
    const ComponentStructDescEntry* rows = nullptr;
    int rowCount = 0;
    std::vector<ArchetypeBlockRef> lists; // one per list or multilist row, in row order
};

struct ArchetypeImage {
    uint32_t name = 0;
    uint8_t deprecated = 0, persistent = 1, globalSave = 0;
    uint32_t factory = 0, updateScript = 0, eventScript = 0;
    std::vector<ArchetypeComponentImage> components;
};

class ArchetypeBinaryWriter {
  public:
    ArchetypeBinaryWriter() { mOut.U32(0x1BADBABE); }
    void Section(const std::vector<ArchetypeImage>& archetypes);
    BeWriter& Out() { return mOut; }
    std::vector<uint8_t> Take() { return mOut.Take(); }

    // A parameter block in host order turned to disc order by its rows (list fields written as 0).
    static std::vector<uint8_t> BlockImage(const std::vector<uint8_t>& block,
                                           const ComponentStructDescEntry* rows, int rowCount);

  private:
    BeWriter mOut;
};
