// Copies into textures kept on the graphics side. GXCopyTex draws into a target's GL texture, which
// the texture cache hands out for the destination address, so a copy read as a texture never leaves
// the renderer. The destination memory is written only for a reader: the processor invalidating a
// range of it (DCInvalidateRange, before it reads what the graphics processor wrote) or a texture of
// another layout over it; then the target's texels are read back and encoded as the copy format lays
// them out, and only the bytes of the range read are written. Bytes the processor writes back over a
// copy (DCStoreRange and kin) replace it: the target goes and the memory is decoded again. A new copy
// over a target drops it without writing its picture into memory.
#include <algorithm>
#include <cstring>
#include <map>

#include "host/gx/gx_enum.h"
#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_texture.h"
#include "host/os/os.h"
#include "host/os/os_hooks.h"

namespace {
using Targets = std::map<uintptr_t, GXCopyTarget, std::less<uintptr_t>,
                         HostAlloc<std::pair<const uintptr_t, GXCopyTarget>>>;
Targets* sTargets;
u32 sReadBacks = 0;
HostVector<u8> sRgba, sBytes;

// Formats whose bytes decode alike (copy-only formats read as the texture format of their layout).
u32 DecodeClass(u32 f) {
    switch (f) {
    case GX_TF_I4:
    case GX_CTF_R4:
    case GX_CTF_Z4:
        return GX_TF_I4;
    case GX_TF_IA4:
    case GX_CTF_RA4:
        return GX_TF_IA4;
    case GX_TF_I8:
    case GX_CTF_A8:
    case GX_CTF_R8:
    case GX_CTF_G8:
    case GX_CTF_B8:
    case GX_TF_Z8:
    case GX_CTF_Z8M:
    case GX_CTF_Z8L:
        return GX_TF_I8;
    case GX_TF_IA8:
    case GX_CTF_RA8:
    case GX_CTF_RG8:
    case GX_CTF_GB8:
    case GX_TF_Z16:
    case GX_CTF_Z16L:
        return GX_TF_IA8;
    case GX_TF_RGBA8:
    case GX_TF_Z24X8:
    case GX_CTF_YUVA8:
        return GX_TF_RGBA8;
    default:
        return f;
    }
}

uintptr_t End(const GXCopyTarget& t) {
    return (uintptr_t)t.addr + t.bytes;
}

void DeleteObjects(GXCopyTarget& t) {
    if (GXGL_Ready()) {
        glDeleteTextures(1, &t.tex);
        glDeleteTextures(1, &t.raw);
        glDeleteFramebuffers(1, &t.fbo);
        // a unit may still name a deleted texture, whose name GL hands out again
        GXTexture_ForgetBindings();
    }
    t.tex = t.raw = t.fbo = 0;
}

Targets::iterator Drop(Targets::iterator it) {
    GXCopyTarget& t = it->second;
    GXTexture_UnwatchRange(t.addr);
    DeleteObjects(t);
    // textures over it read the memory again
    GXTexture_InvalidateRange(t.addr, t.bytes);
    return sTargets->erase(it);
}

// Writes the copy's bytes in [lo, hi) into memory.
void ReadBack(GXCopyTarget& t, uintptr_t lo, uintptr_t hi) {
    if (t.inMemory || lo >= hi) return;
    GXSettled settled; // a read-back hands over what was drawn
    const u32 k = t.scale;
    sRgba.resize((size_t)t.w * t.h * 4 * k * k);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
    glReadBuffer(GXCopy_TexHoldsRaw(t.format) || t.rawInTex ? GL_COLOR_ATTACHMENT0 : GL_COLOR_ATTACHMENT1);
    {
        GXRendererWait wait;
        glReadPixels(0, 0, (GLsizei)(t.w * k), (GLsizei)(t.h * k), GL_RGBA, GL_UNSIGNED_BYTE, sRgba.data());
    }
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    GXGL_BindEfb();
    // a texel of the copy is the top-left sample of its block (the bytes of a depth are not averaged)
    if (k > 1)
        for (u32 y = 0; y < t.h; ++y)
            for (u32 x = 0; x < t.w; ++x)
                std::memcpy(&sRgba[((size_t)y * t.w + x) * 4], &sRgba[((size_t)y * k * t.w * k + x * k) * 4], 4);
    sBytes.resize(t.bytes);
    GXCopy_Encode(sRgba.data(), t.w, t.h, t.format, t.dw, t.dh, sBytes.data());
    const uintptr_t base = (uintptr_t)t.addr;
    std::memcpy(reinterpret_cast<u8*>(lo), sBytes.data() + (lo - base), hi - lo);
    t.inMemory = lo == base && hi == End(t);
    ++sReadBacks;
}

// Overlapping targets, in address order, as iterators.
template <class F> void ForOverlapping(uintptr_t a, uintptr_t b, F&& f) {
    if (!sTargets) return;
    auto it = sTargets->lower_bound(a);
    if (it != sTargets->begin() && End(std::prev(it)->second) > a) --it;
    while (it != sTargets->end() && it->first < b)
        it = f(it);
}

// The processor reads [addr, addr + size): the copies there go into memory.
void OnInvalidate(const void* addr, u32 size) {
    if (!OSHost_IsMainThread() || !sTargets || sTargets->empty() || !GXGL_Ready()) return;
    GXTexture_ApplyWritten();
    const uintptr_t a = (uintptr_t)addr, b = a + size;
    ForOverlapping(a, b, [&](Targets::iterator it) {
        GXCopyTarget& t = it->second;
        ReadBack(t, std::max(a, (uintptr_t)t.addr), std::min(b, End(t)));
        return std::next(it);
    });
}

void MakeObjects(GXCopyTarget& t) {
    t.scale = GXHost_Scale();
    glGenTextures(1, &t.tex);
    glGenTextures(1, &t.raw);
    for (GLuint tex : {t.tex, t.raw}) {
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)(t.dw * t.scale), (GLsizei)(t.dh * t.scale),
                     0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, t.raw, 0);
    const GLenum bufs[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, bufs);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        OSPanic("gx_copy_targets.cpp", __LINE__, "GX: a copy target cannot be created");
    GXGL_BindEfb();
    GXTexture_ForgetBindings();
}
} // namespace

GXCopyTarget* GXCopyTargets_Make(void* dest, u32 bytes, u32 format, u32 dw, u32 dh) {
    if (!sTargets) sTargets = new (std::malloc(sizeof(Targets))) Targets();
    OSHost_SetInvalidateHook(OnInvalidate);
    const uintptr_t a = (uintptr_t)dest, b = a + bytes;
    GXCopyTarget kept{};
    ForOverlapping(a, b, [&](Targets::iterator it) {
        GXCopyTarget& t = it->second;
        if (t.addr == dest && t.dw == dw && t.dh == dh) {
            kept = t; // the same place and size: its objects are drawn into again
            GXTexture_UnwatchRange(t.addr);
            return sTargets->erase(it);
        }
        return Drop(it);
    });
    GXCopyTarget& t = (*sTargets)[a];
    t = kept;
    t.addr = static_cast<const u8*>(dest);
    t.bytes = bytes;
    t.format = format;
    t.dw = dw;
    t.dh = dh;
    t.inMemory = false;
    // made at another scale: made again at the picture's
    if (t.fbo && t.scale != GXHost_Scale()) DeleteObjects(t);
    if (!t.fbo) MakeObjects(t);
    GXTexture_WatchRange(dest, bytes);
    return &t;
}

bool GXCopyTargets_Any() {
    return sTargets && !sTargets->empty();
}

GLuint GXCopyTargets_Texture(const void* image, u32 w, u32 h, u32 format, u32 levels, size_t bytes) {
    auto it = sTargets->find((uintptr_t)image);
    if (it != sTargets->end()) {
        const GXCopyTarget& t = it->second;
        if (t.dw == w && t.dh == h && levels == 1 && DecodeClass(t.format) == DecodeClass(format)) return t.tex;
    }
    const uintptr_t a = (uintptr_t)image, b = a + bytes;
    ForOverlapping(a, b, [&](Targets::iterator i) {
        GXCopyTarget& t = i->second;
        ReadBack(t, std::max(a, (uintptr_t)t.addr), std::min(b, End(t)));
        return std::next(i);
    });
    return 0;
}

bool GXCopyTargets_Over(const void* image, size_t bytes) {
    bool any = false;
    const uintptr_t a = (uintptr_t)image;
    ForOverlapping(a, a + bytes, [&](Targets::iterator it) {
        any = true;
        return std::next(it);
    });
    return any;
}

void GXCopyTargets_Written(uintptr_t a, uintptr_t b) {
    ForOverlapping(a, b, [&](Targets::iterator it) { return Drop(it); });
}

void GXCopyTargets_Forget() {
    if (!sTargets) return;
    for (auto it = sTargets->begin(); it != sTargets->end();)
        it = Drop(it);
}

u32 GXCopyTargets_ReadBacks() {
    return sReadBacks;
}
