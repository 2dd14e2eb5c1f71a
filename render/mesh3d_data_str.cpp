#include "render/mesh3d_data_str.h"

#include <cstdint>
#include <cstdio>

#include "core/mem_pool.h"
#include "core/stream/stream_mgr.h"
#include "render/tex_rom_str.h"
#include "host/os/os.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"

namespace {

// Every map of every material, in order, with its index.
template <class F> void ForEachStage(Mesh3dData_Wii* d, F&& f) {
    Mesh3dMaterial* m = d->materials;
    u32 stage = 0;
    for (u32 k = 0; k < d->materialCount; ++k, m = Mesh3dMaterial_Next(m))
        for (u32 i = 0; i < m->mapCount; ++i)
            f(Mesh3dMaterial_Map(m, i), stage++);
}

constexpr u16 kNoStage = 0xFFFF;

} // namespace

Mesh3dDataStr* Mesh3dDataStr::Create(u32 key, int prestream, int priority) {
    return CreateEntry<Mesh3dDataStr>(key, STREAM_TYPE_MESHDATA, prestream, priority, nullptr);
}

Mesh3dDataStr::~Mesh3dDataStr() {
    // The data goes with the entry: its stages need no unbinding.
    if (!HasFlag(SDE_SUSPENDED)) ReleaseTextures();
}

u32 Mesh3dDataStr::Id() const {
    return u32(uintptr_t(this));
}

TexRomStr* Mesh3dDataStr::Texture(int i) const {
    if (i < 0 || i >= mvNumTextures || !(mvHeld & (1u << i))) return nullptr;
    return static_cast<TexRomStr*>(StreamMgr::FindEntry(mavNames[i], STREAM_TYPE_TEXTURE));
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
    mvHeld = 0;
    for (int i = 0; i < mvNumTextures; ++i) {
        TexRomStr* t = mavNames[i] ? TexRomStr::Create(mavNames[i], 0, mvPriority) : nullptr;
        if (!t) continue; // found nowhere: its stage draws without it
        mvHeld = u16(mvHeld | (1u << i));
        if (t->isReady()) continue;
        if (t->AddResolveCallback(TextureResolveCallBack, this, Id())) ++pending;
    }
    return pending;
}

void Mesh3dDataStr::ReleaseTextures() {
    for (int i = 0; i < mvNumTextures; ++i) {
        TexRomStr* t = Texture(i);
        if (!t) continue;
        if (!t->isReady()) t->DeleteResolveCallback(Id());
        t->Delete(0);
    }
    mvHeld = 0;
}

bool Mesh3dDataStr::TexturesReady() const {
    for (int i = 0; i < mvNumTextures; ++i)
        if (TexRomStr* t = Texture(i); t && !t->isReady()) return false;
    return true;
}

int Mesh3dDataStr::BindStages() {
    if (mvBound) return 1;
    if (!TexturesReady()) return 0;
    // Every stage that names a texture takes its texture object (the slots hold the same names; a
    // stage beyond the sixteen slots finds a texture already registered, or none).
    ForEachStage(MeshData(), [](Mesh3dMap* map, u32) {
        if (const u32 key = map->texture.raw()) map->texture = GLTextureMgr::FindTexture(key);
    });
    mvBound = 1;
    return 1;
}

void Mesh3dDataStr::UnbindStages() {
    if (!mvBound) return;
    // The keys come from the slots, so no texture object is read: a replacement forced onto a stage
    // may have gone since. A stage beyond the slots is left without a texture.
    ForEachStage(MeshData(), [](Mesh3dMap* map, u32) { map->texture.setRaw(0); });
    const int n = mvNumTextures;
    const u16* stages = mavStages;
    const u32* names = mavNames;
    ForEachStage(MeshData(), [&](Mesh3dMap* map, u32 stage) {
        for (int i = 0; i < n; ++i)
            if (stages[i] == stage) map->texture.setRaw(names[i]);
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
    int slot = 0;
    for (u16& st : mavStages)
        st = kNoStage;
    ForEachStage(MeshData(), [&](Mesh3dMap* map, u32 stage) {
        if (map->texture.raw() && slot < mvNumTextures)
            mavStages[slot++] = u16(stage < kNoStage ? stage : kNoStage);
    });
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
    return PushCallback(cb, user, id, isReady());
}

bool Mesh3dDataStr::NamesTexture(u32 key) const {
    for (int i = 0; i < mvNumTextures; ++i)
        if (mavNames[i] == key) return true;
    return false;
}

int Mesh3dDataStr::ForceResolveTextures(TexRomStr* replacement, TexRomStr* fallback, int stage) {
    if (!replacement) {
        // Every stage of a slot whose texture is resolved shows that texture again (stages hold
        // objects only once bound).
        if (!mvBound) return 1;
        for (int i = 0; i < mvNumTextures; ++i) {
            TexRomStr* t = Texture(i);
            if (!t || !t->isResolved()) continue;
            GLTexture* object = GLTextureMgr::FindTexture(mavNames[i]);
            ForEachStage(MeshData(), [&](Mesh3dMap* map, u32 stage) {
                if (stage == mavStages[i]) map->texture = object;
            });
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
