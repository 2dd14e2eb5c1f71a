/*
 * Writes archetypes either as XML text or as big-endian binary. The XML class forwards to one
 * XmlWriter whose root element stays open from construction to Finish, so calls must nest: Begin,
 * Component, the fields, EndComponent, End. For the binary form the caller fills ArchetypeImage
 * trees, with the ArchetypeBlockRef factories making the list data, and Section serialises them,
 * turning each parameter block through BlockImage. Both classes gather their output in a member
 * that is handed over at the end.
 */
#include "tools/lib/archetype_writer.h"

#include <cstring>
#include <stdexcept>

void ArchetypeXmlWriter::Rename(const std::string& from, const std::string& to) {
    mXml.Open("renaming");
    mXml.Empty("rename", {{"from", from}, {"to", to}});
    mXml.Close("renaming");
}

void ArchetypeXmlWriter::Begin(const std::string& name, const XmlWriter::Attrs& more) {
    XmlWriter::Attrs attrs{{"name", name}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    mXml.Open("archetype", attrs);
}

void ArchetypeXmlWriter::Field(const std::string& keyword, const std::string& field, const std::string& value,
                               const XmlWriter::Attrs& more) {
    XmlWriter::Attrs attrs{{"name", field}};
    // An empty value leaves the attribute out altogether, so a keyword with its own attributes
    // carries only the name and what is in more.
    if (!value.empty()) attrs.push_back({"value", value});
    attrs.insert(attrs.end(), more.begin(), more.end());
    mXml.Empty(keyword, attrs);
}

void ArchetypeXmlWriter::List(const std::string& field, const std::vector<std::string>& items) {
    mXml.Open("list", {{"name", field}});
    for (const std::string& i : items)
        mXml.Empty("item", {{"value", i}});
    mXml.Close("list");
}

void ArchetypeXmlWriter::Multilist(const std::string& field, size_t items,
                                   const std::vector<Column>& columns) {
    mXml.Open(
        "multilist",
        {{"name", field}, {"numlists", std::to_string(columns.size())}, {"numitems", std::to_string(items)}});
    for (const Column& c : columns) {
        mXml.Open("mllist", {{"type", c.type}});
        for (const std::string& v : c.values)
            mXml.Empty("mlitem", {{"value", v}});
        mXml.Close("mllist");
    }
    mXml.Close("multilist");
}

std::string ArchetypeXmlWriter::Finish() {
    // Archetypes left open are closed here, but each level above the root is closed under the name
    // archetype, so a component must have been ended before. At depth 0 nothing is closed.
    while (mXml.Depth() > 1)
        mXml.Close("archetype");
    if (mXml.Depth() == 1) mXml.Close("archetypes");
    return mXml.Take();
}

ArchetypeBlockRef ArchetypeBlockRef::Loaded(uint32_t number) {
    ArchetypeBlockRef r;
    r.tag = number;
    return r;
}

ArchetypeBlockRef ArchetypeBlockRef::List(const std::vector<uint32_t>& keys) {
    ArchetypeBlockRef r;
    r.a = uint32_t(keys.size());
    r.b = 4;
    r.words.push_back(uint32_t(keys.size()));
    r.words.insert(r.words.end(), keys.begin(), keys.end());
    return r;
}

ArchetypeBlockRef ArchetypeBlockRef::Multilist(uint32_t items, uint32_t lists,
                                               const std::vector<uint32_t>& values) {
    if (values.size() != size_t(items) * lists)
        throw std::invalid_argument("ArchetypeBlockRef: items x lists values");
    ArchetypeBlockRef r;
    r.a = items;
    // b is the byte size of one item across all lists. With 2 items in 3 lists, values holds 6
    // words, b is 12, and words ends up with 7 words, which is 28 = 4 + 2 x 12 bytes.
    r.b = 4 * lists;
    r.words.push_back(items);
    r.words.insert(r.words.end(), values.begin(), values.end());
    return r;
}

std::vector<uint8_t> ArchetypeBinaryWriter::BlockImage(const std::vector<uint8_t>& block,
                                                       const ComponentStructDescEntry* rows, int rowCount) {
    std::vector<uint8_t> image = block;
    for (int i = 0; i < rowCount; ++i) {
        const ComponentStructDescEntry& row = rows[i];
        if (row.offset + ComponentField_BlockBytes(row.type) > block.size())
            throw std::out_of_range("ArchetypeBinaryWriter: a row lies outside the block");
        // Text has no word order to turn, so the bytes copied from block stay.
        if (row.type == CFT_STRING) continue;
        if (row.type == CFT_LIST || row.type == CFT_MULTILIST) {
            std::memset(&image[row.offset], 0, 4);
            continue;
        }
        for (uint32_t w = 0; w < ComponentField_BlockBytes(row.type) / 4; ++w) {
            uint32_t v;
            std::memcpy(&v, &block[row.offset + 4 * w], 4);
            // The shifts put the highest byte first on a host of either byte order: 0x11223344 is
            // stored as 11 22 33 44.
            for (int b = 0; b < 4; ++b)
                image[row.offset + 4 * w + b] = uint8_t(v >> (24 - 8 * b));
        }
    }
    return image;
}

void ArchetypeBinaryWriter::Section(const std::vector<ArchetypeImage>& archetypes) {
    mOut.U32(uint32_t(archetypes.size()));
    for (const ArchetypeImage& a : archetypes) {
        mOut.U32(a.name);
        mOut.U8(a.deprecated);
        mOut.U8(a.persistent);
        mOut.U8(a.globalSave);
        mOut.U8(0);
        mOut.U32(uint32_t(a.components.size()));
        // The 12 bytes before these zeros and the three words after them bring the archetype's
        // image to 88 bytes, whatever the number of components.
        mOut.Zeros(64);
        mOut.U32(a.factory);
        mOut.U32(a.updateScript);
        mOut.U32(a.eventScript);
        for (const ArchetypeComponentImage& c : a.components) {
            mOut.U32(c.name);
            mOut.U32(c.type);
            mOut.U32(0);
            mOut.U32(uint32_t(c.block.size()));
            const std::vector<uint8_t> image = BlockImage(c.block, c.rows, c.rowCount);
            mOut.Bytes(image.data(), image.size());
            size_t next = 0;
            for (int i = 0; i < c.rowCount; ++i) {
                // next counts only the list and multilist rows, so lists must follow the order of
                // the rows. Too few entries throw, with the bytes written so far still in mOut.
                if (c.rows[i].type != CFT_LIST && c.rows[i].type != CFT_MULTILIST) continue;
                if (next >= c.lists.size())
                    throw std::invalid_argument("ArchetypeBinaryWriter: a list row has no data");
                const ArchetypeBlockRef& r = c.lists[next++];
                mOut.U32(r.tag);
                if (r.tag != 0xFFFFFFFF) continue;
                mOut.U32(r.a);
                mOut.U32(r.b);
                for (uint32_t w : r.words)
                    mOut.U32(w);
            }
        }
    }
}
