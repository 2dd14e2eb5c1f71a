/*
 * Keeps one texture object per name in a hash table and deletes it when its last tracked record
 * goes. AddTexture finds or makes the object and adds the record to its tracker; DeleteTexture
 * takes the record out and, once the tracker is empty, unlinks the object from the table, the
 * current slot and animated textures before freeing it. The manager comes into being on the first
 * AddTexture, and lookups without one answer null.
 */
#include "render/gl_texture_mgr.h"

#include <cstring>

#include "core/hash_tab.h"
#include "core/heap.h"
#include "host/os/os.h"
#include "render/gl/gl_texture.h"
#include "render/tex_anim_mgr.h"
#include "render/tex_rom.h"

GLTextureMgr* GLTextureMgr::mpInstance = nullptr;

// The tracker has no destructor of its own, so its array is freed here. The records it points to
// are not owned.
GLTexture::~GLTexture() {
    if (mTracker.records) Mem_Free(mTracker.records);
}

// The new array is filled before the old one is freed, so a failed allocation leaves the list as
// it was, without the record. Duplicates are kept: a record added twice needs two removals.
void TexRom_Tracker::IncRefCount(const TexRom* t) {
    if (!t) return;
    auto* grown = static_cast<const TexRom**>(_Mem_AllocAlign((count + 1) * sizeof(void*), ALIGN_8));
    if (!grown) return;
    if (count) std::memcpy(grown, records, count * sizeof(void*));
    grown[count] = t;
    if (records) Mem_Free(records);
    records = grown;
    ++count;
}

u32 TexRom_Tracker::DecRefCount(const TexRom* t) {
    if (!t || !count) return 0;
    // count marks "not found", as no index can equal it. With duplicates the last match is the one
    // removed.
    u32 at = count;
    for (u32 i = 0; i < count; ++i)
        if (records[i] == t) at = i;
    if (at == count) return 0;
    u32 before = count;
    if (count == 1) {
        Mem_Free(records);
        records = nullptr;
        count = 0;
        return before;
    }
    // With no room for the shorter array the record still goes: the entries close up in place.
    auto* shrunk = static_cast<const TexRom**>(_Mem_AllocAlign((count - 1) * sizeof(void*), ALIGN_8));
    const TexRom** into = shrunk ? shrunk : records;
    // With three records and at = 1, entries 0 and 2 land in 0 and 1. j never passes i, so closing
    // up in place overwrites nothing still to be read.
    for (u32 i = 0, j = 0; i < count; ++i)
        if (i != at) into[j++] = records[i];
    if (shrunk) {
        Mem_Free(records);
        records = shrunk;
    }
    --count;
    TexRom* first = const_cast<TexRom*>(records[0]);
    GL_SetupTexRom(first, first->textureName);
    // A remaining record that is not animated ends the animation: its helper read the record that went.
    if (!TexRom_isAnimated(first)) {
        TexAnimMgr::RemoveTexRom(first->textureName);
        if (auto* shown = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(first->textureName)))
            shown->animFrame = nullptr;
    }
    return before;
}

void GLTextureMgr::Create() {
    if (mpInstance) return;
    mpInstance = new GLTextureMgr;
    mpInstance->mTable = HashTab_New(131);
}

// The objects are deleted before the table, which is the way to reach them.
void GLTextureMgr::Destroy() {
    if (!mpInstance) return;
    HashTab_Call(
        mpInstance->mTable, [](HashTab*, u32, void* v, void*) { delete static_cast<GLTexture*>(v); },
        nullptr);
    HashTab_Delete(mpInstance->mTable);
    delete mpInstance;
    mpInstance = nullptr;
}

u32 GLTextureMgr::svGeneration = 0;

// A null record still creates the object and makes it current, but tracks nothing.
GLTexture* GLTextureMgr::AddTexture(unsigned int name, TexRom* record) {
    if (!mpInstance) Create();
    auto* tex = static_cast<GLTexture*>(HashTab_Find(mpInstance->mTable, name));
    if (!tex) {
        tex = new TextureObject_t(name);
        HashTab_Insert(mpInstance->mTable, name, tex);
        ++svGeneration;
    }
    mpInstance->mCurrent = tex;
    if (record) tex->mTracker.IncRefCount(record);
    return tex;
}

int GLTextureMgr::DeleteTexture(unsigned int name, TexRom* record) {
    auto* tex = mpInstance ? static_cast<GLTexture*>(HashTab_Find(mpInstance->mTable, name)) : nullptr;
    if (!tex) {
        OSReport("GLTextureMgr::DeleteTexture: no texture 0x%08X\n", name);
        return 0;
    }
    tex->mTracker.DecRefCount(record);
    // An untracked record changes nothing above, so the answer is still 1 while others remain. An
    // object that tracks no records is deleted whatever record is passed.
    if (tex->mTracker.count) return 1;
    HashTab_Remove(mpInstance->mTable, name);
    if (mpInstance->mCurrent == tex) mpInstance->mCurrent = nullptr;
    // An animated texture showing it as its frame shows its own image again (the frame's records can
    // go before the animated texture's: another data set's, say).
    HashTab_Call(
        mpInstance->mTable,
        [](HashTab*, u32, void* v, void* gone) {
            auto* t = static_cast<TextureObject_t*>(v);
            if (t->animFrame == gone) t->animFrame = nullptr;
        },
        tex);
    delete tex;
    ++svGeneration;
    return 0;
}

GLTexture* GLTextureMgr::FindTexture(unsigned int name) {
    return mpInstance ? static_cast<GLTexture*>(HashTab_Find(mpInstance->mTable, name)) : nullptr;
}

void GLTextureMgr::SetCurrentTexture(GLTexture* t) {
    if (mpInstance) mpInstance->mCurrent = t;
}

GLTexture* GLTextureMgr::GetCurrentTexture() {
    return mpInstance ? mpInstance->mCurrent : nullptr;
}
