// The text manager: the game's TrueType font rasterised by FreeType at three pixel sizes through a
// cache of per-character glyph textures, with the icon characters of the current texture font in
// the same strings. Lines are queued for the render pass (bin 14) or drawn at once from inside a
// render callback; wrapped, paged and world-located printing lie on top (gl_text_layout.cpp).
#pragma once
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/desc_mgr.h"
#include "host/os/types.h"

struct Fontset;
struct FontPage;
struct Heap;
struct HashTab;
struct TexStr;
struct WiiFile;

class glTextBase {
  public:
    // Horizontal part (value & 7): 1 centre, 2 left, 4 right (anything else centres); vertical part
    // (value & 0x38): 8 top, 16 bottom, 32 centre (anything else centres).
    typedef u32 AlignFlags_t;

    static constexpr int kTextSize = 64;

    glTextBase(float x, float y, float z);

    Mtx_t transform; // identity; the last row holds the position
    f32 scaleX, scaleY;
    AlignFlags_t align;
    f32 r, g, b, a;
    TexStr* textString; // the shared string of the texture font at print time
    char* text;         // the record's own buffer
    char textBuf[kTextSize];
};

// One cached glyph.
struct FontBufferCacheElement {
    f32 uExtent, vExtent; // bitmap size / texture size
    u8 advance;
    s8 bottom; // the bitmap's lowest row above (+) or below (-) the baseline
    u8 halfCapHeight;
    u8 character;
    u8 bitmapWidth, bitmapRows;
    u8 leftBearing;
    u8 rightSpace;
    u8* pixels;
    u32 key; // cache key; for screen glyphs also the texture's name
    u32 lastUsed;
};

// The "freetype" descriptor (36 bytes).
struct GLTextMgrDesc {
    char file[16]; // the font file's name without ".ttf"
    s32 bigSize, normalSize, smallSize;
    s32 capsLock;
    f32 wideScreenIncrease; // kept, not used
};
static_assert(sizeof(GLTextMgrDesc) == 36, "a freetype descriptor is 36 bytes");

void GLTextMgrDesc_Register();

// One text-texture slot: a text composed into an 8-bit intensity texture of a fixed name.
struct TextTextureSlot {
    u32 texture = 0;       // the slot's texture name while it holds a text, else 0
    u8* pixels = nullptr;  // the texture's pixels (tiled)
    u8* release = nullptr; // pixels given up, freed two updates later
    u32 age = 0;           // updates since they were given up
    u32 bytes = 0;         // room of pixels
    u16 width = 0, height = 0;
};

class glTextMgr : private DescMgr::Holder {
  public:
    static constexpr int kMaxPrints = 100;
    static constexpr int kMaxLines = 16;
    static constexpr int kLineSize = 128;
    static constexpr int kFormatSize = 1024;
    static constexpr int kCacheBuckets = 101;
    static constexpr u32 kExpiryFrames = 90;
    static constexpr u32 kTextTextureBit = 0x01000000;
    static constexpr u32 kPixelHeapSize = 0x25A58; // times the host heap factor
    static constexpr u32 kRecordHeapSize = 0x12C0;
    // The console read the font whole into 64 KB; the host's fonts are larger, so the buffer takes the
    // file's length up to this bound.
    static constexpr u32 kMaxFontFile = 16u << 20;

    static glTextMgr* mpMgr;
    static Fontset* maFonts;     // the current texture font
    static FontPage* maFontPage; // its page
    static f32 maFontPageW, maFontPageH;
    static TexStr* maFontString; // the shared string every line is drawn through
    static HashTab* mp_FontBufferCache;

    static void Create();
    static void Destroy();
    static void Update(float dt);
    // The render callback of the queued prints (bin 14).
    static void Render(void* user);

    // Queues one line for this frame's render pass (at most 63 characters are kept).
    static void print(float x, float y, float red, float green, float blue, float alpha,
                      glTextBase::AlignFlags_t align, const char* format, ...)
        __attribute__((format(printf, 8, 9)));
    // Draws one line at once at the size; inside a render callback with the 2D projection set.
    static void printNow(float x, float y, float red, float green, float blue, float alpha,
                         glTextBase::AlignFlags_t align, Cinder::Crc32 size, const char* format, ...)
        __attribute__((format(printf, 9, 10)));

    // Wrapped printing: the text broken at spaces into lines that fit the width, step apart (y
    // downward), one alignment for the block.
    static void printWrap(float x, float y, float step, float width, float red, float green, float blue,
                          float alpha, glTextBase::AlignFlags_t align, Cinder::Crc32 size, const char* format,
                          ...) __attribute__((format(printf, 11, 12)));
    static void printWrapNow(float x, float y, float step, float width, float red, float green, float blue,
                             float alpha, glTextBase::AlignFlags_t align, Cinder::Crc32 size,
                             const char* format, ...) __attribute__((format(printf, 11, 12)));
    // Draws the page of linesPerPage lines that belongs to the time within the duration.
    static void printWrapNowWithTime(float x, float y, float step, float width, float red, float green,
                                     float blue, float alpha, glTextBase::AlignFlags_t align,
                                     int linesPerPage, float duration, float time, Cinder::Crc32 size,
                                     const char* format, ...) __attribute__((format(printf, 14, 15)));
    // Queues a left-aligned line at the screen position of a world point (plus dx, dy), when the point
    // is on screen and its depth lies between 0.1 and the z clipping distance.
    static void printAtLocation(float wx, float wy, float wz, float dx, float dy, float red, float green,
                                float blue, float alpha, const char* format, ...)
        __attribute__((format(printf, 10, 11)));

    static float CalcWidth(const char* text, float unused = 0.0f);
    static float CalcHeight(float s);
    // Breaks the text into lines narrower than width, at spaces; no line holds more than maxChars
    // bytes (a queued line keeps glTextBase::kTextSize - 1): a longer run is broken where it reaches it.
    static void WordWrap(const char* text, float width, int maxChars = kLineSize - 1);
    static int NumLines() { return mpMgr ? (int)mpMgr->mLineCount : 0; }
    static const char* GetLine(int i);

    static void SetScale(float x, float y);
    static void GetScale(float& x, float& y);
    static void SetSize(Cinder::Crc32 size);
    static void GetSize(unsigned char& width, unsigned char& height);
    static void SetFontSize(int name);
    static u32 GetFrameCount();
    static void SetZClippingDistance(float z);
    static void AddFont(Fontset* font);
    static void SetFont(Fontset* font);
    static Fontset* GetFont() { return maFonts; }
    static void CacheStringTextureBuffers(char* s);
    static u32 ComputeKeyCodeForCache(char c, unsigned char width, unsigned char height);
    static bool IsIconCode(u8 c) { return (c >= 1 && c <= 4) || (c >= 16 && c <= 29); }
    // The glyph of a character at the current size, or null when it is not cached.
    static FontBufferCacheElement* FindGlyph(u8 c);
    static bool IsReady() { return mpMgr && mpMgr->mFreetypeReady; }
    static bool CapsLock();
    static bool IsCurrentSize(Cinder::Crc32 size) { return mpMgr && mpMgr->mSizeKey == size.Value(); }

    // The records the last render pass drew, in order (for tests and debugging displays).
    static int NumDrawn();
    static const glTextBase* GetDrawn(int i);

    // ---- text textures (gl_text_texture.cpp) ----
    static constexpr int kTextTextures = 16;
    static constexpr u32 kTextTextureArea = 0x40000; // texels a text texture may hold
    // The texture name of a slot: "text_texture_1" to "text_texture_16".
    static u32 TextTextureName(int slot);
    // Composes the text into the slot's texture, at least width by height (rounded up to 8 by 4),
    // wider for a longer line and taller for more lines. Alignments: horizontal 2 left, 4 right,
    // 1 centre, else each line goes on where the last ended; vertical 8 top, 16 bottom, 1 centre,
    // else top. keep reuses the slot's pixels (after the graphics processor is done with them).
    // False, reported, for a slot outside 0..15, a size past the composition area or no font.
    static bool CreateTextTexture(int slot, int width, int height, unsigned int lineHeight, int hAlign,
                                  int vAlign, const char* text, unsigned int keep);
    // Empties the slot: its texture shows nothing, its pixels go two updates later.
    static void ClearTextTexture(int slot);
    static const TextTextureSlot* GetTextTexture(int slot);
    // The text-texture glyph of c at the current size (bare bitmap, no texture), made when missing.
    static FontBufferCacheElement* GenerateCharacterForTextTexture(char c);
    // The script class "textmgr" and its global.
    static void InitKestrelClass();
    static void DestroyKestrelClass();

    // Font loading and set-up.
    static void TTFLoadedCB(void* file);
    static void SetupFreetype();

    // The manager's state.
    u16 mFontLoaded = 0;
    u16 mFreetypeReady = 0;
    f32 mScaleX = 1.0f, mScaleY = 1.0f;
    f32 mZClip = 0.97f;
    glTextBase* mpItems = nullptr;
    u32 mFreeCount = 0, mQueuedCount = 0, mDoneCount = 0;
    glTextBase* maFree[kMaxPrints] = {};
    glTextBase* maQueue[kMaxPrints] = {};
    glTextBase* maDone[kMaxPrints] = {};
    u8 mPixelW = 0, mPixelH = 0;
    u8 mBigSize = 20, mNormalSize = 16, mSmallSize = 16;
    u32 mLineCount = 0;
    char* maLines[kMaxLines] = {};
    u8* mpScratch = nullptr;
    u32 mScratchSide = 0;
    Heap* mpPixelHeap = nullptr;
    Heap* mpRecordHeap = nullptr;
    u32 mFlushBucket = 0;
    u32 mFrameCount = 0;
    u8 maHalfCap[3] = {};
    u8 mSizeIndex = 1;
    u32 mSizeKey = ~0u;
    u16 mTexW = 16, mTexH = 16;
    const GLTextMgrDesc* mpDesc = nullptr;
    GLTextMgrDesc mKeptDesc{}; // a copy of the record when its file went
    void DescsGoing() override;
    TextTextureSlot maTextTextures[kTextTextures] = {};
    u8* mpTextTextureBuffer = nullptr; // the composition area
    u32 mTextTextureMode = 0;          // measuring uses the text-texture glyphs
    char mFontName[32] = {}; // the font file, for reports
    bool mFontReported = false;
    bool mHeapReported = false;
    u32 maCutTold[8] = {}; // the texts last told cut (their keys), so each is told once
    u32 mCutToldNext = 0;

  private:
    static FontBufferCacheElement* MakeGlyph(u8 c, u32 key);
    static FontBufferCacheElement* MakeTextTextureGlyph(u8 c, u32 key);
    static void UpdateTextTextures();
    static void DestroyTextTextures();
    static void RenderString(glTextBase* item);
    static void DrawLine(float x, float y, float red, float green, float blue, float alpha,
                         glTextBase::AlignFlags_t align, f32 scaleX, f32 scaleY, char* text);
    static void QueueFontRead();
};
