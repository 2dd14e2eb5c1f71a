// Palette slots and the cache of decoded textures. A texture map's image is decoded from its
// tiled layout into RGBA8 and uploaded once; the GL texture is kept, keyed by image address,
// format, size, level count and palette, until GXInvalidateTexAll. After an invalidation an entry
// is only decoded again when its bytes (or palette) changed: the cache keeps a hash of them.
// Unlike the hardware's small cache, this one keeps a texture for as long as it is used, so an
// image the processor writes back (DCStoreRange and kin, as a texture's set-up does) is checked
// again at its next use: a texture loaded where another one lay shows its own texels.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/gx/gx_internal.h"
#include "host/gx/gx_texture.h"
#include "host/os/os.h"

namespace {
struct TlutSlot {
    u8 entries[2 * 16384];
    u32 count;
    u32 format;
    u64 hash;
};
TlutSlot* sTluts; // 20 slots, made on first load

struct Key {
    const void* image;
    u32 w, h, format, levels;
    u64 tlut; // palette hash (colour-index formats)
    bool operator==(const Key& o) const {
        return image == o.image && w == o.w && h == o.h && format == o.format && levels == o.levels &&
               tlut == o.tlut;
    }
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        u64 h = (u64)(uintptr_t)k.image * 0x9E3779B97F4A7C15ull;
        h ^= ((u64)k.w << 32 | k.h) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h ^= ((u64)k.format << 8 | k.levels) + (h << 6) + (h >> 2);
        h ^= k.tlut + (h << 6) + (h >> 2);
        return (size_t)h;
    }
};

struct Entry {
    uintptr_t image = 0;
    GLuint tex = 0;
    size_t bytes = 0;
    u64 hash = 0;
    bool stale = false;
    u32 lastEpoch = 0;
    u64 lastUse = 0;
    size_t decodedBytes = 0;
};

using Cache =
    std::unordered_map<Key, Entry, KeyHash, std::equal_to<Key>, HostAlloc<std::pair<const Key, Entry>>>;
Cache* sCache;
u32 sEpoch = 1;
u64 sUseClock = 0;
size_t sDecodedBytes = 0;
// Decoded textures kept at most (GL memory); beyond, the least recently used go.
constexpr size_t kMaxDecodedBytes = 256u << 20;
HostVector<u8> sRgba;
GXTexCacheStats sStats;
u32 sBadReports = 0;

// Cached images by start address (end and entry count), and the written-back ranges that fell on one,
// to be applied at the next texture lookup. The store hook may run on any thread.
struct ImageSpan {
    uintptr_t end;
    u32 entries;
};
std::mutex sWrittenLock;
std::map<uintptr_t, ImageSpan, std::less<uintptr_t>, HostAlloc<std::pair<const uintptr_t, ImageSpan>>>
    sImages;
HostVector<std::pair<uintptr_t, uintptr_t>> sWritten;
std::atomic<bool> sAnyWritten{false};

void OnStore(const void* addr, u32 size) {
    const uintptr_t a = (uintptr_t)addr, b = a + size;
    std::lock_guard<std::mutex> g(sWrittenLock);
    auto next = sImages.upper_bound(a);
    bool hit = next != sImages.end() && next->first < b;
    if (!hit && next != sImages.begin()) hit = std::prev(next)->second.end > a;
    if (!hit) return;
    sWritten.emplace_back(a, b);
    sAnyWritten.store(true, std::memory_order_release);
}

void AddImage(uintptr_t start, size_t bytes) {
    std::lock_guard<std::mutex> g(sWrittenLock);
    if (sImages.empty()) OSHost_SetStoreHook(OnStore);
    auto [it, fresh] = sImages.try_emplace(start, ImageSpan{start + bytes, 0});
    if (!fresh && it->second.end < start + bytes) it->second.end = start + bytes;
    ++it->second.entries;
}

void RemoveImage(uintptr_t start) {
    std::lock_guard<std::mutex> g(sWrittenLock);
    auto it = sImages.find(start);
    if (it != sImages.end() && --it->second.entries == 0) sImages.erase(it);
}

// Entries whose bytes were written back since the last lookup are checked again at their next use;
// copies kept on the graphics side over such bytes give way to them.
void ApplyWritten() {
    if (!sAnyWritten.load(std::memory_order_acquire)) return;
    HostVector<std::pair<uintptr_t, uintptr_t>> written;
    {
        std::lock_guard<std::mutex> g(sWrittenLock);
        sAnyWritten.store(false, std::memory_order_relaxed);
        written.swap(sWritten);
    }
    if (sCache)
        for (auto& [key, e] : *sCache)
            for (const auto& [a, b] : written)
                if (e.image < b && e.image + e.bytes > a) {
                    e.stale = true;
                    break;
                }
    for (const auto& [a, b] : written)
        GXCopyTargets_Written(a, b);
}
bool sUploaded = false; // a decode changed the active unit's binding

// Unit state: the texture and sampler parameters last given to GL per texture map.
struct UnitState {
    GLuint tex = 0;
    GLuint sampler = 0;
    bool samplerBound = false;
    u32 params = 0xffffffffu;
    f32 minLod = -1, maxLod = -1, bias = -100;
};
UnitState sUnits[kGXMaxTexMaps];
GLuint sWhite = 0;

// Four lanes of eight bytes side by side, so that their multiplies overlap; a change to any one
// word always changes its lane, and the lanes are folded so that any one lane's change shows.
u64 HashBytes(const u8* p, size_t n) {
    constexpr u64 kPrime = 0x100000001B3ull, kFold = 0x9E3779B97F4A7C15ull;
    u64 lane[4] = {0xcbf29ce484222325ull ^ n, 0x84222325cbf29ce4ull, 0xC2B2AE3D27D4EB4Full,
                   0x165667B19E3779F9ull};
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int l = 0; l < 4; ++l) {
            u64 v;
            std::memcpy(&v, p + i + 8 * l, 8);
            lane[l] = (lane[l] ^ v) * kPrime;
            lane[l] ^= lane[l] >> 29;
        }
    u64 h = lane[0];
    for (int l = 1; l < 4; ++l) {
        h = (h ^ lane[l]) * kFold;
        h ^= h >> 31;
    }
    for (; i + 8 <= n; i += 8) {
        u64 v;
        std::memcpy(&v, p + i, 8);
        h = (h ^ v) * kPrime;
        h ^= h >> 29;
    }
    for (; i < n; ++i)
        h = (h ^ p[i]) * kPrime;
    return h;
}

bool IsIndexed(u32 format) {
    return format == GX_TF_C4 || format == GX_TF_C8 || format == GX_TF_C14X2;
}

size_t ImageBytes(u32 format, u32 w, u32 h, u32 levels) {
    size_t n = 0;
    for (u32 l = 0; l < levels; ++l) {
        n += GXTexture_LevelSize(format, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return n;
}

// GL textures of dropped entries, kept to be refilled by a texture of the same size and level count:
// new storage costs the renderer far more than new texels (it is made and cleared).
struct Spare {
    GLuint tex;
    u32 w, h, levels;
    size_t bytes;
    bool drawn; // a dropped texture's: scenes still to be drawn may read it
};
HostVector<Spare> sSpares;
size_t sSpareBytes = 0;
constexpr size_t kMaxSpareBytes = 16u << 20;

GLuint TakeSpare(u32 w, u32 h, u32 levels, bool* drawn) {
    for (size_t i = 0; i < sSpares.size(); ++i)
        if (sSpares[i].w == w && sSpares[i].h == h && sSpares[i].levels == levels) {
            const GLuint tex = sSpares[i].tex;
            *drawn = sSpares[i].drawn;
            sSpareBytes -= sSpares[i].bytes;
            sSpares.erase(sSpares.begin() + (std::ptrdiff_t)i);
            return tex;
        }
    return 0;
}

void KeepSpare(GLuint tex, u32 w, u32 h, u32 levels, size_t bytes, bool drawn) {
    if (bytes > kMaxSpareBytes) {
        glDeleteTextures(1, &tex);
        return;
    }
    // the longest kept go first
    while (sSpareBytes + bytes > kMaxSpareBytes && !sSpares.empty()) {
        glDeleteTextures(1, &sSpares.front().tex);
        sSpareBytes -= sSpares.front().bytes;
        sSpares.erase(sSpares.begin());
    }
    sSpares.push_back(Spare{tex, w, h, levels, bytes, drawn});
    sSpareBytes += bytes;
}

void Upload(const Key& k, Entry* e) {
    // a texture already made for this size and level count is refilled, not made again
    bool drawn = true;
    if (!e->tex) e->tex = TakeSpare(k.w, k.h, k.levels, &drawn);
    const bool refill = e->tex != 0;
    if (!refill) GXTexShapes_Met(k.w, k.h, k.levels);
    // new texels for a texture that drawn scenes may still read: the renderer settles first (the
    // upload would hand what was drawn over itself)
    if (refill && drawn) GXFence_Settle();
    if (!e->tex) glGenTextures(1, &e->tex);
    glBindTexture(GL_TEXTURE_2D, e->tex);
    const u8* src = static_cast<const u8*>(k.image);
    const TlutSlot* t = nullptr;
    u32 slot = (u32)(k.tlut >> 56);
    if (IsIndexed(k.format) && sTluts && slot < 20) t = &sTluts[slot];
    u32 w = k.w, h = k.h;
    for (u32 l = 0; l < k.levels; ++l) {
        // grown only: a larger buffer is cleared as it is made
        if (sRgba.size() < (size_t)w * h * 4) sRgba.resize((size_t)w * h * 4);
        GXTexture_Decode(src, w, h, k.format, t ? t->entries : nullptr, t ? t->count : 0, t ? t->format : 0,
                         sRgba.data());
        if (refill)
            glTexSubImage2D(GL_TEXTURE_2D, (GLint)l, 0, 0, (GLsizei)w, (GLsizei)h, GL_RGBA, GL_UNSIGNED_BYTE,
                            sRgba.data());
        else
            glTexImage2D(GL_TEXTURE_2D, (GLint)l, GL_RGBA8, (GLsizei)w, (GLsizei)h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         sRgba.data());
        src += GXTexture_LevelSize(k.format, w, h);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)k.levels - 1);
    ++sStats.decodes;
    if (refill) ++sStats.refills;
    sUploaded = true;
}

void Drop(const Key& k, Entry& e) {
    RemoveImage(e.image);
    if (e.tex && GXGL_Ready()) KeepSpare(e.tex, k.w, k.h, k.levels, e.decodedBytes, true);
    for (UnitState& u : sUnits)
        if (u.tex == e.tex) u.tex = 0;
    sDecodedBytes -= e.decodedBytes;
}

void EvictOldest() {
    auto oldest = sCache->begin();
    for (auto it = sCache->begin(); it != sCache->end(); ++it)
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    Drop(oldest->first, oldest->second);
    sCache->erase(oldest);
}

GLuint White() {
    if (!sWhite) {
        const u8 px[4] = {255, 255, 255, 255};
        glGenTextures(1, &sWhite);
        glBindTexture(GL_TEXTURE_2D, sWhite);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    return sWhite;
}

GLenum MinFilter(u32 f) {
    static const GLenum kMin[6] = {GL_NEAREST,
                                   GL_LINEAR,
                                   GL_NEAREST_MIPMAP_NEAREST,
                                   GL_LINEAR_MIPMAP_NEAREST,
                                   GL_NEAREST_MIPMAP_LINEAR,
                                   GL_LINEAR_MIPMAP_LINEAR};
    return kMin[f < 6 ? f : 1];
}

GLenum Wrap(u32 w) {
    return w == GX_REPEAT ? GL_REPEAT : w == GX_MIRROR ? GL_MIRRORED_REPEAT : GL_CLAMP_TO_EDGE;
}
} // namespace

void GXTexture_LoadTlut(u32 name, const u8* lut, u32 numEntries, u32 format) {
    if (name >= 20) return;
    if (!sTluts) sTluts = static_cast<TlutSlot*>(std::calloc(20, sizeof(TlutSlot)));
    if (!sTluts) return;
    TlutSlot& t = sTluts[name];
    u32 n = numEntries < 16384 ? numEntries : 16384;
    if (!lut) n = 0;
    if (n) std::memcpy(t.entries, lut, (size_t)n * 2);
    t.count = n;
    t.format = format;
    // the slot number rides in the top byte, so that equal palettes in two slots stay apart
    t.hash = (HashBytes(t.entries, (size_t)n * 2) ^ format) & 0x00FFFFFFFFFFFFFFull;
    t.hash |= (u64)name << 56;
}

u32 GXTexture_Levels(const GXTexObj& o) {
    if (!o.mipmap) return 1;
    u32 chain = 1, w = o.width, h = o.height;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        ++chain;
    }
    u32 wanted = (u32)o.maxLod + ((o.maxLod - (u32)o.maxLod) > 0 ? 2 : 1);
    return wanted < chain ? wanted : chain;
}

GLuint GXTexture_Texture(const GXTexObj& o) {
    if (!o.image || o.width == 0 || o.height == 0 || o.width > 1024 || o.height > 1024) return 0;
    GXTexTile tile;
    if (!GXTexture_TileOf(o.format, &tile)) return 0;
    Key k{o.image, o.width, o.height, o.format, GXTexture_Levels(o), 0};
    if (IsIndexed(o.format)) {
        u32 slot = o.tlutName;
        k.tlut = sTluts && slot < 20 ? sTluts[slot].hash : (u64)0xFF << 56;
    }
    if (!sCache) sCache = new (std::malloc(sizeof(Cache))) Cache();
    ApplyWritten();
    if (GXCopyTargets_Any()) {
        // a copy's own texture, or the copies under another layout put into memory first
        if (GLuint tex = GXCopyTargets_Texture(k.image, k.w, k.h, k.format, k.levels,
                                               ImageBytes(k.format, k.w, k.h, k.levels))) {
            ++sStats.hits;
            return tex;
        }
    }
    auto it = sCache->find(k);
    if (it != sCache->end()) {
        Entry& e = it->second;
        e.lastEpoch = sEpoch;
        e.lastUse = ++sUseClock;
        if (e.stale) {
            u64 h = HashBytes(static_cast<const u8*>(k.image), e.bytes);
            e.stale = false;
            if (h != e.hash) {
                e.hash = h;
                Upload(k, &e);
            } else {
                ++sStats.revalidated;
            }
        } else {
            ++sStats.hits;
        }
        return e.tex;
    }
    const size_t decoded = GXTexture_StorageBytes(k.w, k.h, k.levels);
    while (sDecodedBytes + decoded > kMaxDecodedBytes && !sCache->empty())
        EvictOldest();
    Entry& e = (*sCache)[k];
    e.image = (uintptr_t)k.image;
    e.bytes = ImageBytes(k.format, k.w, k.h, k.levels);
    AddImage(e.image, e.bytes);
    e.hash = HashBytes(static_cast<const u8*>(k.image), e.bytes);
    e.lastEpoch = sEpoch;
    e.lastUse = ++sUseClock;
    e.decodedBytes = decoded;
    sDecodedBytes += decoded;
    Upload(k, &e);
    return e.tex;
}

void GXTexture_Bind(u32 unit, const GXTexMapSlot& slot) {
    UnitState& u = sUnits[unit];
    // a decode binds the new texture to the active unit: make it this one
    glActiveTexture(GL_TEXTURE0 + unit);
    GLuint tex = slot.loaded ? GXTexture_Texture(slot.obj) : 0;
    const GXTexObj& o = slot.obj;
    if (slot.loaded && !tex && sBadReports < 16) {
        ++sBadReports;
        OSReport("GX: texture map %u has no usable image (%p, %ux%u, format 0x%X); it samples white\n", unit,
                 o.image, o.width, o.height, o.format);
    }
    if (!u.sampler) glGenSamplers(1, &u.sampler);
    if (!u.samplerBound) {
        glBindSampler(unit, u.sampler);
        u.samplerBound = true;
    }
    if (!tex) {
        tex = White();
        glBindTexture(GL_TEXTURE_2D, tex);
        u.tex = tex;
        return;
    }
    if (u.tex != tex || sUploaded) {
        glBindTexture(GL_TEXTURE_2D, tex);
        u.tex = tex;
        sUploaded = false;
    }
    u32 levels = GXTexture_Levels(o);
    u32 minF = o.minFilter;
    if (levels == 1 && minF >= GX_NEAR_MIP_NEAR)
        minF = (minF == GX_NEAR_MIP_NEAR || minF == GX_NEAR_MIP_LIN) ? 0 : 1;
    u32 params = minF | o.magFilter << 4 | o.wrapS << 8 | o.wrapT << 12;
    if (params != u.params) {
        glSamplerParameteri(u.sampler, GL_TEXTURE_MIN_FILTER, (GLint)MinFilter(minF));
        glSamplerParameteri(u.sampler, GL_TEXTURE_MAG_FILTER, o.magFilter ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(u.sampler, GL_TEXTURE_WRAP_S, (GLint)Wrap(o.wrapS));
        glSamplerParameteri(u.sampler, GL_TEXTURE_WRAP_T, (GLint)Wrap(o.wrapT));
        u.params = params;
    }
    if (o.minLod != u.minLod || o.maxLod != u.maxLod || o.lodBias != u.bias) {
        glSamplerParameterf(u.sampler, GL_TEXTURE_MIN_LOD, o.minLod);
        glSamplerParameterf(u.sampler, GL_TEXTURE_MAX_LOD, o.maxLod);
        glSamplerParameterf(u.sampler, GL_TEXTURE_LOD_BIAS, o.lodBias);
        u.minLod = o.minLod, u.maxLod = o.maxLod, u.bias = o.lodBias;
    }
}

size_t GXTexture_StorageBytes(u32 w, u32 h, u32 levels) {
    return (size_t)w * h * 4 * (levels > 1 ? 2 : 1);
}

bool GXTexture_MakeSpare(u32 w, u32 h, u32 levels) {
    const size_t bytes = GXTexture_StorageBytes(w, h, levels);
    if (!GXGL_Ready() || sSpareBytes + bytes > kMaxSpareBytes) return false;
    GLuint tex;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // as an upload makes it
    for (u32 l = 0, lw = w, lh = h; l < levels; ++l) {
        glTexImage2D(GL_TEXTURE_2D, (GLint)l, GL_RGBA8, (GLsizei)lw, (GLsizei)lh, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)levels - 1);
    glBindTexture(GL_TEXTURE_2D, 0);
    GXTexture_ForgetBindings();
    KeepSpare(tex, w, h, levels, bytes, false);
    return true;
}

void GXTexture_ForgetSpares() {
    GXFence_Settle();
    for (const Spare& s : sSpares)
        glDeleteTextures(1, &s.tex);
    sSpares.clear();
    sSpareBytes = 0;
    GXTexture_ForgetBindings();
}

void GXTexture_ForgetAll() {
    GXFence_Settle();
    if (sCache) {
        for (auto& [k, e] : *sCache) {
            RemoveImage(e.image);
            if (e.tex && GXGL_Ready()) glDeleteTextures(1, &e.tex);
        }
        sCache->clear();
    }
    sDecodedBytes = 0;
    GXTexture_ForgetSpares();
}

void GXTexture_MakeScratchAhead() {
    // the largest texture's texels
    if (sRgba.size() < 1024u * 1024u * 4u) sRgba.resize(1024u * 1024u * 4u);
}

// Units other code may use (the copies) get no sampler until the next bind.
void GXTexture_ForgetBindings() {
    for (u32 i = 0; i < kGXMaxTexMaps; ++i) {
        UnitState& u = sUnits[i];
        u.tex = 0;
        if (u.samplerBound && GXGL_Ready()) glBindSampler(i, 0);
        u.samplerBound = false;
    }
}

void GXTexture_ResetReports() {
    sBadReports = 0;
}

void GXTexture_InvalidateAll() {
    ++sEpoch;
    if (!sCache) return;
    for (auto it = sCache->begin(); it != sCache->end();) {
        Entry& e = it->second;
        // entries unused for many invalidations go
        if (sEpoch - e.lastEpoch > 64) {
            Drop(it->first, e);
            it = sCache->erase(it);
            continue;
        }
        e.stale = true;
        ++it;
    }
}

void GXTexture_InvalidateRange(const void* addr, size_t size) {
    if (!sCache) return;
    const u8* lo = static_cast<const u8*>(addr);
    for (auto& [k, e] : *sCache) {
        const u8* b = static_cast<const u8*>(k.image);
        if (b < lo + size && lo < b + e.bytes) e.stale = true;
    }
}

void GXTexture_ApplyWritten() {
    ApplyWritten();
}

void GXTexture_WatchRange(const void* start, size_t bytes) {
    AddImage((uintptr_t)start, bytes);
}

void GXTexture_UnwatchRange(const void* start) {
    RemoveImage((uintptr_t)start);
}

GXTexCacheStats GXTexture_Stats() {
    GXTexCacheStats s = sStats;
    s.entries = sCache ? (u32)sCache->size() : 0;
    return s;
}
