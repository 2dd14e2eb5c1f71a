// A placed object's records, for every component type whose block has rows: a record for each row, of
// a value other than the row's default, reaches the component made by the archetype (with its block)
// and the component the instance alone names (no block), as the same records give a block made by the
// archetype; a record whose number is not finite leaves the row as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/components/component_struct.h"
#include "tests/core/components/component_fixture.h"
#include "tests/core/heap_test_support.h"
#include "tests/startup/component_sweep.h"
#include "tools/lib/component_chain_writer.h"

namespace component_records_sweep_test {

using component_sweep::Place;

const u32 kName = Cinder::Crc32("swept").Value();

// The records of the chain after the component's own record, as the container hands them over.
const ComponentHeader* Records(const std::vector<u8>& chain) {
    return ComponentHeader_Next(reinterpret_cast<const ComponentHeader*>(chain.data()));
}

// A chain for the type with one record for each row: row i at a value other than 0, another for
// each `salt` (`nonFinite`: each number row at it instead, the other rows left out).
std::vector<u8> Chain(int type, const ArchetypeMgr::Registration& reg, int salt, float nonFinite = 0) {
    ComponentChainWriter w;
    w.Component(kName, u32(type));
    for (int i = 0; i < reg.rowCount; ++i) {
        const ComponentStructDescEntry& row = reg.rows[i];
        const u32 floats = ComponentField_Floats(row.type);
        if (nonFinite != 0) {
            if (floats) w.Floats(row.key, std::vector<float>(floats, nonFinite));
            continue;
        }
        const float f = 0.5f + float(i) / 64 + float(salt) / 4;
        const u32 n = u32(i) + 0x100u * u32(salt);
        switch (row.type) {
        case CFT_STRING:
            w.String(row.key, "text" + std::to_string(n));
            break;
        case CFT_LIST:
        case CFT_CONVERTED:
            w.List(row.key, {0x1111u + n, 0x2222u});
            break;
        case CFT_MULTILIST:
            w.Multilist(row.key, 1, std::vector<u32>(row.itemSize ? row.itemSize / 4 : 1, 0x3333u + n));
            break;
        case CFT_ANGLE:
        case CFT_COS:
        case CFT_COS_HALF:
            w.Float(row.key, 30.0f + float(i) + 7.0f * float(salt)); // degrees
            break;
        case CFT_COLOR3:
        case CFT_COLOR4:
            w.Word(row.key, 0x80402010u + n);
            break;
        case CFT_FLAG:
            w.Word(row.key, 1);
            break;
        default:
            if (floats == 1)
                w.Float(row.key, f);
            else if (floats) {
                std::vector<float> v;
                for (u32 k = 0; k < floats; ++k)
                    v.push_back(f + float(k));
                w.Floats(row.key, v);
            } else {
                w.Word(row.key, 0x1000u + n);
            }
        }
    }
    std::vector<u8> chain = w.Take();
    EXPECT_TRUE(ComponentHeader_FixChain(chain.data(), u32(chain.size()), "records sweep"));
    return chain;
}

// The rows whose bytes differ between the blocks, named.
std::string Differing(const ArchetypeMgr::Registration& reg, const std::vector<u8>& got,
                      const std::vector<u8>& want) {
    std::string out;
    if (got.size() != want.size()) return "the whole block";
    for (int i = 0; i < reg.rowCount; ++i) {
        const ComponentStructDescEntry& row = reg.rows[i];
        const u32 n = ComponentField_BlockBytes(row.type);
        if (std::memcmp(got.data() + row.offset, want.data() + row.offset, n) != 0)
            out += (out.empty() ? "" : ", ") + component_sweep::NameOf(row.key);
    }
    return out.empty() ? "bytes outside the rows" : out;
}

// An object of the sweep's own: components are made in a heap of the test, so that their bytes can
// be read whole.
class ComponentRecordsSweep : public ComponentTest {
  protected:
    void SetUp() override {
        ComponentTest::SetUp();
        Archetypes("<archetype name=\"sweptholder\"/>");
        holder = Make("sweptholder", int(Cinder::Crc32("holder").Value()));
        ASSERT_NE(holder, nullptr);
    }
    void TearDown() override {
        holder->Release();
        ComponentContainerMgr::Flush();
        ComponentTest::TearDown();
    }

    // A component of the type made on the block (null: none) in the sweep's heap, its records loaded.
    Component* MakeIn(Heap* heap, const component_sweep::Type& t, const void* block,
                      const ComponentHeader* first, int fromArchetype) {
        HeapScope scope(heap);
        Component* c = t.factory->CreateComponent(int(kName), holder, const_cast<void*>(block));
        if (c && first) c->LoadParams(first, fromArchetype);
        return c;
    }

    // What the chain's records make of a block of zeros.
    static std::vector<u8> Block(const ArchetypeMgr::Registration& reg, const std::vector<u8>& chain) {
        std::vector<u8> block(size_t(reg.size), 0);
        Component_InitStruct(block.data(), Records(chain), unsigned(reg.rowCount), reg.rows, 0, 0, 0);
        return block;
    }
    // A copy of the block in the heap.
    static void* Alloc(Heap* heap, const std::vector<u8>& block) {
        HeapScope scope(heap);
        void* p = _Mem_AllocAlign(u32(block.size()), ALIGN_16);
        std::memcpy(p, block.data(), block.size());
        return p;
    }

    ComponentContainer* holder = nullptr;
};

TEST_F(ComponentRecordsSweep, EachRowOfAPlacedObjectsRecordsReachesItsComponent) {
    TestHeap heap(4u << 20, "records sweep");
    int swept = 0;
    std::vector<std::string> nowhere;
    for (const component_sweep::Type& t : component_sweep::Types()) {
        if (!t.reg || t.reg->rowCount == 0 || t.reg->size <= 0) continue;
        const std::string type = component_sweep::NameOf(u32(t.type));
        SCOPED_TRACE(type);
        const ArchetypeMgr::Registration& reg = *t.reg;
        const std::vector<u8> chain = Chain(t.type, reg, 0), other = Chain(t.type, reg, 1);
        // what the records make of a block of zeros
        const std::vector<u8> want = Block(reg, chain), second = Block(reg, other);
        // the archetype's blocks, in the heap as the archetype manager keeps them
        void* archetype = Alloc(heap, want);
        void* archetype2 = Alloc(heap, second);
        Component* made = MakeIn(heap, t, archetype, nullptr, 1);
        Component* made2 = MakeIn(heap, t, archetype2, nullptr, 1);
        ASSERT_TRUE(made && made2);
        const std::vector<Place> places =
            component_sweep::Find(made, archetype, made2, archetype2, want.size());
        delete made;
        delete made2;
        Mem_Free(archetype2);
        if (places.empty()) {
            nowhere.push_back(type);
            Mem_Free(archetype);
            continue;
        }
        ++swept;
        std::memset(archetype, 0, want.size());
        for (int fromArchetype : {1, 0}) {
            Component* c =
                MakeIn(heap, t, fromArchetype ? archetype : nullptr, Records(chain), fromArchetype);
            std::vector<u8> got;
            for (const Place& at : places)
                if (got != want) got = component_sweep::Read(c, at, want.size());
            EXPECT_EQ(got, want) << type << (fromArchetype ? " of the archetype" : " of the instance alone")
                                 << ": rows not taken: " << Differing(reg, got, want);
            delete c;
            EXPECT_EQ(std::vector<u8>(static_cast<u8*>(archetype), static_cast<u8*>(archetype) + want.size()),
                      std::vector<u8>(want.size(), 0))
                << type << ": an instance's records changed its archetype's block";
        }
        // numbers that are not finite are refused: the rows keep the archetype's zeros
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
            const std::vector<u8> badChain = Chain(t.type, reg, 0, bad);
            Component* c = MakeIn(heap, t, archetype, Records(badChain), 1);
            for (const Place& at : places) {
                const std::vector<u8> got = component_sweep::Read(c, at, want.size());
                for (int i = 0; i < reg.rowCount && !got.empty(); ++i)
                    for (u32 k = 0; k < ComponentField_Floats(reg.rows[i].type); ++k) {
                        float v;
                        std::memcpy(&v, got.data() + reg.rows[i].offset + 4 * k, 4);
                        EXPECT_TRUE(std::isfinite(v))
                            << type << "/" << component_sweep::NameOf(reg.rows[i].key) << " took " << bad;
                    }
            }
            delete c;
        }
        Mem_Free(archetype);
    }
    for (const std::string& n : nowhere)
        ADD_FAILURE() << n << ": no copy of its block found in the component";
    EXPECT_GT(swept, 0);
    std::printf("swept %d types\n", swept);
}

} // namespace component_records_sweep_test
