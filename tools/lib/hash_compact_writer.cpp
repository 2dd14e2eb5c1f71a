/*
 * Collects keyed elements in memory and writes them as one block grouped by bucket. Add only
 * stores; Order works out the sequence for a bucket count, and both Write and IndexOf go through
 * it, so a position from IndexOf fits a written block only if both used the same count. Writing
 * consumes nothing, so the block can be built again with another count.
 */
#include "tools/lib/hash_compact_writer.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace {
constexpr uint32_t kHeaderSize = 32;

uint32_t BucketOf(uint32_t key, uint32_t buckets) {
    return buckets ? key % buckets : 0;
}
} // namespace

HashCompactWriter::HashCompactWriter(uint32_t elementSize) : mElementSize(elementSize) {
    // The minimum of 4 keeps the body size, mElementSize - 4, from wrapping below zero in Add.
    if (elementSize < 4 || elementSize % 4)
        throw std::invalid_argument("HashCompactWriter: bad element size");
}

void HashCompactWriter::Add(uint32_t key, const void* body, size_t bodySize) {
    if (bodySize > mElementSize - 4) throw std::invalid_argument("HashCompactWriter: element body too large");
    const uint8_t* p = static_cast<const uint8_t*>(body);
    Element e{key, std::vector<uint8_t>(mElementSize - 4, 0)};
    if (bodySize) std::copy(p, p + bodySize, e.body.begin());
    mElements.push_back(std::move(e));
}

size_t HashCompactWriter::SizeOf(uint32_t buckets) const {
    return kHeaderSize + 4 * size_t(buckets) + mElements.size() * mElementSize;
}

std::vector<size_t> HashCompactWriter::Order(uint32_t buckets) const {
    std::vector<size_t> order(mElements.size());
    std::iota(order.begin(), order.end(), 0);
    // Stability keeps the elements of one bucket in the order added. Keys 5, 2, 9 in 4 buckets
    // fall in 1, 2, 1, giving the order 0, 2, 1.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return BucketOf(mElements[a].key, buckets) < BucketOf(mElements[b].key, buckets);
    });
    return order;
}

size_t HashCompactWriter::Write(BeWriter& out, uint32_t buckets) const {
    size_t start = out.Size();
    std::vector<size_t> order = Order(buckets);

    out.U32(buckets);
    out.U32(uint32_t(mElements.size()));
    // This offset and the next count from the start of the block, not of out.
    out.U32(kHeaderSize);
    out.U32(kHeaderSize + 4 * buckets);
    out.U32(mElementSize);
    out.Zeros(12);

    // Bucket b starts at the number of elements in buckets before it.
    size_t next = 0;
    for (uint32_t b = 0; b < buckets; ++b) {
        // An empty bucket gets the same start as the one after it: keys 5, 2, 9 in 4 buckets give
        // 0, 0, 2, 3.
        out.U32(uint32_t(next));
        while (next < order.size() && BucketOf(mElements[order[next]].key, buckets) == b)
            ++next;
    }
    for (size_t i : order) {
        out.U32(mElements[i].key);
        out.Bytes(mElements[i].body.data(), mElements[i].body.size());
    }
    return start;
}

std::vector<uint8_t> HashCompactWriter::Build(uint32_t buckets) const {
    BeWriter out;
    Write(out, buckets);
    return out.Take();
}

uint32_t HashCompactWriter::IndexOf(size_t n, uint32_t buckets) const {
    std::vector<size_t> order = Order(buckets);
    // An n that was never added gives the element count.
    return uint32_t(std::find(order.begin(), order.end(), n) - order.begin());
}
