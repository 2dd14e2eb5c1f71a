#include "render/tex_anim_mgr.h"

#include "core/hash_fixed.h"
#include "core/stream/stream_mgr.h"
#include "render/tex_rom_str.h"
#include "host/os/os.h"
#include "render/gl/gl_texture.h"
#include "render/gl_texture_mgr.h"
#include "render/tex_rom.h"

TexAnimMgr* TexAnimMgr::mpMgr = nullptr;

namespace {

// Frame k's display time: the record's own image (0) or frame k of its header.
f32 FrameTime(const TexRom* t, u32 k) {
    return k == 0 ? t->frame0Time : t->frames[k - 1].time;
}

void DeleteHelperCB(HashFixed*, u32, void* value, void*) {
    delete static_cast<TexRomAnimHelper*>(value);
}

} // namespace

// ---- helper -------------------------------------------------------------------------------------

void TexRomAnimHelper::ExecuteAnimFrameStreams() {
    // Streamed frames when the animated texture itself is a streamed entry of the stream manager;
    // otherwise the data sets hold the frame textures already.
    StreamDataEntry* self = StreamMgr::FindEntry(mpTexRom->textureName, STREAM_TYPE_TEXTURE);
    const bool streamed = self && !(self->Flags() & SDE_DATABASE);
    mvFrameCount = 1;
    mapStreams[0] = nullptr;
    for (u32 k = 1; k < kTexAnimFrames; ++k) {
        mapStreams[k] = nullptr;
        const u32 name = mpTexRom->frames[k - 1].name;
        if (!name) break; // a name of 0 ends the animation: the frames behind it are not shown
        ++mvFrameCount;
        if (streamed) mapStreams[k] = TexRomStr::Create(name, 0, 0);
    }
}

void TexRomAnimHelper::Update(float dt) {
    if (!mvReady) {
        for (u32 k = 1; k < mvFrameCount; ++k) {
            const TexRomStr* s = mapStreams[k];
            if (!s) continue;
            if ((s->Flags() & (SDE_RESOLVED | SDE_READY)) != (SDE_RESOLVED | SDE_READY)) return;
        }
        mvReady = 1;
    }
    if (!mpTexture) mpTexture = GLTextureMgr::FindTexture(mpTexRom->textureName);
    mvTime += dt;
    const u8 before = mvFrame;
    if (mvTime > FrameTime(mpTexRom, mvFrame)) {
        mvTime = 0.0f;
        mvFrame = u8(mvFrame + 1 >= mvFrameCount ? 0 : mvFrame + 1);
    }
    if (mvFrame == before) return;
    auto* object = static_cast<TextureObject_t*>(mpTexture);
    if (mvFrame == 0) {
        if (object) object->animFrame = nullptr;
        return;
    }
    GLTexture* frame = GLTextureMgr::FindTexture(mpTexRom->frames[mvFrame - 1].name);
    if (!frame) {
        // Not loaded yet: the previous frame shows for another period.
        --mvFrame;
        return;
    }
    if (object) object->animFrame = static_cast<TextureObject_t*>(frame);
}

// ---- manager ------------------------------------------------------------------------------------

void TexAnimMgr::Create() {
    if (mpMgr) return;
    auto* m = new TexAnimMgr;
    m->mpRecords = HashFixed_New(kBuckets, kCapacity);
    m->mpHelpers = HashFixed_New(kBuckets, kCapacity);
    if (!m->mpRecords || !m->mpHelpers) {
        OSReport("TexAnimMgr: no memory for the animation tables\n");
        if (m->mpRecords) HashFixed_Delete(m->mpRecords);
        if (m->mpHelpers) HashFixed_Delete(m->mpHelpers);
        delete m;
        return;
    }
    mpMgr = m;
}

void TexAnimMgr::Destroy() {
    if (!mpMgr) return;
    // The helpers' frame entries went with the stream manager; only the helpers' memory is left.
    HashFixed_Call(mpMgr->mpHelpers, DeleteHelperCB, nullptr);
    HashFixed_Delete(mpMgr->mpHelpers);
    HashFixed_Delete(mpMgr->mpRecords);
    delete mpMgr;
    mpMgr = nullptr;
}

void TexAnimMgr::AddTexRom(TexRom* t) {
    Create();
    if (!mpMgr) return;
    const u32 name = t->textureName;
    HashFixed_Remove(mpMgr->mpRecords, name);
    if (!HashFixed_Insert(mpMgr->mpRecords, name, t)) {
        OSReport("TexAnimMgr: more than %u animated textures; %08x is not animated\n", kCapacity, name);
        return;
    }
    if (auto* h = static_cast<TexRomAnimHelper*>(HashFixed_Find(mpMgr->mpHelpers, name))) {
        // The graphics layer sets a shared texture up again from a remaining record when one of its
        // records goes: the helper follows, so it never reads a record that is gone.
        h->mpTexRom = t;
        return;
    }
    auto* h = new TexRomAnimHelper;
    h->mpTexRom = t;
    h->ExecuteAnimFrameStreams();
    if (!HashFixed_Insert(mpMgr->mpHelpers, name, h)) {
        for (TexRomStr* s : h->mapStreams)
            if (s) s->Delete(0);
        delete h;
    }
}

void TexAnimMgr::RemoveTexRom(unsigned int name) {
    if (!mpMgr || !HashFixed_Remove(mpMgr->mpRecords, name)) return;
    void* value = nullptr;
    if (!HashFixed_Remove1(mpMgr->mpHelpers, name, &value)) return;
    auto* h = static_cast<TexRomAnimHelper*>(value);
    for (TexRomStr* s : h->mapStreams)
        if (s) s->Delete(0);
    delete h;
}

void TexAnimMgr::UpdateCB(HashFixed*, unsigned int, void* value, void* user) {
    static_cast<TexRomAnimHelper*>(value)->Update(*static_cast<float*>(user));
}

void TexAnimMgr::Update(float dt, int enabled) {
    if (!mpMgr || !enabled) return;
    HashFixed_Call(mpMgr->mpHelpers, UpdateCB, &dt);
}

TexRomAnimHelper* TexAnimMgr::FindHelper(unsigned int name) {
    return mpMgr ? static_cast<TexRomAnimHelper*>(HashFixed_Find(mpMgr->mpHelpers, name)) : nullptr;
}
