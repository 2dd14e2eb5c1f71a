// Every allocation of the kit, Bullet's included, comes from the engine's physics heap.
#include <malloc.h>

#include "core/heap.h"
#include "tests/core/heap_test_support.h"
#include "tests/host/physkit/physkit_fixture.h"

using namespace physkit_test;

namespace {
// The engine's allocator: 16-aligned blocks of one heap.
struct HeapAllocator : hkMemoryAllocator {
    Heap* heap;
    int blocks = 0;
    explicit HeapAllocator(Heap* h) : heap(h) {}
    void* blockAlloc(int numBytes) override {
        ++blocks;
        return Heap_AllocAlign(heap, u32(numBytes), ALIGN_16);
    }
    void blockFree(void* p, int) override { Heap_Free(p); }
};

struct Counters {
    u32 core1Free;
    std::size_t mallocInUse;
    static Counters Now() { return {Heap_Avail(Mem_pCore1Heap, 0), mallinfo2().uordblks}; }
};

void BuildAndStep(hkpWorld* world) {
    AddGround(world);
    for (int i = 0; i < 20; ++i)
        AddBox(world, hkVector4(hkReal(i % 4), 1 + hkReal(i), 0), hkVector4(0.4f, 0.4f, 0.4f));
    static const hkReal verts[] = {-5, 0, -5, 5, 0, -5, 5, 0, 5, -5, 0, 5};
    static const hkUint16 tris[] = {0, 1, 2, 0, 2, 3};
    auto* mesh = new hkpExtendedMeshShape();
    hkpExtendedMeshShape::TrianglesSubpart part;
    part.m_vertexBase = verts;
    part.m_numVertices = 4;
    part.m_indexBase = tris;
    part.m_numTriangleShapes = 2;
    mesh->addTrianglesSubpart(part);
    AddBody(world, mesh, hkVector4(20, 0, 0), hkpMotion::MOTION_FIXED);
    mesh->removeReference();
    auto* sphere = new hkpSphereShape(1);
    auto* phantom = new hkpSimpleShapePhantom(sphere, hkTransform());
    world->addPhantom(phantom);
    phantom->removeReference();
    sphere->removeReference();
    auto* spring = new hkpStiffSpringConstraintData();
    spring->setInBodySpace(hkVector4(), hkVector4(), 1);
    auto* c = new hkpConstraintInstance(world->getRigidBodies()[1], world->getRigidBodies()[2], spring);
    world->addConstraint(c);
    c->removeReference();
    spring->removeReference();
    Step(world, 60);
    hkpWorldRayCastOutput out;
    hkpWorldRayCastInput in;
    in.m_from.set(0, 30, 0);
    in.m_to.set(0, -30, 0);
    world->castRay(in, out);
}

TEST(PhyskitMemory, AllAllocationsComeFromThePhysicsHeap) {
    TestHeap havokHeap(8 << 20, "Havok Heap");
    const u32 emptyHeap = Heap_Avail(havokHeap, 0);
    HeapAllocator allocator(havokHeap);
    hkFreeListMemorySystem system(&allocator);
    hkMemorySystem::replaceInstance(&system);
    hkMemoryRouter* router = system.mainInit(hkMemorySystem::FrameInfo(0x30000), hkMemorySystem::FLAG_ALL);
    EXPECT_EQ(router, &hkMemoryRouter::getInstance());
    hkBaseSystem::init(router, nullptr);

    // The router's heap is made on first use and registers its teardown with the C library, which may
    // take a block of its own for the list of exit functions: that happens before counting.
    (void)hkMemoryRouter::getInstance().heap();
    const Counters before = Counters::Now();
    void* block = hkMemoryRouter::getInstance().heap().blockAlloc(768 * 16); // a caller's own table
    hkpWorld* world = NewWorld();
    BuildAndStep(world);
    const Counters during = Counters::Now();
    const u32 heapDuring = Heap_Avail(havokHeap, 0);
    world->removeReference();
    hkMemoryRouter::getInstance().heap().blockFree(block, 768 * 16);
    const u32 heapAfter = Heap_Avail(havokHeap, 0);

    system.mainQuit();
    hkMemorySystem::replaceInstance(nullptr);
    EXPECT_EQ(during.core1Free, before.core1Free);
    EXPECT_EQ(during.mallocInUse, before.mallocInUse);
    EXPECT_LT(heapDuring, emptyHeap - 100000);
    EXPECT_GT(allocator.blocks, 100);
    EXPECT_EQ(heapAfter, emptyHeap); // nothing left behind
}

TEST(PhyskitMemory, HooksDefaultToTheCLibraryAndCanBeReplaced) {
    struct Count {
        int allocs = 0, frees = 0;
        static void* Alloc(std::size_t n, void* u) {
            ++static_cast<Count*>(u)->allocs;
            return std::aligned_alloc(16, (n + 15) & ~std::size_t(15));
        }
        static void Free(void* p, std::size_t, void* u) {
            ++static_cast<Count*>(u)->frees;
            std::free(p);
        }
    } count;
    const hkMemoryHooks hooks = {Count::Alloc, Count::Free, &count};
    hkSetMemoryHooks(&hooks);
    void* p = hkMemAlloc(100, 64);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    hkMemFree(p);
    hkpWorld* world = NewWorld();
    world->removeReference();
    hkSetMemoryHooks(nullptr);
    EXPECT_GT(count.allocs, 1);
    EXPECT_EQ(count.allocs, count.frees);
}
} // namespace
