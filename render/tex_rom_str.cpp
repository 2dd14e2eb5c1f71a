#include "render/tex_rom_str.h"

#include <cstdio>

#include "core/stream/stream_mgr.h"
#include "render/gl/gl_texture.h"
#include "render/mesh3d_data_str.h"
#include "render/tex_rom.h"

TexRomStr* TexRomStr::Create(u32 key, int prestream, int priority) {
    bool created = false;
    TexRomStr* e = CreateEntry<TexRomStr>(key, STREAM_TYPE_TEXTURE, prestream, priority, &created);
    if (e && created && e->HasFlag(SDE_DATABASE)) e->SetFlag(SDE_ARRIVED | SDE_RESOLVED | SDE_READY);
    return e;
}

TexRomStr::~TexRomStr() {
    if (!HasFlag(SDE_DATABASE) && !HasFlag(SDE_SUSPENDED) && HasFlag(SDE_READY)) OnSuspend();
}

void TexRomStr::FixData() {
    char name[32];
    std::snprintf(name, sizeof name, "texture %08x", mvKey);
    // A refused record is left empty and marked not registered: the graphics layer skips it and the
    // meshes that use it draw without it.
    if (TexRom_Fix(mpData, mvSize, name)) TexRom_Resolve(Texture());
}

void TexRomStr::Resolve(int reread) {
    if (HasFlag(SDE_DATABASE)) return;
    if (reread) {
        // The bytes were read again (in disc order) after the city memory was lent.
        if (!HasFlag(SDE_RESOLVED)) return;
        FixData();
        if (HasFlag(SDE_READY) && !HasFlag(SDE_SUSPENDED)) {
            GL_AddTexRom(Texture(), mvKey);
            // Its texture object was let go when its memory was lent (OnFlushData) and is a new one
            // now: the mesh data that kept the old one in their stages look theirs up again.
            StreamMgr::ForEachEntry(
                STREAM_TYPE_MESHDATA,
                [](StreamDataEntry* e, void* key) {
                    auto* d = static_cast<Mesh3dDataStr*>(e);
                    if (d->isReady() && d->NamesTexture(*static_cast<const u32*>(key)))
                        d->ForceResolveTextures(nullptr, nullptr, 0);
                },
                &mvKey);
        }
        return;
    }
    FixData();
    GL_AddTexRom(Texture(), mvKey);
    SetFlag(SDE_RESOLVED | SDE_READY);
    OnObjectReadyToUse();
}

void TexRomStr::OnResume() {
    if (HasFlag(SDE_DATABASE)) return;
    GL_AddTexRom(Texture(), mvKey);
}

void TexRomStr::OnSuspend() {
    if (HasFlag(SDE_DATABASE)) return;
    if (!HasFlag(SDE_REQUESTED) && HasFlag(SDE_RESOLVED)) GL_RemoveTex(Texture(), mvKey);
}

void TexRomStr::OnFlushData() {
    if (HasFlag(SDE_READY) && !HasFlag(SDE_SUSPENDED)) OnSuspend();
}
