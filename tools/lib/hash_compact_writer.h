// Writes the read-only hash index of loaded data from keyed elements: a 32-byte header {bucket
// count, element count, bucket-table offset, elements offset, element size, 12 zero bytes}, the
// bucket table (each bucket's first element index), then the elements grouped by bucket (key modulo
// the bucket count) in bucket order, keeping the order of addition within a bucket. Big-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/lib/be_writer.h"

class HashCompactWriter {
  public:
    // elementSize: bytes per element, the 4-byte key included.
    explicit HashCompactWriter(uint32_t elementSize);

    // Adds an element: its key, then body (the bytes that follow the key, already in disc order),
    // zero-padded to the element size. Throws when the body does not fit.
    void Add(uint32_t key, const void* body = nullptr, size_t bodySize = 0);
    void Add(uint32_t key, const BeWriter& body) { Add(key, body.Data(), body.Size()); }

    size_t Count() const { return mElements.size(); }
    uint32_t ElementSize() const { return mElementSize; }
    // 32 + 4 x buckets + count x element size.
    size_t SizeOf(uint32_t buckets) const;

    // Appends the index to out; returns the offset at which it starts.
    size_t Write(BeWriter& out, uint32_t buckets) const;
    std::vector<uint8_t> Build(uint32_t buckets) const;
    // The index in the written block of the n-th element added.
    uint32_t IndexOf(size_t n, uint32_t buckets) const;

  private:
    std::vector<size_t> Order(uint32_t buckets) const; // added positions in written order

    struct Element {
        uint32_t key;
        std::vector<uint8_t> body;
    };
    uint32_t mElementSize;
    std::vector<Element> mElements;
};
