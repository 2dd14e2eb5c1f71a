#include "render/mesh3d_str.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/geometry.h"
#include "core/heap.h"
#include "core/matrix.h"
#include "core/stream/stream_mgr.h"
#include "host/os/os.h"
#include "render/mesh3d_data_str.h"
#include "render/tex_rom_str.h"
#include "render/camera_manager.h"
#include "render/ext_light_mgr.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_object_tev.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"
#include "render/mesh3d_render.h"
#include "render/render_mgr.h"
#include "render/shadow_map.h"
#include "render/viewport.h"

namespace {

void MeshName(u32 key, char (&out)[32]) {
    std::snprintf(out, sizeof out, "mesh %08x", key);
}

} // namespace

Mesh3dStr* Mesh3dStr::Create(u32 key, int prestream, int priority) {
    bool created = false;
    Mesh3dStr* e = CreateEntry<Mesh3dStr>(key, STREAM_TYPE_MESH, prestream, priority, &created);
    if (e && created && e->HasFlag(SDE_DATABASE)) {
        e->SetFlag(SDE_ARRIVED);
        e->ResolveEntry();
    }
    return e;
}

static_assert(sizeof(Mesh3dStr) <= kStreamEntryRecordSize[STREAM_TYPE_MESH], "a mesh entry fits its record");

Mesh3dStr::~Mesh3dStr() {
    if (HasFlag(SDE_DATABASE)) { // the data set's record: its own clean-up runs at its unload
        ShowOwnTextures();       // no user is left to show others
        return;
    }
    if (!HasFlag(SDE_SUSPENDED)) OnSuspend();
    if (mvFlushed)
        delete mpKeptShadows; // the record's memory is lent: its bytes are not its own
    else if (HasFlag(SDE_RESOLVED))
        Mesh3d_Cleanup(Mesh());
}

u32 Mesh3dStr::Id() const {
    return u32(uintptr_t(this));
}

bool Mesh3dStr::TakesExtLights() const {
    return Mesh() && Mesh()->numExtLights != 0;
}

void Mesh3dStr::LinkMeshData(bool check) {
    Mesh3d_Wii* m = Mesh();
    Mesh3dData_Wii* d = mpMeshData->MeshData();
    if (check) {
        char name[32];
        MeshName(mvKey, name);
        if (!Mesh3d_AttachMeshData(m, mvSize, d, name)) return; // its colours do not fit: never ready
    } else {
        m->meshData = d;
        Mesh3d_SetPtrsMeshData(m);
    }
    SetFlag(SDE_READY);
    JoinLights();
}

void Mesh3dStr::JoinLights() {
    if (mbLit || !TakesExtLights()) return;
    ExtLightMgr::AddMesh(Mesh()); // the registered lights give it their states
    mbLit = true;
}

void Mesh3dStr::LeaveLights() {
    if (!mbLit) return;
    ExtLightMgr::RemoveMesh(Mesh());
    mbLit = false;
}

void Mesh3dStr::MeshDataResolveCallBack(StreamDataEntry*, void* user) {
    auto* mesh = static_cast<Mesh3dStr*>(user);
    // Lent bytes are linked when they are read again.
    if (mesh->mpMeshData && !mesh->isReady() && !mesh->mvFlushed) mesh->LinkMeshData(true);
}

void Mesh3dStr::TakeMeshData() {
    mpMeshData = Mesh3dDataStr::Create(mvMeshDataKey, 0, mvPriority);
    if (!mpMeshData) return; // found nowhere: the mesh is never ready
    mpMeshData->AddReadyCallback(MeshDataResolveCallBack, this, Id());
}

void Mesh3dStr::ReleaseMeshData() {
    if (!mpMeshData) return;
    if (!mpMeshData->isReady()) mpMeshData->DeleteResolveCallback(Id());
    Mesh3dDataStr* d = mpMeshData;
    mpMeshData = nullptr;
    d->Delete(0);
}

void Mesh3dStr::Resolve(int reread) {
    if (HasFlag(SDE_DATABASE)) {
        if (reread) return;
        SetFlag(SDE_RESOLVED | SDE_READY);
        OnObjectReadyToUse();
        return;
    }
    char name[32];
    MeshName(mvKey, name);
    if (reread) {
        if (!HasFlag(SDE_RESOLVED)) return;
        // The record's bytes were read again in disc order: fix them again. What its users set on it
        // (its shadow list, the shadow marks of their callbacks, which do not run again) was kept when
        // its memory was lent; the bytes now hold the disc's words. They start with every external light
        // off: linked again, it joins its lights anew, which give it the states they have now.
        Mesh3d_Wii* m = Mesh();
        const bool fixed = Mesh3d_Fix(m, mvSize, name);
        if (mvFlushed) {
            m->shadowList = mpKeptShadows;
            m->flags = u16(m->flags | mvKeptMarks);
            mpKeptShadows = nullptr;
            mvKeptMarks = 0;
            mvFlushed = 0;
        }
        if (fixed) {
            mvMeshDataKey = m->meshData.raw();
            LeaveLights(); // read again without its bytes being lent first
        }
        m->meshData = nullptr;
        if (!fixed || !mpMeshData) {
            ClearFlag(SDE_READY);
            return;
        }
        // Ready again only once its mesh data is: a mesh that still waits keeps waiting.
        if (mpMeshData->isReady()) {
            LinkMeshData(false);
        } else {
            ClearFlag(SDE_READY);
            mpMeshData->DeleteResolveCallback(Id());
            mpMeshData->AddReadyCallback(MeshDataResolveCallBack, this, Id());
        }
        return;
    }
    if (Mesh3d_Fix(mpData, mvSize, name)) {
        mvMeshDataKey = Mesh()->meshData.raw();
        Mesh()->meshData = nullptr;
        TakeMeshData();
    }
    SetFlag(SDE_RESOLVED);
    OnObjectReadyToUse();
}

void Mesh3dStr::OnSuspend() {
    if (HasFlag(SDE_DATABASE)) {
        ShowOwnTextures();
        return;
    }
    LeaveLights();
    ReleaseMeshData();
    if (Mesh3d_Wii* m = Mesh(); m && HasFlag(SDE_RESOLVED) && !mvFlushed) m->meshData = nullptr;
    ClearFlag(SDE_READY);
}

void Mesh3dStr::OnFlushData() {
    // Its bytes are lent to another user until they are read again: no light may write into them, and
    // what its users set on the record is kept.
    if (HasFlag(SDE_DATABASE)) return;
    LeaveLights();
    if (!HasFlag(SDE_RESOLVED) || mvFlushed) return;
    Mesh3d_Wii* m = Mesh();
    mpKeptShadows = m->shadowList;
    mvKeptMarks = u16(m->flags & (MESH3D_NO_SHADOWS | MESH3D_NO_DEPTH_SHADOW));
    m->shadowList = nullptr;
    mvFlushed = 1;
}

void Mesh3dStr::OnResume() {
    if (HasFlag(SDE_DATABASE) || !mvMeshDataKey) return;
    // Taken again by name: mesh data that went meanwhile is streamed again.
    TakeMeshData();
}

bool Mesh3dStr::isTranslucent() const {
    return isReady() && Mesh()->meshData && (Mesh()->meshData->flags & MESHDATA_TRANSLUCENT);
}

int Mesh3dStr::Cull(const Mtx_t* mtx) const {
    if (!isReady() || !CameraManager::GetCurrentViewport()) return 0;
    const Mesh3dData_Wii* d = Mesh()->meshData;
    if (!d) return 0;
    const Frustum* f = CameraManager::GetScreenFrustum();
    Sphere s;
    Mtx_MulV(mtx, &d->sphere.centre, &s.centre);
    float longest = 0;
    for (int r = 0; r < 3; ++r) {
        const float* a = mtx->m[r];
        longest = std::fmax(longest, a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    }
    s.radius = d->sphere.radius * std::sqrt(longest);
    const int rs = Frustum_x_Sphere(f, &s);
    if (rs != 1 && rs != 2) return 0;
    OBB b;
    OBB_Transform(&b, &d->obb, mtx);
    const int rb = Frustum_x_OBB(f, &b);
    return rb == 1 || rb == 2 ? rb : 0;
}

int Mesh3dStr::CullAgainstFrustum6(const Mtx_t* mtx, const Frustum6* frustum) const {
    if (!isReady()) return 0;
    const Mesh3dData_Wii* d = Mesh()->meshData;
    if (!d) return 0;
    Sphere s;
    Mtx_MulV(mtx, &d->sphere.centre, &s.centre);
    s.radius = d->sphere.radius;
    const int rs = Frustum6_x_Sphere(frustum, &s);
    if (rs != 1 && rs != 2) return 0;
    OBB b;
    OBB_Transform(&b, &d->obb, mtx);
    return Frustum6_x_OBB(frustum, &b);
}

void Mesh3dStr::RenderDelayed(const Mtx_t* mtx, unsigned int bin, unsigned int subFlags) const {
    if (!isReady()) return;
    if (bin == 3 && isTranslucent()) bin = 9;
    RenderObj_AddMtx(bin, subFlags, Mesh(), mtx);
}

void Mesh3dStr::RenderNow(const Mtx_t* mtx) const {
    if (!isReady()) return;
    if (mtx) {
        glPushMultMatrixf(&mtx->m[0][0]);
        wiiglSetCurrentObjectMatrix(mtx);
    }
    Mesh3d_Render(Mesh());
    if (mtx) {
        wiiglSetCurrentObjectMatrix(nullptr);
        glPopMatrix();
    }
}

int Mesh3dStr::ForceResolveTextures(TexRomStr* replacement, TexRomStr* fallback, int stage) {
    if (!isReady()) return 0;
    if (mpMeshData) return mpMeshData->ForceResolveTextures(replacement, fallback, stage);
    // A data set's own mesh binds its mesh data in place, shared by every user of the mesh: a
    // replacement is put on directly, and the textures it shows before the first one are kept to be
    // shown again.
    Mesh3d_Wii* mesh = Mesh();
    if (!mesh || !mesh->meshData) return 0;
    if (!replacement) {
        ShowOwnTextures();
        return 1;
    }
    if (replacement->isResolved()) {
        KeepOwnTextures();
        Mesh3dData_SetTexID(mesh->meshData, replacement->Key(), stage);
        return 1;
    }
    if (fallback) {
        KeepOwnTextures();
        Mesh3dData_SetTexID(mesh->meshData, fallback->Key(), stage);
    }
    return 0;
}

void Mesh3dStr::KeepOwnTextures() {
    if (mpOwnTextures) return;
    const Mesh3dData_Wii* data = Mesh()->meshData;
    auto* own = static_cast<GLTexture**>(
        _Mem_AllocAlign(u32((data->materialCount + 1) * sizeof(GLTexture*)), ALIGN_8));
    if (!own) {
        OSReport("Mesh3dStr: no memory to keep the textures of mesh %08x\n", mvKey);
        return;
    }
    const Mesh3dMaterial* m = data->materials;
    for (u32 k = 0; k < data->materialCount; ++k, m = Mesh3dMaterial_Next(m))
        own[k] = m->mapCount ? Mesh3dMaterial_Map(m, 0)->texture.get() : nullptr;
    mvNumOwnTextures = data->materialCount;
    mpOwnTextures = own;
}

void Mesh3dStr::ShowOwnTextures() {
    if (!mpOwnTextures) return;
    if (Mesh3dData_Wii* data = Mesh() ? Mesh()->meshData.get() : nullptr) {
        Mesh3dMaterial* m = data->materials;
        for (u32 k = 0; k < data->materialCount && k < mvNumOwnTextures; ++k, m = Mesh3dMaterial_Next(m))
            if (m->mapCount) Mesh3dMaterial_Map(m, 0)->texture = mpOwnTextures[k];
    }
    Mem_Free(mpOwnTextures);
    mpOwnTextures = nullptr;
    mvNumOwnTextures = 0;
}

void Mesh3dStr::MeshDoNotReceiveShadowsCallback(StreamDataEntry*, void* user) {
    auto* mesh = static_cast<Mesh3dStr*>(user);
    if (Mesh3d_Wii* m = mesh->Mesh()) m->flags |= MESH3D_NO_DEPTH_SHADOW;
}

void Mesh3dStr::MeshDoNotCastShadowsCallback(StreamDataEntry*, void* user) {
    auto* mesh = static_cast<Mesh3dStr*>(user);
    if (Mesh3d_Wii* m = mesh->Mesh()) m->flags |= MESH3D_NO_SHADOWS;
}
