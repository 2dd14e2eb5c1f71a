// Descriptor files (".ddf"): XML text, and binary images of records in the console's layout and
// byte order behind the word 0x1BADBABE, each record with its 24-byte header {name key, type id,
// file id 0, two flag bytes, padding, record pointer 0, record size}.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/script/desc_mgr.h"
#include "tools/lib/be_writer.h"
#include "tools/lib/xml_writer.h"

class DescXmlWriter {
  public:
    DescXmlWriter() { mXml.Open("descriptors"); }
    // <type name="name" ...> ... </type>
    void Begin(const std::string& type, const std::string& name, const XmlWriter::Attrs& more = {});
    // One row of the open descriptor: <element a="v" .../>
    void Row(const std::string& element, const XmlWriter::Attrs& attrs) { mXml.Empty(element, attrs); }
    void End();
    XmlWriter& Xml() { return mXml; }
    // Closes what is open and gives the text.
    std::string Finish();

  private:
    XmlWriter mXml;
    std::string mOpenType;
};

class DescBinaryWriter {
  public:
    DescBinaryWriter() { mOut.U32(DescMgr::kBinaryMagic); }
    // A record image already in disc order.
    void AddImage(uint32_t nameKey, uint32_t typeId, const void* image, uint32_t size, uint8_t flag0 = 0,
                  uint8_t flag1 = 0);
    // A record in host order, turned to disc order word by word as its rows declare them.
    void AddRecord(uint32_t nameKey, uint32_t typeId, const void* record, uint32_t size,
                   const DescriptorEntry* rows, int rowCount, uint8_t flag0 = 0, uint8_t flag1 = 0);
    // A record in host order, turned to disc order by the type's byte-order hook.
    void AddRecord(uint32_t nameKey, uint32_t typeId, const void* record, uint32_t size,
                   void (*byteSwap)(void*), uint8_t flag0 = 0, uint8_t flag1 = 0);

    // A record in host order laid out as `textBytes` bytes of text followed by 32-bit words, each
    // written big-endian (the layout of the types with a byte-order hook: "halodesc", "font").
    void AddWords(uint32_t nameKey, uint32_t typeId, const void* record, uint32_t size, uint32_t textBytes,
                  uint8_t flag0 = 0, uint8_t flag1 = 0);
    // A record in host order laid out as fields of 1, 2 or 4 bytes, in order, each written big-endian;
    // the widths cover the whole record.
    void AddFields(uint32_t nameKey, uint32_t typeId, const void* record, uint32_t size,
                   const std::vector<uint8_t>& widths, uint8_t flag0 = 0, uint8_t flag1 = 0);

    BeWriter& Out() { return mOut; }
    std::vector<uint8_t> Take() { return mOut.Take(); }

  private:
    BeWriter mOut;
};
