// Placed instance records and collision blocks over arbitrary bytes: the first byte chooses which;
// a record that passes its check is walked through every accessor and its component chain applied,
// a block that passes its check through every shape.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/components/archetype_mgr.h"
#include "core/havok_data.h"
#include "core/heap.h"
#include "core/rom_instance.h"
#include "fuzz/archetype_fuzz_types.h"
#include "host/os/os.h"
#include "fuzz/engine_input.h"

namespace {

// Volatile, so the compiler must keep each store here, and with it the reads that make up the sum.
volatile u32 gSink;

void WalkInstance(RomInstance* r) {
    u32 sum = RomInstance_MeshName(r) + RomInstance_IcsName(r);
    for (unsigned t = 0; t < 32; ++t)
        if (RomInstance_FindStreamEntry(r, t)) sum += t;
    if (RomInstanceChildren* c = RomInstance_Children(r))
        for (u32 i = 0; i < c->count; ++i)
            sum += c->keys[i];
    RomInstance_ResolveAnim(r);
    for (const ComponentHeader* h = RomInstance_Components(r); h; h = ComponentHeader_Next(h)) {
        if (h->kind != 0) continue;
        // The id is the first word of the component's data, read only when the header's size is at
        // least 12; a smaller one looks up id 0.
        const ArchetypeMgr::Registration* reg = ArchetypeMgr::GetRegistration(
            int(h->size >= 12 ? *static_cast<const u32*>(ComponentHeader_Data(h)) : 0));
        if (!reg) continue;
        alignas(16) u8 block[256] = {};
        // The chain is handed over from the header after this one, which has already given its id.
        Component_InitStruct(block, ComponentHeader_Next(h), unsigned(reg->rowCount), reg->rows, 0, 0, 0);
        sum += block[0];
    }
    gSink = sum;
}

void WalkShapes(HavokDataHeader* h) {
    u32* shape = HavokData_GetFirstMesh(h);
    float sum = 0;
    // Shapes differ in layout, so each branch must step on with its own header before the next
    // type word is read.
    for (u32 s = 0; s < h->shapeCount; ++s) {
        if (*shape == kHavokShapeSoup) {
            HavokDataSoupHeader* soup = HavokData_Soup(shape);
            for (u32 t = 0; t < soup->triangleCount; ++t)
                for (int k = 0; k < 3; ++k)
                    sum += HavokDataSoup_GetVert(soup, HavokDataSoup_GetTri(soup, int(t))[k])[0];
            // Reading the last byte reaches the end of the code; the test keeps a size of 0 from
            // wrapping to a huge index.
            if (soup->moppSize) sum += HavokDataSoup_GetMOPPCode(soup)[soup->moppSize - 1];
            shape = HavokData_GetNextMesh(soup);
        } else {
            HavokDataHullHeader* hull = HavokData_Hull(shape);
            // Vertices lie in groups of four: vertex 6 is y[2] of group 1.
            for (u32 i = 0; i < hull->vertexCount; ++i)
                sum += HavokDataHull_GetFourVert(hull, int(i / 4))->y[i % 4];
            for (u32 i = 0; i < hull->planeCount; ++i)
                sum += HavokDataHull_GetPlane(hull, int(i))[3];
            shape = HavokData_GetNextMesh(hull);
        }
    }
    // Only the sign is kept: converting a NaN or a huge float to u32 would be undefined.
    gSink = sum > 0 ? 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs on the first input only; later inputs share the same registrations.
    static bool ready = [] {
        ArchetypeMgr::Create();
        archetype_fuzz::Register();
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    EngineInput in(data + 1, size - 1);
    u8* copy = in.Bytes();
    const u32 n = in.Size();
    if (!copy) return 0;
    // Odd takes a collision block, even an instance record: 3 gives a block, 4 a record.
    if (data[0] & 1) {
        // The walk trusts the counts in the data, so it must follow a passed check.
        if (HavokData_Fix(copy, n, "fuzz")) WalkShapes(HavokData_GetHeader(copy));
    } else {
        if (RomInstance_Fix(copy, n, "fuzz")) WalkInstance(reinterpret_cast<RomInstance*>(copy));
    }
    return 0;
}
