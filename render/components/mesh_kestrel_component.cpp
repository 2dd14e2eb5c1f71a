/*
 * Lets scripts and messages recolour, retexture, hide and light up parts of one container's mesh
 * without touching the mesh that others share. Init finds the sibling component that holds the
 * mesh pointer, and the first edit makes CopyMeshStr swap a private copy into that pointer. Later
 * edits write only to the copy, while Update keeps its textures current and advances the glow.
 * PreDestroy must put the shared pointer back before the copy is freed and before the sibling goes
 * away. The script functions near the end check their arguments and pass them on to the setters.
 */
#include "render/components/mesh_kestrel_component.h"

#include <cmath>
#include <cstring>

#include "core/components/component_container.h"
#include "core/heap.h"
#include "core/job.h"
#include "core/script/kept_class_table.h"
#include "core/script/kestrel_object.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "render/mesh3d_str.h"
#include "host/os/os.h"
#include "core/components/block_component.h"
#include "render/components/mesh_anim_components.h"
#include "render/components/mesh_component.h"
#include "render/components/mesh_shockwave_component.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"

#define MK_ROW(field, name)                                                                                  \
    { Cinder::Crc32(name), CFT_WORD, offsetof(MeshKestrelParams, field), 0, nullptr, 0 }
// The constructor passes the row count to BlockComponent as a literal 4, so a new row needs a
// change there too.
const ComponentStructDescEntry aMeshKestrelComponentStructDesc[4] = {
    MK_ROW(color, "color"),
    MK_ROW(active, "active"),
    MK_ROW(setcolor, "setcolor"),
    MK_ROW(clearcolor, "clearcolor"),
};
#undef MK_ROW

namespace {

KeptClassTable gpMeshKestrelClass;

// Gives null when the script's current object is not of this class; the script functions then
// return without effect.
MeshKestrelComponent* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(MeshKestrelComponent::kScriptTypeId));
    return o && o->IsKestrelType(int(MeshKestrelComponent::kScriptTypeId))
               ? static_cast<MeshKestrelComponent*>(o)
               : nullptr;
}

// A number argument (false for anything else, or a value that is not finite).
bool Number(int slot, float* out) {
    // On failure *out is left unset, so callers chain these tests with && and use the values only
    // when all have passed.
    if (!VM::IsNumber(slot) || !std::isfinite(VM::GetNumber(slot))) return false;
    *out = VM::GetNumber(slot);
    return true;
}

// A script colour channel, 0-255, as 0-1.
float Channel(float v) {
    // Clamps before scaling: 300 gives 1.0, -5 gives 0 and 51 gives 0.2.
    return (v < 0 ? 0 : v > 255 ? 255 : v) / 255.0f;
}

// Clamps, then truncates rather than rounds: 0.5 * 255 = 127.5 becomes 127.
u8 Byte(float unit) {
    return u8(s32((unit < 0 ? 0 : unit > 1 ? 1 : unit) * 255.0f));
}

// Null covers a missing mesh, missing data and a material count of 0, so callers need only test
// the result before walking on.
Mesh3dMaterial* FirstMaterial(Mesh3d_Wii* mesh) {
    Mesh3dData_Wii* data = mesh ? mesh->meshData.get() : nullptr;
    return data && data->materialCount ? data->materials.get() : nullptr;
}

// The bytes from the header to the end of the last material: what the copy holds of the mesh data.
u32 MaterialsEnd(const Mesh3dData_Wii* data) {
    // Materials are stepped with Mesh3dMaterial_Next rather than by index. The result is an offset
    // from the header, which relies on the materials lying behind it in the same block: materials
    // that start at byte 96 and take 40 and 56 bytes give 192.
    const Mesh3dMaterial* m = data->materials;
    for (u32 i = 0; i < data->materialCount; ++i)
        m = Mesh3dMaterial_Next(m);
    return u32(reinterpret_cast<const u8*>(m) - reinterpret_cast<const u8*>(data));
}

void ContainerPreDestroy(Component* c) {
    static_cast<MeshKestrelComponent*>(c)->PreDestroy();
}

} // namespace

MeshKestrelComponent::MeshKestrelComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aMeshKestrelComponentStructDesc, 4) {}

MeshKestrelComponent::~MeshKestrelComponent() {
    // If PreDestroy has already run, this second call finds its pointers null and changes nothing.
    PreDestroy();
}

bool MeshKestrelComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptTypeId || Component::IsKestrelType(typeId);
}

void MeshKestrelComponent::Init() {
    if (!mpContainer) return;
    // The first of the four kinds found wins. What is kept is the address of the sibling's
    // pointer, not the mesh, so the mesh can be swapped under the sibling, and the address is only
    // good while that sibling lives.
    if (auto* c = static_cast<MeshComponent*>(mpContainer->GetComponentByType(int(MeshComponent::kTypeId))))
        mppMeshField = c->MeshField();
    else if (auto* s = static_cast<MeshShockwaveComponent*>(
                 mpContainer->GetComponentByType(int(MeshShockwaveComponent::kTypeId))))
        mppMeshField = s->MeshField();
    else if (auto* r = static_cast<MeshRotateComponent*>(
                 mpContainer->GetComponentByType(int(MeshRotateComponent::kTypeId))))
        mppMeshField = r->MeshField();
    else if (auto* h = static_cast<MeshShearingComponent*>(
                 mpContainer->GetComponentByType(int(MeshShearingComponent::kTypeId))))
        mppMeshField = h->MeshField();
}

bool MeshKestrelComponent::HeldReady() const {
    const Mesh3dStr* held = Held();
    return held && held->isReady();
}

bool MeshKestrelComponent::CopyMeshStr() {
    // The setters call this first, so only the first successful edit pays for the copy. It fails
    // until the shared mesh is ready, and a setter called before then drops its edit.
    if (mpMeshCopy) return true;
    Mesh3dStr* shared = Held();
    if (!shared || !shared->isReady() || !shared->Mesh() || !shared->Mesh()->meshData) return false;
    const Mesh3d_Wii* record = shared->Mesh();
    const Mesh3dData_Wii* data = record->meshData;
    // The record is copied whole (its entry's size: a streamed entry here holds one data block,
    // Mesh3dDataStr::IsUseSecondData answers 0, so no second-data size applies); of the mesh data the
    // header and the materials, which are all that change (the copy's geometry pointers still lead to
    // the shared arrays).
    const u32 recordBytes = shared->Size() > sizeof(Mesh3d_Wii) ? shared->Size() : u32(sizeof(Mesh3d_Wii));
    const u32 dataBytes = MaterialsEnd(data);
    auto* entry = static_cast<Mesh3dStr*>(_Mem_AllocAlign(u32(sizeof(Mesh3dStr)), ALIGN_32));
    auto* rec = static_cast<Mesh3d_Wii*>(_Mem_AllocAlign(recordBytes, ALIGN_32));
    auto* copy = static_cast<Mesh3dData_Wii*>(_Mem_AllocAlign(dataBytes, ALIGN_32));
    // Nothing has been changed yet, so a failed allocation leaves the sibling on the shared mesh
    // and a later call can try again.
    if (!entry || !rec || !copy) {
        OSReport("MeshKestrelComponent: no memory for the private copy of %08x\n", unsigned(shared->Key()));
        Mem_Free(entry);
        Mem_Free(rec);
        Mem_Free(copy);
        return false;
    }
    // The entry is copied as raw bytes and no constructor runs for it. FreeCopies therefore
    // releases its storage directly and does not call Delete on it.
    std::memcpy(static_cast<void*>(entry), static_cast<const void*>(shared), sizeof(Mesh3dStr));
    std::memcpy(rec, record, recordBytes);
    std::memcpy(copy, data, dataBytes);
    // The copied pointer still leads into the shared block, so it is rebuilt at the same offset in
    // the new one: materials 96 bytes into the original are 96 bytes into the copy. Without this,
    // edits would reach the shared mesh.
    copy->materials = reinterpret_cast<Mesh3dMaterial*>(
        reinterpret_cast<u8*>(copy) +
        (reinterpret_cast<const u8*>(data->materials.get()) - reinterpret_cast<const u8*>(data)));
    rec->meshData = copy;
    rec->shadowList = nullptr; // the copy collects its own
    // Until this call the copied entry still leads to the shared record.
    entry->SetFirstData(rec, recordBytes);
    // The shared entry is remembered for PreDestroy, which puts it back, and for SyncTextures,
    // which reads its textures.
    mpShared = shared;
    mpMeshCopy = entry;
    mpRecordCopy = rec;
    mpDataCopy = copy;
    *mppMeshField = entry;
    // The base glow is taken before any glow is written. ApplyGlow scales from these values, so
    // repeated changes do not compound.
    mvBaseGlow.assign(copy->materialCount, RGBA_t{0, 0, 0, 0});
    for (u32 i = 0; i < copy->materialCount; ++i)
        GetGlowColorForMaterialReset(rec, i, mvBaseGlow[i]);
    // Making the copy, whatever edit asked for it, also sets the first material's colour: the
    // parameter colour when active is set, otherwise white.
    ApplyColor(mParams.active ? mParams.color : 0xFFFFFFFFu);
    mvTexGeneration = GLTextureMgr::Generation();
    return true;
}

void MeshKestrelComponent::SyncTextures() {
    // Recorded before the checks below, so an early return waits for the next generation change
    // instead of trying again each frame.
    mvTexGeneration = GLTextureMgr::Generation();
    const Mesh3d_Wii* shared = mpShared ? mpShared->Mesh() : nullptr;
    const Mesh3dData_Wii* from = shared ? shared->meshData.get() : nullptr;
    // The two material chains are walked in step, which needs equal counts.
    if (!from || !mpDataCopy || from->materialCount != mpDataCopy->materialCount) return;
    const Mesh3dMaterial* a = from->materials;
    Mesh3dMaterial* b = mpDataCopy->materials;
    for (u32 i = 0; i < mpDataCopy->materialCount; ++i, a = Mesh3dMaterial_Next(a), b = Mesh3dMaterial_Next(b))
        for (u32 k = 0; k < b->mapCount && k < a->mapCount; ++k)
            Mesh3dMaterial_Map(b, k)->texture = i == 0 && k == 0 && mbRetextured
                                                    ? GLTextureMgr::FindTexture(mvRetexture)
                                                    : Mesh3dMaterial_Map(a, k)->texture.get();
}

void MeshKestrelComponent::ApplyColor(u32 abgr) {
    // Only the first map of the first material is coloured. The word holds red in its low byte,
    // and its top byte is ignored in favour of full alpha: 0x00FF8040 is stored as 255, 255, 128,
    // 64.
    Mesh3dMaterial* m = FirstMaterial(mpRecordCopy);
    if (!m || !m->mapCount) return;
    u8* c = Mesh3dMaterial_Map(m, 0)->color; // alpha, blue, green, red
    c[0] = 255;
    c[1] = u8(abgr >> 16);
    c[2] = u8(abgr >> 8);
    c[3] = u8(abgr);
    mpRecordCopy->flags |= MESH3D_CHANGED;
}

void MeshKestrelComponent::Message(int msg) {
    const u32 key = u32(msg);
    // Messages act on an existing copy and do not make one. The zero test keeps an unset setcolor
    // or clearcolor field from matching.
    if (!key || !mpMeshCopy) return;
    if (key == mParams.setcolor) ApplyColor(mParams.color);
    if (key == mParams.clearcolor) ApplyColor(0xFFFFFFFFu);
}

void MeshKestrelComponent::SetModulateColor(float r, float g, float b) {
    if (!CopyMeshStr()) return;
    // Packs the channels as ApplyColor unpacks them: 1, 0.5, 0 becomes 0x00007FFF.
    ApplyColor(u32(Byte(r)) | u32(Byte(g)) << 8 | u32(Byte(b)) << 16);
}

void MeshKestrelComponent::SetModulateColorByMaterial(unsigned texture, float r, float g, float b) {
    if (!CopyMeshStr()) return;
    GLTexture* t = GLTextureMgr::FindTexture(texture);
    Mesh3dMaterial* m = FirstMaterial(mpRecordCopy);
    // A material matches when the first map of the copy holds the texture that was found, so
    // several can match. A texture that is not found matches nothing, not even maps without one.
    for (u32 i = 0; m && i < mpDataCopy->materialCount; ++i, m = Mesh3dMaterial_Next(m))
        if (t && m->mapCount && Mesh3dMaterial_Map(m, 0)->texture.get() == t)
            Mesh3dMaterial_Map(m, 0)->SetModulateColor(r, g, b, 1.0f);
    mpRecordCopy->flags |= MESH3D_CHANGED;
}

void MeshKestrelComponent::SetRenderingGroupWithTexture(unsigned texture, int shown) {
    if (!CopyMeshStr()) return;
    GLTexture* t = GLTextureMgr::FindTexture(texture);
    Mesh3dMaterial* m = FirstMaterial(mpRecordCopy);
    for (u32 i = 0; m && i < mpDataCopy->materialCount; ++i, m = Mesh3dMaterial_Next(m)) {
        // Matches on the first map's texture, as SetModulateColorByMaterial does, so one call
        // hides or shows each material that uses it.
        if (!t || !m->mapCount || Mesh3dMaterial_Map(m, 0)->texture.get() != t) continue;
        m->flags = shown ? u16(m->flags & ~MTL_HIDDEN) : u16(m->flags | MTL_HIDDEN);
    }
    mpRecordCopy->flags |= MESH3D_CHANGED;
}

void MeshKestrelComponent::SetTexture(unsigned texture) {
    if (!CopyMeshStr()) return;
    Mesh3dMaterial* m = FirstMaterial(mpRecordCopy);
    if (!m || !m->mapCount) return;
    Mesh3dMaterial_Map(m, 0)->texture = GLTextureMgr::FindTexture(texture);
    // The key is kept so that SyncTextures can look the texture up again after a generation
    // change.
    mvRetexture = texture;
    mbRetextured = true;
}

void MeshKestrelComponent::SetGlowIntensity(s32 target, float intensity, float time) {
    // A NaN would never equal mvGlowWritten, so ApplyGlow would rewrite the colours each frame.
    if (!std::isfinite(intensity) || !std::isfinite(time)) return;
    mvGlowTarget = target;
    mvGlowTo = intensity;
    // Update uses the same threshold to tell whether a fade is running, so a time this short is
    // applied at once instead of never being stepped.
    if (time > 0.0001f) {
        mvGlowDuration = time;
        mvGlowTimer = 0;
    } else {
        mvGlowCurrent = intensity;
    }
}

void MeshKestrelComponent::Update(float dt) {
    // Glow time stands still until the mesh is ready, so a fade asked for during streaming is not
    // spent unseen.
    if (!HeldReady()) return;
    if (mpMeshCopy && mvTexGeneration != GLTextureMgr::Generation()) SyncTextures();
    if (mvGlowDuration > 0.0001f) {
        mvGlowTimer += dt;
        // the last step of a fade ends on its target
        const float t = mvGlowTimer < mvGlowDuration ? mvGlowTimer / mvGlowDuration : 1.0f;
        // Linear blend: from 1 to 3 over 2 s, after 0.5 s t is 0.25 and the intensity 1 * 0.75 + 3
        // * 0.25 = 1.5.
        mvGlowCurrent = mvGlowFrom * (1 - t) + mvGlowTo * t;
        if (mvGlowTimer >= mvGlowDuration) {
            // A zero duration marks the fade as finished, and its target becomes the start of the
            // next one.
            mvGlowDuration = mvGlowTimer = 0;
            mvGlowFrom = mvGlowTo;
        }
    }
    if (mvGlowTarget == kGlowWholeMesh) ApplyGlow();
}

void MeshKestrelComponent::ApplyGlow() {
    // Written each frame only when the intensity changed: the colours scale the fixed base colours and
    // nothing but this writes the private copy's glow, so the same intensity again would change nothing.
    if (mvGlowWritten == mvGlowCurrent || !CopyMeshStr()) return;
    for (u32 i = 0; i < mvBaseGlow.size(); ++i) {
        const RGBA_t& base = mvBaseGlow[i];
        // Base bytes are brought to 0-1 before scaling: a base of 51 at intensity 1.5 gives 0.2 *
        // 1.5 = 0.3.
        FlushGlowColor(mpRecordCopy, i, base.r / 255.0f * mvGlowCurrent, base.g / 255.0f * mvGlowCurrent,
                       base.b / 255.0f * mvGlowCurrent);
    }
    // Set only after a full write, so if the copy could not be made, the next frame tries again.
    mvGlowWritten = mvGlowCurrent;
}

void MeshKestrelComponent::FreeCopies() {
    // The cleanup works on the record, so it has to come before the record is given up.
    if (mpRecordCopy) Mesh3d_Cleanup(mpRecordCopy);
    if (mpMeshCopy) MemDelay_Free(mpMeshCopy);
    if (mpRecordCopy) MemDelay_Free(mpRecordCopy);
    if (mpDataCopy) MemDelay_Free(mpDataCopy);
    mpMeshCopy = nullptr;
    mpRecordCopy = nullptr;
    mpDataCopy = nullptr;
    mvBaseGlow.clear();
    // A new copy starts with unscaled glow, so the remembered intensity is reset to make ApplyGlow
    // write again.
    mvGlowWritten = -1;
    mbRetextured = false;
}

void MeshKestrelComponent::PreDestroy() {
    // The pointer is put back only if it still holds this copy; another mesh placed there since is
    // left alone. This must precede FreeCopies and the sibling's destruction: MeshComponent's
    // destructor calls Delete on whatever the field holds, which has to be the shared entry.
    if (mpMeshCopy && mppMeshField && *mppMeshField == mpMeshCopy) *mppMeshField = mpShared;
    mpShared = nullptr;
    FreeCopies();
    mppMeshField = nullptr;
}

// ---- script functions ------------------------------------------------------------------------------------

VM::VMObject* MeshKestrelComponent::GetKestrelClass() {
    // The table is built once and then reused. Before the VM exists the result is null, and a
    // later call builds it.
    if (gpMeshKestrelClass || !VM::IsCreated()) return gpMeshKestrelClass;
    gpMeshKestrelClass = VM::NewTable(nullptr);
    if (!gpMeshKestrelClass) return nullptr;
    // The lock keeps the table alive while only this global refers to it; DestroyKestrelClass
    // releases it and clears the global, so the class can be built again.
    VM::LockObject(gpMeshKestrelClass);
    VM::VMObject* t = gpMeshKestrelClass;
    // The number in each registration is one more than the argument slots its function reads: 4
    // here for slots 1 to 3.
    DScriptMgr::AddClassFunction(t, "setmodulatecolor", "meshkestrel_modulatecolor", 4, DSetModulateColor,
                                 nullptr);
    DScriptMgr::AddClassFunction(t, "setmodulatecolorbymaterial", "meshkestrel_modulatecolorbymaterial", 5,
                                 DSetModulateColorByMaterial, nullptr);
    DScriptMgr::AddClassFunction(t, "setrenderinggroupwithtexture",
                                 "meshkestrel_setrenderinggroupwithtexture", 3, DSetRenderingGroupWithTexture,
                                 nullptr);
    DScriptMgr::AddClassFunction(t, "setglowintensitybymaterial", "meshkestrel_setglowintensitybymaterial", 4,
                                 DSetGlowIntensityByMaterial, nullptr);
    DScriptMgr::AddClassFunction(t, "setglowintensityformesh", "meshkestrel_setglowintensityformesh", 3,
                                 DSetGlowIntensityForMesh, nullptr);
    DScriptMgr::AddClassFunction(t, "settexture", "meshkestrel_settexture", 2, DSetTexture, nullptr);
    return gpMeshKestrelClass;
}

void MeshKestrelComponent::DestroyKestrelClass() {
    if (!gpMeshKestrelClass) return;
    VM::UnlockObject(gpMeshKestrelClass);
    gpMeshKestrelClass = nullptr;
}

void MeshKestrelComponent::DSetModulateColor(int, int result) {
    MeshKestrelComponent* c = Self();
    if (!c) return;
    VM::ReturnNil(result);
    float r, g, b;
    if (Number(1, &r) && Number(2, &g) && Number(3, &b))
        c->SetModulateColor(Channel(r), Channel(g), Channel(b));
}

// Slot 1 carries the texture key as userdata. A single bad argument leaves the mesh unchanged.
void MeshKestrelComponent::DSetModulateColorByMaterial(int, int result) {
    MeshKestrelComponent* c = Self();
    if (!c) return;
    VM::ReturnNil(result);
    float r, g, b;
    if (VM::IsUserdata(1) && Number(2, &r) && Number(3, &g) && Number(4, &b))
        c->SetModulateColorByMaterial(VM::GetStack(1)->value, Channel(r), Channel(g), Channel(b));
}

void MeshKestrelComponent::DSetRenderingGroupWithTexture(int, int) {
    MeshKestrelComponent* c = Self();
    if (!c || !VM::IsUserdata(1)) return;
    c->SetRenderingGroupWithTexture(VM::GetStack(1)->value, VM::GetBool(2) ? 1 : 0);
}

void MeshKestrelComponent::DSetGlowIntensityByMaterial(int, int result) {
    MeshKestrelComponent* c = Self();
    if (!c) return;
    VM::ReturnNil(result);
    float material, intensity, time;
    if (!Number(1, &material) || !Number(2, &intensity) || !Number(3, &time)) return;
    // a material number is an unsigned 32-bit one; past that range there is no such material
    if (!(material >= 0 && material < 4294967296.0f)) {
        OSReport("MeshKestrelComponent: glow material %g is no material number; ignored\n", double(material));
        return;
    }
    // Goes through u32 because a direct conversion to s32 is undefined from 2147483648 up;
    // 3000000000 is kept as the same 32 bits, -1294967296.
    c->SetGlowIntensity(s32(u32(material)), intensity, time);
}

void MeshKestrelComponent::DSetGlowIntensityForMesh(int, int result) {
    MeshKestrelComponent* c = Self();
    if (!c) return;
    VM::ReturnNil(result);
    float intensity, time;
    if (Number(1, &intensity) && Number(2, &time)) c->SetGlowIntensity(kGlowWholeMesh, intensity, time);
}

void MeshKestrelComponent::DSetTexture(int, int result) {
    MeshKestrelComponent* c = Self();
    if (!c) return;
    VM::ReturnNil(result);
    if (VM::IsUserdata(1)) c->SetTexture(VM::GetStack(1)->value);
}

namespace {

// Archetype files cannot set its fields (no rows are registered); placed instances can.
class MeshKestrelComponentFactory : public BlockFactory<MeshKestrelComponent> {
  public:
    MeshKestrelComponentFactory()
        : BlockFactory(MeshKestrelComponent::kTypeId, int(sizeof(MeshKestrelParams)), nullptr, 0, 10) {}
    void Create() override {
        BlockFactory::Create();
        // Gives containers a way to run PreDestroy ahead of the destructor, by which time the
        // sibling whose pointer was swapped may already be gone.
        ComponentContainerGeneral::mpMeshKestrelPreDestroy = ContainerPreDestroy;
    }
};
MeshKestrelComponentFactory gMeshKestrelCompFact;

} // namespace

// Has no work of its own: a call from another source file makes the linker keep this one, and with
// it the global factory above.
void MeshKestrelComponentFactoryForceLink() {}
