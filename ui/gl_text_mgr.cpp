/*
 * Runs the game's text through a single manager, created on first use. Creation queues the font
 * file's read; its completion only raises a flag, and the next Update gives the bytes to FreeType,
 * while later ones expire old glyphs bucket by bucket. Print records travel from the free stack to
 * the queue, to the drawn list at Render, and back to the free stack at the following Render.
 * Queued and immediate prints both end in DrawLine, which fills one shared string. Nothing is
 * drawn until AddFont has supplied a fontset, and the selected size and scale are shared by all
 * callers.
 */
#include "ui/gl_text_mgr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/files/file.h"
#include "core/hash_tab.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "host/dvd/dvd.h"
#include "host/os/os.h"
#include "render/fontset.h"
#include "render/font_page.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/tex_rom.h"
#include "ui/gl_text_freetype.h"
#include "ui/gl_text_page.h"
#include "ui/tex_str.h"

glTextMgr* glTextMgr::mpMgr = nullptr;
Fontset* glTextMgr::maFonts = nullptr;
FontPage* glTextMgr::maFontPage = nullptr;
// The page texture's size as AddFont found it, 0 without a texture; CalcHeight works from the
// height.
f32 glTextMgr::maFontPageW = 0.0f;
f32 glTextMgr::maFontPageH = 0.0f;
// Made by AddFont and deleted by Destroy. DrawLine overwrites its fields for each line, so it
// carries nothing from one line to the next.
TexStr* glTextMgr::maFontString = nullptr;
// Stays null until SetupFreetype has accepted a face.
HashTab* glTextMgr::mp_FontBufferCache = nullptr;

namespace {
// The font file's read. It may still be in flight when the manager goes: it is then left to the
// completion, which frees its buffer (a read of a manager that went, its file the user of the request).
// A streamer that goes drops its requests: such a read never completes, and the next manager's read
// does not wait for it.
struct FontRead {
    WiiFile* file = nullptr;
    // Kept after the read completes: FreeType opens the face in place and goes on reading these
    // bytes, so they must outlive it.
    u8* buffer = nullptr;
    u32 size = 0;
    // True from the moment the read is accepted until its completion or the manager's end;
    // meanwhile no second read may use sRead.
    bool pending = false;
};
FontRead sRead;
constexpr int kOrphans = 4;
FontRead sOrphans[kOrphans];

// The read left to its completion; an older one beyond the table is forgotten (not freed: the
// streamer may still write into it).
void Orphan(const FontRead& read) {
    // The newest goes to slot 0 and the others move down one; a fifth pushes the oldest out.
    for (int i = kOrphans - 1; i > 0; --i)
        sOrphans[i] = sOrphans[i - 1];
    sOrphans[0] = read;
}

const GLTextMgrDesc* FindDesc(u32 nameKey) {
    return static_cast<const GLTextMgrDesc*>(
        DescMgr::FindID((int)nameKey, (int)Cinder::Crc32("freetype").Value()));
}

// A line longer than a print record is cut; each such text is told once while the manager lives (the
// last few remembered), not every frame it is printed.
void ReportCut(glTextMgr* m, const char* text) {
    // Texts are remembered by checksum in a ring of eight. A ninth different text overwrites the
    // first, which would then be reported again.
    const u32 key = Cinder::Crc32(text, std::strlen(text), false).Value();
    for (u32 k : m->maCutTold)
        if (k == key) return;
    m->maCutTold[m->mCutToldNext++ % 8] = key;
    OSReport("glTextMgr::print: \"%s\" is longer than %d characters; the rest is not shown\n", text,
             glTextBase::kTextSize - 1);
}

u8 SizeByte(s32 v) {
    // Values above 255 wrap: 300 becomes 44.
    return (u8)v; // the sizes are kept in 8 bits
}
} // namespace

// The position sits in the fourth row of the matrix, where print writes it and RenderString reads
// it. text points into the record itself, so a plain byte copy would still refer to the old
// record's buffer.
glTextBase::glTextBase(float x, float y, float z)
    : transform{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}}, scaleX(16.0f), scaleY(16.0f),
      align(1), r(0.9f), g(0.7f), b(0.5f), a(1.0f), textString(nullptr), text(textBuf), textBuf{} {}

// ---- life --------------------------------------------------------------------------------------

void glTextMgr::Create() {
    if (mpMgr) return;
    auto* m = new glTextMgr();
    // Set before the rest because QueueFontRead works through mpMgr, and a read done at once
    // reaches TTFLoadedCB before Create returns.
    mpMgr = m;
    for (char*& line : m->maLines) {
        line = static_cast<char*>(_Mem_Alloc(kLineSize));
        if (line) line[0] = 0;
    }
    m->mpItems = static_cast<glTextBase*>(_Mem_AllocAlign(sizeof(glTextBase) * kMaxPrints, ALIGN_16));
    // The free stack is filled only when the array exists; print returns when the stack is empty.
    if (m->mpItems) {
        for (int i = 0; i < kMaxPrints; ++i)
            new (&m->mpItems[i]) glTextBase(0, 0, 0);
        // popped from the top: the first record is handed out first
        for (int i = 0; i < kMaxPrints; ++i)
            m->maFree[i] = &m->mpItems[kMaxPrints - 1 - i];
        m->mFreeCount = kMaxPrints;
    }

    maFonts = nullptr;
    maFontPage = nullptr;
    FreeType_Init();

    m->mpDesc = FindDesc(Cinder::Crc32("ingame").Value());
    if (m->mpDesc) {
        m->mBigSize = SizeByte(m->mpDesc->bigSize);
        m->mNormalSize = SizeByte(m->mpDesc->normalSize);
        m->mSmallSize = SizeByte(m->mpDesc->smallSize);
    }
    // A key that stands for no size name, so the next SetSize does its work instead of returning
    // early.
    m->mSizeKey = ~0u;

    InitKestrelClass();
    // Pixels come from one heap, glyph records and the cache's nodes from the other. If either is
    // missing, MakeGlyph returns null.
    m->mpPixelHeap = Heap_NewInMem1(HostHeapSize(kPixelHeapSize), "Font Texture Heap", ALIGN_32);
    m->mpRecordHeap = Heap_NewInMem1(HostHeapSize(kRecordHeapSize), "Font Heap 2", ALIGN_32);
    QueueFontRead();
}

// Copies a descriptor that is about to be unloaded into the manager, because CapsLock goes on
// reading it. Once the copy is in use, further calls do nothing.
void glTextMgr::DescsGoing() {
    if (mpDesc == &mKeptDesc || !DescMgr::IsGoing(mpDesc)) return;
    mKeptDesc = *mpDesc;
    mpDesc = &mKeptDesc;
}

// Both ways of reading end in TTFLoadedCB, which closes the file. On the failure paths this method
// closes the file itself.
void glTextMgr::QueueFontRead() {
    glTextMgr* m = mpMgr;
    if (!m->mpDesc || !m->mpDesc->file[0]) return;
    // Reusing sRead now would lose the buffer that the running read still writes into.
    if (sRead.pending) {
        OSReport("glTextMgr: the previous font read is still in flight; the font is not loaded\n");
        return;
    }
    // At most 15 characters of the name are used, so the result needs no more than 20 bytes with
    // ".ttf" and the terminator.
    std::snprintf(m->mFontName, sizeof m->mFontName, "%.15s.ttf", m->mpDesc->file);
    CFile* files = CFile::GetInstance();
    WiiFile* file = files ? files->OpenFile(m->mFontName, 0) : nullptr;
    if (!file) {
        OSReport("glTextMgr: font file \"%s\" cannot be opened; no text is drawn\n", m->mFontName);
        DVDHost_NoteDamaged(m->mFontName);
        return;
    }
    // a left read whose file is handed out again was dropped with its streamer: it never completes
    for (FontRead& o : sOrphans)
        if (o.file == file) {
            Mem_Free(o.buffer);
            // The entry must go: TTFLoadedCB searches this table first and would take the new
            // read's completion for the old one.
            o = {};
        }
    const u32 length = files->Length(file);
    if (length == 0 || length > kMaxFontFile) {
        OSReport("glTextMgr: font file \"%s\" is %u bytes (1 to %u expected); no text is drawn\n",
                 m->mFontName, length, kMaxFontFile);
        DVDHost_NoteDamaged(m->mFontName); // without words the game cannot be played
        files->CloseFile(file);
        return;
    }
    // Rounded up to whole 32-byte blocks: a 100-byte file gets 128. sRead.size keeps the true
    // length, which is what FreeType is told.
    sRead.buffer = static_cast<u8*>(_Mem_AllocAlign((length + 31) & ~31u, ALIGN_32));
    if (!sRead.buffer) {
        OSReport("glTextMgr: no memory for font file \"%s\" (%u bytes)\n", m->mFontName, length);
        files->CloseFile(file);
        return;
    }
    sRead.file = file;
    sRead.size = length;
    IopStreamer* streamer = StreamMgr::Exists() ? StreamMgr::GetIopStreamer() : nullptr;
    if (streamer && streamer->AddRequest(file, Cinder::Crc32(m->mFontName).Value(), 0, length, sRead.buffer,
                                         TTFLoadedCB, file, 1)) {
        sRead.pending = true;
        return;
    }
    // no streamer (tools, tests): read at once
    const u32 got = files->Read(file, reinterpret_cast<char*>(sRead.buffer), length);
    if (got != length) {
        OSReport("glTextMgr: font file \"%s\": read %u of %u bytes; no text is drawn\n", m->mFontName, got,
                 length);
        DVDHost_NoteDamaged(m->mFontName);
        files->CloseFile(file);
        Mem_Free(sRead.buffer);
        // Cleared so that Destroy does not free the buffer again.
        sRead = {};
        return;
    }
    // Must precede the call: TTFLoadedCB ignores a read that is not pending.
    sRead.pending = true;
    TTFLoadedCB(file);
}

// Closes the file, then finds whose read it was. A read left by an earlier manager just has its
// buffer freed; the current one raises mFontLoaded and leaves the FreeType work to Update.
void glTextMgr::TTFLoadedCB(void* file) {
    if (CFile* files = CFile::GetInstance()) files->CloseFile(static_cast<WiiFile*>(file));
    for (FontRead& o : sOrphans)
        if (o.file && o.file == file) {
            Mem_Free(o.buffer);
            o = {};
            return;
        }
    if (!sRead.pending || sRead.file != file) return; // a read forgotten long ago
    // The buffer stays in sRead for SetupFreetype and for the face opened in it.
    sRead.file = nullptr;
    sRead.pending = false;
    if (mpMgr) mpMgr->mFontLoaded = 1;
}

// Opens the face, then builds what depends on it: the cache, the scratch bitmap and the half
// heights of the three sizes. If the face is refused it stops before any of that.
void glTextMgr::SetupFreetype() {
    glTextMgr* m = mpMgr;
    if (!FreeType_NewFace(sRead.buffer, sRead.size, m->mFontName)) {
        // The file is blamed only if FreeType itself started; otherwise no file could have been
        // opened.
        if (FreeType_Ready()) DVDHost_NoteDamaged(m->mFontName); // a damaged font: no words anywhere
        return;
    }
    GlyphPage_FreeAll(); // another face's glyphs
    // The new face has no pixel size yet, and an unchanged key would make SetSize skip setting it.
    m->mSizeKey = ~0u;
    if (!mp_FontBufferCache) {
        mp_FontBufferCache = HashTab_New(kCacheBuckets);
        if (mp_FontBufferCache) HashTab_DuplicatesDisable(mp_FontBufferCache);
    }
    // the scratch bitmap holds one texture of the largest (big) size
    u32 n = 8;
    // The same doubling from 8 as in SetSize: a big size of 24 gives a side of 32 and a scratch of
    // 1024 bytes.
    while (n < m->mBigSize)
        n <<= 1;
    m->mScratchSide = n;
    m->mpScratch = static_cast<u8*>(_Mem_AllocAlign(n * n, ALIGN_32));
    if (m->mpScratch) std::memset(m->mpScratch, 0, n * n);
    // "normal" comes last so that it remains the selected size.
    static const char* const kSizes[3] = {"small", "big", "normal"};
    for (const char* size : kSizes) {
        SetSize(Cinder::Crc32(size));
        m->maHalfCap[m->mSizeIndex] = FreeType_HalfCapHeight();
    }
    // the text textures' composition area is taken by the first text texture
    m->mTextTextureMode = 0;
    // Without the cache or the scratch bitmap the manager stays unready, and
    // CacheStringTextureBuffers makes no glyphs.
    m->mFreetypeReady = mp_FontBufferCache && m->mpScratch ? 1 : 0;
}

namespace {
void DeleteTextureBuffers(HashTab*, u32, void* value, void*) {
    glTextMgr_FreeGlyph(static_cast<FontBufferCacheElement*>(value));
}
} // namespace

// Tears down in order of dependence: the face before the font bytes it reads, and the cached
// glyphs before the heaps that hold them.
void glTextMgr::Destroy() {
    glTextMgr* m = mpMgr;
    if (!m) return;
    if (maFontString) TexStr_Delete(maFontString);
    maFontString = nullptr;
    maFonts = nullptr;
    maFontPage = nullptr;
    if (m->mpItems) Mem_Free(m->mpItems);
    for (char* line : m->maLines)
        if (line) Mem_Free(line);
    if (m->mpScratch) Mem_Free(m->mpScratch);
    DestroyTextTextures();
    GlyphPage_FreeAll();
    DestroyKestrelClass();
    FreeType_Done();
    if (sRead.pending) {
        IopStreamer* streamer = StreamMgr::Exists() ? StreamMgr::GetIopStreamer() : nullptr;
        // If the request could be withdrawn, no completion will follow, so the file and buffer are
        // released here.
        if (streamer && streamer->RemoveRequestOf(TTFLoadedCB, sRead.file)) {
            if (CFile* files = CFile::GetInstance()) files->CloseFile(sRead.file);
            Mem_Free(sRead.buffer);
        } else {
            Orphan(sRead); // the completion frees it
        }
        // Leaves sRead free for the next manager's own read.
        sRead = {};
    } else if (sRead.buffer) {
        Mem_Free(sRead.buffer);
        sRead = {};
    }
    if (mp_FontBufferCache) {
        // Glyphs first, while the table can still list them and their textures and pixels still
        // exist.
        HashTab_Call(mp_FontBufferCache, DeleteTextureBuffers, nullptr);
        HashTab_Flush(mp_FontBufferCache);
        HashTab_Delete(mp_FontBufferCache);
        mp_FontBufferCache = nullptr;
    }
    if (m->mpPixelHeap) Heap_Delete(m->mpPixelHeap);
    if (m->mpRecordHeap) Heap_Delete(m->mpRecordHeap);
    mpMgr = nullptr;
    delete m;
}

// ---- frame -------------------------------------------------------------------------------------

namespace {
// Returning true tells the table to drop the entry whose glyph was just freed. The unsigned
// difference survives a wrap of the counter: frame 5 minus 0xFFFFFFFE is 7.
bool FlushIfExpired(HashTab*, u32, void* value, void* user) {
    auto* glyph = static_cast<FontBufferCacheElement*>(value);
    const u32 frame = *static_cast<u32*>(user);
    if (frame - glyph->lastUsed <= glTextMgr::kExpiryFrames) return false;
    glTextMgr_FreeGlyph(glyph);
    return true;
}
} // namespace

// Looks at one bucket per call, so a full round takes kCacheBuckets frames and a glyph can outlive
// its expiry by nearly that long. The frame count stands still until the font is ready.
void glTextMgr::Update(float) {
    Create();
    glTextMgr* m = mpMgr;
    if (m->mFontLoaded) {
        // Lowered before the attempt, so a refused font is not tried again every frame.
        m->mFontLoaded = 0;
        SetupFreetype();
    }
    if (!m->mFreetypeReady) return;
    u32 frame = m->mFrameCount;
    HashTab_FlushBucket_Conditional(mp_FontBufferCache, FlushIfExpired, &frame, m->mFlushBucket);
    UpdateTextTextures();
    m->mFlushBucket = m->mFlushBucket >= kCacheBuckets - 1 ? 0 : m->mFlushBucket + 1;
    ++m->mFrameCount;
}

u32 glTextMgr::GetFrameCount() {
    return mpMgr ? mpMgr->mFrameCount : 0;
}

// ---- printing ----------------------------------------------------------------------------------

void glTextMgr::print(float x, float y, float red, float green, float blue, float alpha,
                      glTextBase::AlignFlags_t align, const char* format, ...) {
    Create();
    glTextMgr* m = mpMgr;
    // With no free record the text is dropped silently.
    if (m->mFreeCount == 0 || m->mQueuedCount >= kMaxPrints) return;
    glTextBase* item = m->maFree[--m->mFreeCount];
    m->maQueue[m->mQueuedCount++] = item;
    // The scale is captured here; a later SetScale does not change lines already queued.
    item->scaleX = m->mScaleX;
    item->scaleY = m->mScaleY;
    item->align = align;
    item->transform.m[3][0] = x;
    item->transform.m[3][1] = y;
    item->transform.m[3][2] = 0.0f;
    item->r = red, item->g = green, item->b = blue, item->a = alpha;
    item->textString = maFontString;
    char buffer[kFormatSize];
    va_list args;
    va_start(args, format);
    if (format)
        std::vsnprintf(buffer, sizeof buffer, format, args);
    else
        buffer[0] = 0;
    va_end(args);
    if (std::strlen(buffer) > glTextBase::kTextSize - 1) ReportCut(m, buffer);
    std::strncpy(item->textBuf, buffer, glTextBase::kTextSize);
    // strncpy writes no terminator when the text fills the buffer.
    item->textBuf[glTextBase::kTextSize - 1] = 0;
    item->text = item->textBuf;
}

// text must be writable, because caching may turn it into capitals in place.
void glTextMgr::DrawLine(float x, float y, float red, float green, float blue, float alpha,
                         glTextBase::AlignFlags_t align, f32 scaleX, f32 scaleY, char* text) {
    TexStr* s = maFontString;
    if (!s || !text || !text[0]) return;
    const u32 h = align & 7, v = align & 0x38;
    // Centring has no flag of its own: align 1 leaves both horizontal flags clear, and a vertical
    // value other than 8 or 16 leaves both vertical ones clear.
    s->flags = (h == 2   ? TEXSTR_LEFT
                : h == 4 ? TEXSTR_RIGHT
                         : 0u) |
               (v == 8    ? TEXSTR_TOP
                : v == 16 ? TEXSTR_BOTTOM
                          : 0u);
    s->scaleX = scaleX;
    s->scaleY = scaleY;
    auto byte = [](float c) { return (u32)GL_ByteOf(255.0f * c); };
    // Red is the lowest byte and alpha the highest: bytes 255, 0, 0, 255 pack to 0xFF0000FF.
    s->colour = byte(red) | byte(green) << 8 | byte(blue) << 16 | byte(alpha) << 24;
    s->text = text;
    s->x = x, s->y = y, s->z = 0.0f;
    // The glyphs have to be in the cache before TexStr_Render is handed it.
    CacheStringTextureBuffers(text);
    TexStr_Render(s, mp_FontBufferCache, 1);
}

void glTextMgr::RenderString(glTextBase* item) {
    if (!item->text[0] || std::strlen(item->text) > glTextBase::kTextSize - 1 || !item->textString) return;
    DrawLine(item->transform.m[3][0], item->transform.m[3][1], item->r, item->g, item->b, item->a,
             item->align, item->scaleX, item->scaleY, item->text);
}

void glTextMgr::Render(void*) {
    glTextMgr* m = mpMgr;
    // Without a fontset the queue is left as it is, so lines printed early wait for one.
    if (!m || !maFonts) return;
    // Last time's records are recycled only now, which lets NumDrawn and GetDrawn report them
    // between renders. It also empties the drawn list before this queue moves into it.
    while (m->mDoneCount)
        m->maFree[m->mFreeCount++] = m->maDone[--m->mDoneCount];
    if (!m->mQueuedCount) return;
    GL_PushOrtho();
    for (u32 i = 0; i < m->mQueuedCount; ++i) {
        glTextBase* item = m->maQueue[i];
        // a record printed before the font was adopted draws through the font's string now
        if (!item->textString) item->textString = maFontString;
        RenderString(item);
        m->maDone[m->mDoneCount++] = item;
    }
    m->mQueuedCount = 0;
    GL_PopOrtho();
}

// Bypasses the queue and sets up no projection, unlike Render, so the caller's matrices apply. The
// size it selects stays selected afterwards, and text printed before a font is adopted is lost.
void glTextMgr::printNow(float x, float y, float red, float green, float blue, float alpha,
                         glTextBase::AlignFlags_t align, Cinder::Crc32 size, const char* format, ...) {
    Create();
    if (!maFontString) return;
    char buffer[kFormatSize];
    va_list args;
    va_start(args, format);
    if (format)
        std::vsnprintf(buffer, sizeof buffer, format, args);
    else
        buffer[0] = 0;
    va_end(args);
    SetSize(size);
    DrawLine(x, y, red, green, blue, alpha, align, mpMgr->mScaleX, mpMgr->mScaleY, buffer);
}

int glTextMgr::NumDrawn() {
    return mpMgr ? (int)mpMgr->mDoneCount : 0;
}

// The record is good until the next Render recycles it.
const glTextBase* glTextMgr::GetDrawn(int i) {
    return mpMgr && i >= 0 && i < (int)mpMgr->mDoneCount ? mpMgr->maDone[i] : nullptr;
}

// ---- settings ----------------------------------------------------------------------------------

void glTextMgr::SetScale(float x, float y) {
    if (mpMgr) mpMgr->mScaleX = x, mpMgr->mScaleY = y;
}

void glTextMgr::GetScale(float& x, float& y) {
    // Without a manager both outputs keep their old values.
    if (mpMgr) x = mpMgr->mScaleX, y = mpMgr->mScaleY;
}

void glTextMgr::SetZClippingDistance(float z) {
    Create();
    // The upper limit for the projected depth in printAtLocation; points at or beyond it print
    // nothing.
    mpMgr->mZClip = z;
}

// Selects the pixel size, the index for maHalfCap and the texture size, and passes the size on to
// the face. Glyph keys are built from these pixel sizes, so the face has to change with them.
void glTextMgr::SetSize(Cinder::Crc32 size) {
    Create();
    glTextMgr* m = mpMgr;
    if (size.Value() == m->mSizeKey) return;
    m->mSizeKey = size.Value();
    switch (size.Value()) {
    case Cinder::Crc32("big").Value():
        m->mPixelW = m->mPixelH = m->mBigSize;
        m->mSizeIndex = 2;
        break;
    case Cinder::Crc32("normal").Value():
        m->mPixelW = m->mPixelH = m->mNormalSize;
        m->mSizeIndex = 1;
        break;
    case Cinder::Crc32("small").Value():
        m->mPixelW = m->mPixelH = m->mSmallSize;
        m->mSizeIndex = 0;
        break;
    default:
        // An unknown name keeps the previous pixel sizes and index.
        break;
    }
    // the graphics processor's 8-bit tiles are 8 by 4 texels: no glyph texture is smaller than 8
    auto pow2 = [](u32 v) {
        // Rounds up to a power of two: 5 gives 8 and 20 gives 32.
        u32 n = 8;
        while (n < v)
            n <<= 1;
        return (u16)n;
    };
    m->mTexW = pow2(m->mPixelW);
    m->mTexH = pow2(m->mPixelH);
    FreeType_SetPixelSizes(m->mPixelW, m->mPixelH);
}

void glTextMgr::GetSize(unsigned char& width, unsigned char& height) {
    Create();
    width = mpMgr->mPixelW;
    height = mpMgr->mPixelH;
}

// Takes new pixel sizes from the named descriptor, or from "ingame" when name is 0 or unknown. The
// font file and mpDesc stay as they were, and the pixel size in use changes at the next SetSize.
void glTextMgr::SetFontSize(int name) {
    Create();
    glTextMgr* m = mpMgr;
    const GLTextMgrDesc* d = name ? FindDesc((u32)name) : nullptr;
    if (!d) d = FindDesc(Cinder::Crc32("ingame").Value());
    if (d) {
        m->mBigSize = SizeByte(d->bigSize);
        m->mNormalSize = SizeByte(d->normalSize);
        m->mSmallSize = SizeByte(d->smallSize);
    }
    m->mSizeKey = ~0u;
}

// Callers combine this with the "big" size key; text of other sizes keeps its case.
bool glTextMgr::CapsLock() {
    return mpMgr && mpMgr->mpDesc && mpMgr->mpDesc->capsLock;
}

void glTextMgr::AddFont(Fontset* font) {
    Create();
    // Adopting the current font again costs nothing, so callers may repeat it.
    if (!font || font == maFonts) return;
    maFonts = font;
    maFontPage = Fontset_GetPage(font);
    maFontPageW = maFontPage && maFontPage->texture ? (f32)maFontPage->texture->width : 0.0f;
    maFontPageH = maFontPage && maFontPage->texture ? (f32)maFontPage->texture->height : 0.0f;
    if (!maFontString) maFontString = TexStr_New(font, nullptr, 0, 0, 0);
}

// Null is accepted here, and Render then draws nothing and keeps its queue.
void glTextMgr::SetFont(Fontset* font) {
    Create();
    maFonts = font;
    maFontPage = font ? Fontset_GetPage(font) : nullptr;
}
