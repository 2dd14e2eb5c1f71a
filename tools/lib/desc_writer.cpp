/*
 * Produces descriptors in two forms. The XML writer keeps at most one descriptor open beneath the
 * root that its constructor opened. In the binary writer every record ends up in AddImage, which
 * puts the header before the bytes; the other methods differ only in how they turn a host-order
 * record into disc order first.
 */
#include "tools/lib/desc_writer.h"

#include <cstring>
#include <stdexcept>

void DescXmlWriter::Begin(const std::string& type, const std::string& name, const XmlWriter::Attrs& more) {
    // Descriptors do not nest: beginning one closes the one before, so calling End in between is
    // optional.
    if (!mOpenType.empty()) End();
    XmlWriter::Attrs attrs{{"name", name}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    mXml.Open(type, attrs);
    mOpenType = type;
}

void DescXmlWriter::End() {
    // An empty type means nothing is open, which lets Finish call End unconditionally.
    if (mOpenType.empty()) return;
    mXml.Close(mOpenType);
    mOpenType.clear();
}

std::string DescXmlWriter::Finish() {
    End();
    while (mXml.Depth() > 0)
        mXml.Close("descriptors");
    return mXml.Take();
}

void DescBinaryWriter::AddImage(uint32_t nameKey, uint32_t typeId, const void* image, uint32_t size,
                                uint8_t flag0, uint8_t flag1) {
    mOut.U32(nameKey);
    mOut.U32(typeId);
    mOut.U32(0); // file id: set on load
    mOut.U8(flag0);
    mOut.U8(flag1);
    mOut.U16(0);
    mOut.U32(0); // record pointer: set on load
    mOut.U32(size);
    mOut.Bytes(image, size);
}

void DescBinaryWriter::AddRecord(uint32_t nameKey, uint32_t typeId, const void* record, uint32_t size,
                                 const DescriptorEntry* rows, int rowCount, uint8_t flag0, uint8_t flag1) {
    // The conversion writes into this copy and reads from the record, so the caller's data stays
    // in host order.
    std::vector<uint8_t> image(static_cast<const uint8_t*>(record),
                               static_cast<const uint8_t*>(record) + size);
    // Turning a word is its own inverse: the loader's conversion writes the disc order here.
    DescMgr::SwapByEntries(image.data(), record, rows, rowCount, 0);
    AddImage(nameKey, typeId, image.data(), size, flag0, flag1);
}

void DescBinaryWriter::AddRecord(uint32_t nameKey, uint32_t typeId, const void* record, uint32_t size,
                                 void (*byteSwap)(void*), uint8_t flag0, uint8_t flag1) {
    if (!byteSwap) throw std::invalid_argument("DescBinaryWriter: no byte-order hook");
    // The hook works in place, hence the copy: the caller's record must not be turned.
    std::vector<uint8_t> image(static_cast<const uint8_t*>(record),
                               static_cast<const uint8_t*>(record) + size);
    byteSwap(image.data());
    AddImage(nameKey, typeId, image.data(), size, flag0, flag1);
}

void DescBinaryWriter::AddWords(uint32_t nameKey, uint32_t typeId, const void* record, uint32_t size,
                                uint32_t textBytes, uint8_t flag0, uint8_t flag1) {
    // The first test also protects the unsigned subtraction in the second, which would wrap if the
    // text were longer than the record.
    if (textBytes > size || (size - textBytes) % 4 != 0)
        throw std::invalid_argument("DescBinaryWriter: the record is no text followed by words");
    // A 40-byte record with 32 bytes of text becomes 32 widths of 1 followed by two of 4.
    std::vector<uint8_t> widths(textBytes, 1);
    widths.insert(widths.end(), (size - textBytes) / 4, 4);
    AddFields(nameKey, typeId, record, size, widths, flag0, flag1);
}

void DescBinaryWriter::AddFields(uint32_t nameKey, uint32_t typeId, const void* record, uint32_t size,
                                 const std::vector<uint8_t>& widths, uint8_t flag0, uint8_t flag1) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    BeWriter image;
    uint32_t at = 0;
    for (uint8_t width : widths) {
        // Stops before reading past the record. With size 6 and widths 4, 4 the loop ends at 4,
        // and the check below it throws.
        if (at + width > size) break;
        if (width == 4) {
            uint32_t w;
            // Copied bytewise because a field may lie at an address not aligned for its width.
            std::memcpy(&w, bytes + at, 4);
            image.U32(w);
        } else if (width == 2) {
            uint16_t h;
            std::memcpy(&h, bytes + at, 2);
            image.U16(h);
        } else if (width == 1) {
            image.U8(bytes[at]);
        } else {
            throw std::invalid_argument("DescBinaryWriter: fields are 1, 2 or 4 bytes wide");
        }
        at += width;
    }
    if (at != size) throw std::invalid_argument("DescBinaryWriter: the fields do not cover the record");
    // The image is built apart from mOut, so a record rejected above leaves no partial output
    // behind.
    const std::vector<uint8_t> disc = image.Take();
    AddImage(nameKey, typeId, disc.data(), size, flag0, flag1);
}
