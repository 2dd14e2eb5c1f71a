// Warm-up draws: the software renderer builds its code for each new combination of program and
// GL state at its first draw, on the calling thread. Drawn once ahead, while a loading screen
// shows, a world's combinations cost nothing when the world first shows. A warm-up draws only the
// combinations not met before, a number of them, and leaves the EFB as it found it. A number, not
// a time: a recorded run then waits the same frames for it on any machine.
// The combinations met are also listed in a file as met; the next run draws each of them once into
// a throw-away target as its graphics start, before the boot shows anything.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_program_cache.h"
#include "host/gx/gx_texture.h"
#include "host/os/os.h"

namespace {
using KeySet = std::unordered_set<u64, std::hash<u64>, std::equal_to<u64>, HostAlloc<u64>>;
KeySet* sMet;
bool sActive = false;
u32 sRoom = 0; // new combinations the warm-up may still draw
u32 sLeft = 0;
// the EFB as the warm-up found it
GLuint sSaveFbo, sSaveColor, sSaveDepth;
// the list of combinations met: its file, its words (kGXDrawWords a combination) and their keys
std::string* sListPath;
HostVector<u32>* sList;
KeySet* sListed;
bool sListRead = false;
bool sDrawListed = true; // the start draws the listed combinations (GXHost_SetListsDrawnAtStart)
size_t sListDrawn = 0;    // the list's words before this are drawn (or left to their first draws)

void WriteList() {
    std::string error;
    if (!GXProgramCache_Write(*sListPath, kGXDrawWords, std::vector<u32>(sList->begin(), sList->end()), &error,
                              "draw list")) {
        OSReport("GX: %s; it is not kept this run\n", error.c_str());
        sListPath->clear(); // said once
    }
}

void ReadList();

void List(const GXState& s, const GXVertexInfo& info, u32 modes, u64 key) {
    if (!sListPath || sListPath->empty()) return;
    if (!sListRead) ReadList(); // the entries of the runs before stay listed
    if (sListPath->empty() || sListed->count(key)) return;
    sListed->insert(key);
    u32 w[kGXDrawWords];
    GXShader_DrawWords(s, info, modes, w);
    sList->insert(sList->end(), w, w + kGXDrawWords);
    WriteList();
}

void ReadList() {
    sListRead = true;
    bool damaged = false, unusable = false;
    const std::vector<u32> words =
        GXProgramCache_ReadOrReport(*sListPath, kGXDrawWords, "draw list", &damaged, &unusable);
    if (unusable) sListPath->clear();
    for (size_t at = 0; at + kGXDrawWords <= words.size(); at += kGXDrawWords)
        if (sListed->insert(GXShader_WordsKey(&words[at])).second)
            sList->insert(sList->end(), words.begin() + (long)at, words.begin() + (long)(at + kGXDrawWords));
    if (damaged) WriteList();
}

// The state a listed combination is drawn under: the GL state of its words and, for each texture
// map it samples, a small blank texture of the format and sampling it names. False, and nothing
// set, when a word holds what no draw of this build gives (a damaged list, or another build's).
bool StateOf(const u32* w, GXState* t) {
    alignas(32) static const u8 kBlank[1024] = {};
    const u32 modes = w[kGXDrawWords - 11], depth = w[kGXDrawWords - 10], blend = w[kGXDrawWords - 9];
    if (modes == 0 || modes >> 7 || depth >> 13 || (depth & 15) > GX_CULL_ALL ||
        ((depth >> 5) & 15) > GX_ALWAYS || blend >> 16 || (blend & 15) > GX_BM_SUBTRACT ||
        ((blend >> 4) & 15) > GX_BL_INVDSTALPHA || ((blend >> 8) & 15) > GX_BL_INVDSTALPHA)
        return false;
    for (u32 m = 0; m < 8; ++m) {
        const u32 v = w[kGXDrawWords - 8 + m];
        GXTexTile tile;
        if (v && ((v & 0x7FF00000u) || !(v >> 31) || !GXTexture_TileOf(v & 0xFF, &tile) || ((v >> 9) & 3) > GX_MIRROR ||
                  ((v >> 11) & 3) > GX_MIRROR || ((v >> 13) & 7) > GX_LIN_MIP_LIN))
            return false;
    }
    t->cullMode = (GXCullMode)(depth & 15);
    t->zEnable = (depth >> 4) & 1;
    t->zFunc = (GXCompare)((depth >> 5) & 15);
    t->zUpdate = (depth >> 9) & 1;
    t->colorUpdate = (depth >> 10) & 1;
    t->alphaUpdate = (depth >> 11) & 1;
    t->clipMode = (depth >> 12) & 1 ? GX_CLIP_DISABLE : GX_CLIP_ENABLE;
    t->blendType = (GXBlendMode)(blend & 15);
    t->blendSrc = (GXBlendFactor)((blend >> 4) & 15);
    t->blendDst = (GXBlendFactor)((blend >> 8) & 15);
    t->logicOp = (GXLogicOp)((blend >> 12) & 15);
    for (u32 m = 0; m < 8; ++m) {
        const u32 v = w[kGXDrawWords - 8 + m];
        GXTexMapSlot& slot = t->texMaps[m];
        // a palette's texture samples white
        slot.loaded = (v >> 31) && !((v >> 8) & 1);
        if (!slot.loaded) continue;
        GXTexObj& o = slot.obj;
        std::memset(&o, 0, sizeof o);
        o.image = kBlank;
        // the texture's size only as the renderer tells sizes apart: a power of two or not
        o.width = (v >> 18) & 1 ? 12 : 8;
        o.height = (v >> 19) & 1 ? 12 : 8;
        o.format = (u8)(v & 0xFF);
        o.wrapS = (u8)((v >> 9) & 3);
        o.wrapT = (u8)((v >> 11) & 3);
        o.minFilter = (u8)((v >> 13) & 7);
        o.magFilter = (u8)((v >> 16) & 1);
        o.mipmap = (u8)((v >> 17) & 1);
        o.maxLod = o.mipmap ? 3.0f : 0.0f;
    }
    t->dirty = kGXDirtyCull | kGXDirtyDepth | kGXDirtyBlend | kGXDirtyMask | kGXDirtyClip;
    return true;
}

GLuint Target(GLenum internal, GLenum format, GLenum type) {
    GLuint t;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    const u32 k = GXHost_Scale();
    glTexImage2D(GL_TEXTURE_2D, 0, internal, kGXEfbWidth * k, kGXEfbHeight * k, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

// Colour and depth, whole, from one frame buffer into the other (one blit each: a blit may hand a
// scene over for each).
void Blit(GLuint from, GLuint to) {
    GXSettled settled;
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    const GLint w = (GLint)(kGXEfbWidth * GXHost_Scale()), h = (GLint)(kGXEfbHeight * GXHost_Scale());
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    GXFence_Settle();
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    GXState_Get().dirty |= kGXDirtyScissor | kGXDirtyMask | kGXDirtyDepth;
    GXGL_BindEfb();
}
// Draws a listed combination into the warm-up's target (made, and free) under the state its words give.
void DrawEntry(const u32* w, GXProgram* p, GXState* t) {
    GXGL_ApplyState(t);
    glBindFramebuffer(GL_FRAMEBUFFER, sSaveFbo);
    GXShader_Use(p, *t);
    for (u32 mode = 0; mode < 7; ++mode) {
        if (!(w[kGXDrawWords - 11] & (1u << mode))) continue;
        const u32 n = mode == GL_POINTS ? 1 : mode < GL_TRIANGLES ? 2 : 3;
        long first;
        GXHostVertex* v = GXGL_MapVertices(n, &first);
        if (!v) break;
        std::memset(v, 0, n * sizeof *v);
        GXGL_UnmapVertices();
        GXGL_DrawVerticesAt(mode, first, n);
    }
}

// The game's state as the draws of listed combinations found it.
void AfterEntries() {
    GXTexture_ForgetBindings();
    GXShader_Forget();
    glUseProgram(0);
    GXState_Get().dirty = kGXDirtyAll;
    GXGL_BindEfb();
}

// Draws up to `room` listed combinations that the start did not draw and no draw has met, in the
// order listed, after a warm-up (its frame shows a loading screen): each is then the renderer's
// before a later world shows it, built here if the process beside the game has not yet left its code
// in the shader cache. Counted nowhere: the game waits the same frames whatever the list holds.
void DrawListedAfterWarmUp(u32 room) {
    if (!sList || sListDrawn >= sList->size() || room == 0 || !GXGL_Drawing()) return;
    GXState t = GXState_Get();
    bool any = false;
    for (; room > 0 && sListDrawn + kGXDrawWords <= sList->size(); sListDrawn += kGXDrawWords) {
        const u32* w = sList->data() + sListDrawn;
        if (sMet && sMet->count(GXShader_WordsKey(w))) continue;
        GXProgram* p = StateOf(w, &t) ? GXShader_ForWords(w) : nullptr;
        if (!p) continue; // dropped at the start
        DrawEntry(w, p, &t);
        any = true;
        --room;
    }
    if (any) AfterEntries();
}
} // namespace

void GXWarmUp_ContextCreated() {
    // the renderer's code went with the old context
    if (sMet) sMet->clear();
    sSaveFbo = sSaveColor = sSaveDepth = 0;
    sActive = false;
}

bool GXWarmUp_Take(const GXState& s, const GXVertexInfo& info, u32 modes) {
    const u64 key = GXShader_DrawKey(s, info, modes);
    if (!GXGL_Drawing()) {
        // nothing reaches the renderer, but the game met it: a run that draws will
        List(s, info, modes, key);
        return true;
    }
    if (!sMet) sMet = new (std::malloc(sizeof(KeySet))) KeySet();
    if (!sActive) {
        if (sMet->insert(key).second) List(s, info, modes, key);
        return true;
    }
    if (sMet->count(key)) return false;
    if (sRoom == 0) {
        ++sLeft;
        return false;
    }
    --sRoom;
    sMet->insert(key);
    List(s, info, modes, key);
    return true;
}

void GXHost_SetDrawList(const char* path) {
    if (!sListPath) {
        sListPath = new (std::malloc(sizeof(std::string))) std::string();
        sList = new (std::malloc(sizeof(HostVector<u32>))) HostVector<u32>();
        sListed = new (std::malloc(sizeof(KeySet))) KeySet();
    }
    *sListPath = path ? path : "";
    sList->clear();
    sListed->clear();
    sListRead = false;
    sListDrawn = 0;
}

void GXHost_SetListsDrawnAtStart(bool on) {
    sDrawListed = on;
    GXShader_BuildListedAtStart(on);
}

u32 GXWarmUp_DrawList() {
    if (!sListPath || sListPath->empty() || !GXGL_Drawing()) return 0;
    if (!sListRead) ReadList();
    if (sList->empty()) return 0;
    if (sDrawListed) GXWarmUp_MakeTargets();
    GXState t = GXState_Get();
    u32 refused = 0, drawn = 0;
    for (size_t at = 0; at + kGXDrawWords <= sList->size();) {
        const u32* w = sList->data() + at;
        // not noted as met: a world's warm-up still draws it with the world's own textures
        GXProgram* p = nullptr;
        if (!StateOf(w, &t) || !(sDrawListed ? (p = GXShader_ForWords(w)) != nullptr : GXShader_WordsAreSound(w))) {
            OSReport("GX: draw list '%s': entry %zu is not a combination of this build; dropped\n",
                     sListPath->c_str(), at / kGXDrawWords + refused);
            sListed->erase(GXShader_WordsKey(w));
            sList->erase(sList->begin() + (long)at, sList->begin() + (long)(at + kGXDrawWords));
            ++refused;
            continue;
        }
        at += kGXDrawWords;
        if (!p) continue;
        ++drawn;
        DrawEntry(w, p, &t);
    }
    if (sDrawListed) {
        sListDrawn = sList->size();
        AfterEntries();
    }
    if (refused) WriteList();
    return drawn;
}

void GXWarmUp_MakeTargets() {
    if (sSaveFbo) return;
    sSaveColor = Target(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    sSaveDepth = Target(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    glGenFramebuffers(1, &sSaveFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, sSaveFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sSaveColor, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, sSaveDepth, 0);
    GXGL_BindEfb();
}

void GXWarmUp_ScaleChanged() {
    if (!sSaveFbo) return;
    glDeleteFramebuffers(1, &sSaveFbo);
    const GLuint textures[2] = {sSaveColor, sSaveDepth};
    glDeleteTextures(2, textures);
    sSaveFbo = sSaveColor = sSaveDepth = 0;
    GXTexture_ForgetBindings();
    GXWarmUp_MakeTargets(); // they were made ahead: made again ahead
}

bool GXWarmUp_Active() {
    return sActive;
}

void GXHost_BeginWarmUp(u32 draws) {
    if (sActive || !GXGL_Ready()) return;
    GXWarmUp_MakeTargets();
    Blit(GXGL_EfbFramebuffer(), sSaveFbo);
    sActive = true;
    sLeft = 0;
    sRoom = draws;
}

u32 GXHost_EndWarmUp() {
    if (!sActive) return 0;
    sActive = false;
    Blit(sSaveFbo, GXGL_EfbFramebuffer());
    DrawListedAfterWarmUp(sRoom);
    return sLeft;
}
