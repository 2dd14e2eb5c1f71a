#include "core/stream/mesh3d_data_str.h"

#include <cstdint>
#include <cstdio>

#include "core/mem_pool.h"
#include "core/stream/tex_rom_str.h"
#include "host/os/os.h"
#include "render/gl/gl_texture.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"

namespace {

// Every map of every material, in order.
template <class F> void ForEachStage(Mesh3dData_Wii* d, F&& f) {
    Mesh3dMaterial* m = d->materials;
    for (u32 k = 0; k < d->materialCount; ++k, m = Mesh3dMaterial_Next(m))
        for (u32 i = 0; i < m->mapCount; ++i)
            f(Mesh3dMaterial_Map(m, i));
}

} // namespace

Mesh3dDataStr* Mesh3dDataStr::Create(u32 key, int prestream, int priority) {
    return CreateEntry<Mesh3dDataStr>(key, STREAM_TYPE_MESHDATA, prestream, priority, nullptr);
}

Mesh3dDataStr::~Mesh3dDataStr() {
    if (!HasFlag(SDE_SUSPENDED)) {
        UnbindStages();
        ReleaseTextures();
    }
}

u32 Mesh3dDataStr::Id() const {
    return u32(uintptr_t(this));
}

void Mesh3dDataStr::FixData() {
    char name[32];
    std::snprintf(name, sizeof name, "mesh data %08x", mvKey);
    // A refused mesh data is left empty (no materials, no vertices): it binds and draws nothing.
    Mesh3dData_Fix(mpData, mvSize, name);
    mvBound = 0;
}

int Mesh3dDataStr::TakeTextures() {
    int pending = 0;
    for (int i = 0; i < mvNumTextures; ++i) {
        mapTextures[i] = mavNames[i] ? TexRomStr::Create(mavNames[i], 0, mvPriority) : nullptr;
        TexRomStr* t = mapTextures[i];
        if (!t || t->isReady()) continue;
        if (t->AddResolveCallback(TextureResolveCallBack, this, Id())) ++pending;
    }
    return pending;
}

void Mesh3dDataStr::ReleaseTextures() {
    for (int i = 0; i < mvNumTextures; ++i) {
        TexRomStr* t = mapTextures[i];
        if (!t) continue;
        if (!t->isReady()) t->DeleteResolveCallback(Id());
        mapTextures[i] = nullptr;
        t->Delete(0);
    }
}

int Mesh3dDataStr::BindStages() {
    if (mvBound) return 1;
    for (int i = 0; i < mvNumTextures; ++i)
        if (mapTextures[i] && !mapTextures[i]->isReady()) return 0;
    // Each stage that names a texture takes its texture object; the slots hold the same names in
    // the same order, so the object is found by the stage's own key (this also serves stages
    // beyond the sixteen slots, from textures already registered).
    ForEachStage(MeshData(), [](Mesh3dMap* map) {
        if (const u32 key = map->texture.raw()) map->texture = GLTextureMgr::FindTexture(key);
    });
    mvBound = 1;
    return 1;
}

void Mesh3dDataStr::UnbindStages() {
    if (!mvBound) return;
    ForEachStage(MeshData(), [](Mesh3dMap* map) {
        auto* t = static_cast<TextureObject_t*>(map->texture.get());
        map->texture.setRaw(t ? t->id : 0);
    });
    mvBound = 0;
}

void Mesh3dDataStr::TextureResolveCallBack(StreamDataEntry*, void* user) {
    auto* d = static_cast<Mesh3dDataStr*>(user);
    if (!d->HasFlag(SDE_RESOLVED) || d->HasFlag(SDE_SUSPENDED)) return;
    if (!d->BindStages()) return; // a later texture's arrival walks again
    d->SetFlag(SDE_READY);
    d->OnObjectReadyToUse();
}

void Mesh3dDataStr::Resolve(int reread) {
    if (reread) {
        if (!HasFlag(SDE_RESOLVED)) return;
        FixData(); // the re-read bytes are in disc order again, their stages names
        TextureResolveCallBack(nullptr, this);
        return;
    }
    FixData();
    mvNumTextures = Mesh3dData_GetTexNames(MeshData(), kMaxTextures, mavNames);
    const int pending = TakeTextures();
    SetFlag(SDE_RESOLVED);
    if (!pending) TextureResolveCallBack(nullptr, this);
}

void Mesh3dDataStr::OnSuspend() {
    UnbindStages();
    ReleaseTextures();
    ClearFlag(SDE_READY); // bound again on resume
}

void Mesh3dDataStr::OnResume() {
    // The textures are taken again by name: one that went meanwhile is streamed again, and the
    // stages are bound once all are ready.
    const int pending = TakeTextures();
    if (!pending) TextureResolveCallBack(nullptr, this);
}

int Mesh3dDataStr::AddReadyCallback(StreamResolveCB cb, void* user, u32 id) {
    if (isReady()) {
        if (cb) cb(this, user);
        return 0;
    }
    void* mem = mpCBPool ? mpCBPool->AllocDataPage() : nullptr;
    if (!mem) {
        OSReport("Mesh3dDataStr::AddReadyCallback: no free callback node\n");
        return 0;
    }
    auto* n = static_cast<StreamResolveCBNode*>(mem);
    n->callback = cb;
    n->user = user;
    n->id = id;
    n->next = mpCallbacks;
    mpCallbacks = n;
    return 1;
}

int Mesh3dDataStr::ForceResolveTextures(TexRomStr* replacement, TexRomStr* fallback, int stage) {
    if (!replacement) {
        if (mvBound) {
            UnbindStages();
            ForEachStage(MeshData(), [](Mesh3dMap* map) {
                if (const u32 key = map->texture.raw()) map->texture = GLTextureMgr::FindTexture(key);
            });
            mvBound = 1;
        }
        return 1;
    }
    if (replacement->isResolved()) {
        Mesh3dData_SetTexID(MeshData(), replacement->Key(), stage);
        return 1;
    }
    if (fallback) Mesh3dData_SetTexID(MeshData(), fallback->Key(), stage);
    return 0;
}
