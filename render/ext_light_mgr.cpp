/*
 * Switches baked lights by telling each mesh that lists a light to change its state. Two levels of
 * tables do this: light id to controller, then mesh address to an entry with the light's place in
 * that mesh. Meshes and light components may arrive in either order, since both AddMesh and
 * AddLight create a missing controller. A controller is freed once it has no meshes and no claim.
 */
#include "render/ext_light_mgr.h"

#include "core/hash_fixed.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "host/os/os.h"
#include "render/mesh3d.h"

ExtLightMgr* ExtLightMgr::mpMgr = nullptr;

namespace {
// A mesh that lists lights A and B has an entry with index 0 in A's controller and one with index
// 1 in B's.
struct MeshEntry {
    Mesh3d_Wii* mesh;
    u32 index; // the light's place in the mesh's list
};

u32 MeshKey(const Mesh3d_Wii* mesh) {
    return u32(uintptr_t(mesh));
}

void FreeEntry(HashFixed*, u32, void* value, void*) {
    delete static_cast<MeshEntry*>(value);
}

// The entries go before the table that leads to them. The meshes they point to are not owned here
// and stay.
void FreeController(HashFixed*, u32, void* value, void*) {
    auto* c = static_cast<ExtLightContoller*>(value);
    HashFixed_Call(c->mpMeshes, FreeEntry, nullptr);
    HashFixed_Delete(c->mpMeshes);
    delete c;
}
} // namespace

void ExtLightMgr::Create() {
    if (mpMgr) return;
    auto* m = new ExtLightMgr;
    m->mpLights = HashFixed_New(kBuckets, kMaxLights);
    if (!m->mpLights) {
        delete m;
        return;
    }
    // Set only once the table exists, so the other methods need to test mpMgr alone.
    mpMgr = m;
}

void ExtLightMgr::Destroy() {
    if (!mpMgr) return;
    HashFixed_Call(mpMgr->mpLights, FreeController, nullptr);
    HashFixed_Delete(mpMgr->mpLights);
    delete mpMgr;
    mpMgr = nullptr;
}

void ExtLightMgr::RegisterKestrelFunctions() {
    DScriptMgr::AddFunction("extlightmgr_setlight", 2, DExtLightTweak, nullptr);
}

ExtLightContoller* ExtLightMgr::Find(unsigned int id) {
    return mpMgr ? static_cast<ExtLightContoller*>(HashFixed_Find(mpMgr->mpLights, id)) : nullptr;
}

u32 ExtLightMgr::NumControllers() {
    return mpMgr ? HashFixed_NumEntries(mpMgr->mpLights) : 0;
}

ExtLightContoller* ExtLightMgr::FindOrCreate(unsigned int id) {
    if (!mpMgr) return nullptr;
    if (ExtLightContoller* c = Find(id)) return c;
    if (HashFixed_NumEntries(mpMgr->mpLights) >= kMaxLights) {
        OSReport("ExtLightMgr: %u external lights are known; light %08x is not switched\n", kMaxLights, id);
        return nullptr;
    }
    auto* c = new ExtLightContoller;
    c->mpMeshes = HashFixed_New(ExtLightContoller::kBuckets, ExtLightContoller::kMaxMeshes);
    // When either step fails, everything made so far is undone and no half-built controller stays
    // in the table.
    if (!c->mpMeshes || !HashFixed_Insert(mpMgr->mpLights, id, c)) {
        if (c->mpMeshes) HashFixed_Delete(c->mpMeshes);
        delete c;
        return nullptr;
    }
    return c;
}

void ExtLightMgr::Free(unsigned int id, ExtLightContoller* c) {
    // Out of the table first, so that Find cannot return a deleted controller.
    HashFixed_RemoveSpecific(mpMgr->mpLights, id, c);
    FreeController(nullptr, id, c, nullptr);
}

void ExtLightMgr::AddMesh(Mesh3d_Wii* mesh) {
    if (!mpMgr || !mesh || !mesh->extLightNames) return;
    const u32* ids = mesh->extLightNames.get();
    for (u32 i = 0; i < mesh->numExtLights && i < kMesh3dMaxExtLights; ++i) {
        ExtLightContoller* c = FindOrCreate(ids[i]);
        if (!c) continue;
        if (HashFixed_NumEntries(c->mpMeshes) >= ExtLightContoller::kMaxMeshes) {
            OSReport("ExtLightMgr: light %08x already switches %u meshes; another keeps its colours\n",
                     ids[i], ExtLightContoller::kMaxMeshes);
            continue;
        }
        auto* e = new MeshEntry{mesh, i};
        if (!HashFixed_Insert(c->mpMeshes, MeshKey(mesh), e)) {
            delete e;
            continue;
        }
        // A mesh that arrives after its registered light was switched catches up here; SetState
        // reaches only the meshes present at the time.
        if (c->mvFlags & ExtLightContoller::REGISTERED)
            Mesh3d_SetExtLightState(mesh, u8(i), (c->mvFlags & ExtLightContoller::ON) ? 1 : 0);
    }
}

void ExtLightMgr::RemoveMesh(Mesh3d_Wii* mesh) {
    if (!mpMgr || !mesh || !mesh->extLightNames) return;
    const u32* ids = mesh->extLightNames.get();
    for (u32 i = 0; i < mesh->numExtLights && i < kMesh3dMaxExtLights; ++i) {
        ExtLightContoller* c = Find(ids[i]);
        if (!c) continue;
        void* value = nullptr;
        if (HashFixed_Remove1(c->mpMeshes, MeshKey(mesh), &value)) delete static_cast<MeshEntry*>(value);
        // Free deletes c, so nothing may use it after this in the same pass.
        if (HashFixed_NumEntries(c->mpMeshes) == 0 && !(c->mvFlags & ExtLightContoller::REGISTERED))
            Free(ids[i], c);
    }
}

ExtLightContoller* ExtLightMgr::AddLight(unsigned int id) {
    ExtLightContoller* c = FindOrCreate(id);
    if (!c) return nullptr;
    c->mvFlags |= ExtLightContoller::REGISTERED;
    // Each AddLight needs its own RemoveLight: after two claims the first removal only lowers the
    // count to 1, and the second ends the registration.
    ++c->mnClaims;
    return c;
}

void ExtLightMgr::RemoveLight(unsigned int id) {
    ExtLightContoller* c = Find(id);
    if (!c) return;
    // A controller made by a mesh alone has no claims; without the test the unsigned count would
    // wrap around.
    if (c->mnClaims > 0) --c->mnClaims;
    if (c->mnClaims > 0) return; // another component still holds it
    c->mvFlags &= u16(~ExtLightContoller::REGISTERED);
    if (HashFixed_NumEntries(c->mpMeshes) == 0) Free(id, c);
}

void ExtLightContoller::UpdateLightState(HashFixed*, unsigned int, void* meshEntry, void* state) {
    auto* e = static_cast<MeshEntry*>(meshEntry);
    Mesh3d_SetExtLightState(e->mesh, u8(e->index), state ? 1 : 0);
}

void ExtLightContoller::SetState(int on) const {
    if (!on && !(mvFlags & ON)) return;
    if (on)
        mvFlags |= ON;
    else
        mvFlags &= u16(~ON);
    // The callback receives its state as a pointer, so on travels as a non-null value and off as
    // null.
    HashFixed_Call(mpMeshes, UpdateLightState, on ? reinterpret_cast<void*>(1) : nullptr);
}

void ExtLightMgr::DExtLightTweak(int, int resultSlot) {
    // Wrong argument types and unknown ids change nothing, but the script still gets its nil
    // result.
    if (VM::IsUserdata(0) && VM::IsNumber(1))
        if (ExtLightContoller* c = Find(VM::GetStack(0)->value)) c->SetState(ScriptArg::IntOr(1, 0));
    VM::ReturnNil(resultSlot);
}
