// Seeds of the data-set fuzz target, built with the toolkit. Each seed is checked against the loader
// here; with ZORIX_WRITE_FUZZ_CORPUS=DIR set, the seeds are also written to DIR (fuzz/corpus/dataset).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/dataset.h"
#include "core/heap.h"
#include "host/os/os.h"
#include "tools/lib/dataset_writer.h"

namespace dataset_corpus_test {

// loads is the result the loader must give. It also decides whether reports are expected: a seed
// that loads must be silent, a refused one must not.
struct Seed {
    const char* file;
    std::vector<uint8_t> bytes;
    bool loads;
};

u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

// Counts up from tag and wraps at 256, so neighbouring elements start with different bytes.
std::vector<uint8_t> Bytes(uint8_t tag, size_t size) {
    std::vector<uint8_t> p(size);
    for (size_t i = 0; i < size; ++i)
        p[i] = uint8_t(tag + i);
    return p;
}

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;

    DatasetWriter every;
    const uint32_t types[] = {0, 3, 4, 5, 6, 9, 12, 13, 14, 17, 22};
    for (uint32_t type : types) {
        // Alignment codes run from 2 to 5: type 0 gets 2, type 22 gets 4 and type 3 gets 5.
        VarArrayWriter& part = every.Part(type, type % 4 + 2);
        part.Add(Key("a"), Bytes(uint8_t(type), 8 + type));
        part.Add(Key("b"), Bytes(uint8_t(type + 1), 64), 32);
        // The key "a" again, so each part holds a duplicate as well as an element with a header.
        part.Add(Key("a"), Bytes(uint8_t(type + 2), 3));
    }
    seeds.push_back({"every_type.wii", every.Build(), true});

    DatasetWriter sound;
    VarArrayWriter& banks = sound.Part(24);
    // banks is finished with before the next Part() call, so it does not matter whether that call
    // moves earlier parts.
    banks.Add(Key("music"), SoundBankElement(Key("music"), Bytes(1, 40)));
    banks.Add(Key("music"), SoundBankElement(Key("music"), Bytes(2, 24), true, 3));
    banks.Add(Key("sfx"), SoundBankElement(Key("sfx"), Bytes(3, 16)));
    sound.Part(7, 7).Add(Key("x"), Bytes(4, 20));
    seeds.push_back({"sound_banks.wii", sound.Build(), true});

    seeds.push_back({"empty.wii", DatasetWriter().Build(), true});

    // A single array with no data set around it, which takes the other branch in Loads().
    VarArrayWriter stream(14, 4);
    stream.SetConversionId(3);
    for (const char* name : {"inst0", "inst1", "inst2", "inst3"})
        stream.Add(Key(name), Bytes(9, 48));
    seeds.push_back({"stream_array", stream.Build(), true});

    std::vector<uint8_t> cut = every.Build();
    cut.resize(cut.size() / 2);
    seeds.push_back({"truncated.wii", cut, false});

    std::vector<uint8_t> overlap = sound.Build();
    // Byte 92: a 32-byte header, a 32-byte index header, two 4-byte buckets and the first 12-byte
    // entry, then 8 more to skip the second entry's key and size word. Zero reads the same in
    // either byte order.
    std::memset(&overlap[32 + 32 + 8 + 12 + 8], 0, 4); // the second array's offset: on top of the first
    seeds.push_back({"overlapping.wii", overlap, false});
    return seeds;
}

std::string gReports;
void Quiet(const char* text) {
    gReports += text;
}

// Loads a copy of the bytes as a data set or a bare array and reports whether that worked. On
// success the loaded object owns the block and its Delete frees it; on refusal the block is still
// ours and is freed here.
bool Loads(const std::vector<uint8_t>& bytes) {
    void* block = _Mem_AllocAlign(u32(bytes.size()), ALIGN_128);
    std::memcpy(block, bytes.data(), bytes.size());
    if (!Data_isDataset(block)) {
        VarArray* va = VarArray_NewROM(block, 1, u32(bytes.size()), "seed");
        if (!va) Mem_Free(block);
        // Also reached with null after a refusal. The return below only compares the pointer.
        VarArray_Delete(va);
        return va != nullptr;
    }
    Dataset* ds = Dataset_New();
    const bool ok = Dataset_NewROM(ds, block, u32(bytes.size()), "seed");
    if (!ok) Mem_Free(block);
    Dataset_Delete(ds);
    return ok;
}


TEST(DatasetFuzzCorpus, SeedsLoadAsIntended) {
    const char* dir = std::getenv("ZORIX_WRITE_FUZZ_CORPUS");
    OSHost_SetReportHook(Quiet);
    for (const Seed& seed : Seeds()) {
        // Cleared for each seed, as the second check asks whether this seed alone caused a report.
        gReports.clear();
        EXPECT_EQ(Loads(seed.bytes), seed.loads) << seed.file;
        EXPECT_EQ(gReports.empty(), seed.loads) << gReports;
        // Without the variable the test only checks the seeds and writes nothing.
        if (!dir) continue;
        const std::string path = std::string(dir) + "/" + seed.file;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f), seed.bytes.size());
        std::fclose(f);
    }
    // Removes the hook so that later tests in the same program do not report into gReports.
    OSHost_SetReportHook(nullptr);
}

} // namespace dataset_corpus_test
