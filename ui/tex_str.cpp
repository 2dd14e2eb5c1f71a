/*
 * Lays out and draws one string with a pen that moves through it byte by byte. TexStr_Render
 * measures the text with TexStr_CalcSize, shifts the pen by the alignment flags, and then draws
 * each glyph from a shared page through GlyphBatch or from its own texture, and each icon through
 * DrawIcon. Glyphs are looked up by character and the text manager's current pixel size, so that
 * size must be set before measuring or drawing. An open batch has to be flushed before another
 * texture is bound or another primitive begun.
 */
#include "ui/tex_str.h"

#include <cmath>

#include "core/hash_tab.h"
#include "core/heap.h"
#include "host/gx/gx_enum.h"
#include "render/font_page.h"
#include "render/fontset.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "ui/gl_text_mgr.h"
#include "ui/gl_text_page.h"

// The memory comes raw from the heap, so each field is set here. The text is kept by pointer, not
// copied, and must outlive the string. Flags of 0 mean centred and middle.
TexStr* TexStr_New(Fontset*, const char* text, float x, float y, float z) {
    auto* s = static_cast<TexStr*>(_Mem_Alloc(sizeof(TexStr)));
    if (!s) return nullptr;
    s->flags = 0;
    s->x = x, s->y = y, s->z = z;
    s->scaleX = s->scaleY = 1.0f;
    s->colour = 0xFFFFFFFFu;
    s->text = text;
    s->width = 0.0f;
    s->height = 0.0f;
    return s;
}

void TexStr_Delete(TexStr* s) {
    if (s) Mem_Free(s);
}

namespace {
// A glyph cached at another pixel size has another key and is not found.
const FontBufferCacheElement* Glyph(const HashTab* cache, u8 c) {
    if (!cache || !glTextMgr::mpMgr) return nullptr;
    unsigned char w, h;
    glTextMgr::GetSize(w, h);
    return static_cast<const FontBufferCacheElement*>(
        HashTab_Find(cache, glTextMgr::ComputeKeyCodeForCache((char)c, w, h)));
}

f32 IconWidth(u8 c) {
    return glTextMgr::maFonts ? Fontset_CharW(glTextMgr::maFonts, c) : 0.0f;
}
} // namespace

// An empty text returns early and leaves width and height as they were. Otherwise the height is
// one line plus one for each line break: "a\nb" at a line height of 20 gives 40.
void TexStr_CalcSize(TexStr* s, int lineHeight, int, const HashTab& cache) {
    if (!s || !s->text || !s->text[0]) return;
    const f32 scaleX = std::trunc(s->scaleX);
    f32 line = 0.0f, widest = 0.0f, height = (f32)lineHeight;
    for (const char* p = s->text; *p; ++p) {
        u8 c = (u8)*p;
        if (glTextMgr::IsIconCode(c)) {
            line += std::trunc(s->scaleX * IconWidth(c));
        } else if (const FontBufferCacheElement* g = Glyph(&cache, c)) {
            line += (f32)g->advance * scaleX;
        }
        if (c == '\\' && p[1]) {
            c = (u8) * ++p;
            if (c == 'n') c = '\n';
        }
        if (c == '\n') {
            height += (f32)lineHeight;
            if (line > widest) widest = line;
            line = 0.0f;
        }
    }
    // The last line has no break after it, so it is compared with the widest here.
    s->width = line > widest ? line : widest;
    s->height = height;
}

namespace {
// One icon of the texture font at the pen; answers the pen's vertical adjustment.
void DrawIcon(TexStr* s, u8 c, const char* next, f32& penX, f32& penY, f32& lastAdjust, bool& hadAdjust,
              const HashTab* cache) {
    // The 0.8 is written into the string, so it stays for the icons and line steps that follow.
    // TexStr_Render read its sx and sy earlier and goes on drawing glyphs at the old scale.
    if (glTextMgr::IsCurrentSize(Cinder::Crc32("small"))) s->scaleX = s->scaleY = 0.8f;
    Fontset* font = glTextMgr::maFonts;
    if (!font) return;
    const f32 H = s->scaleY * (f32)FontPage_GridH(Fontset_GetPage(font));
    CharInfo info;
    const f32* st = Fontset_GetChar(font, c, &info);
    // The added half makes the floor of the right edge round to the nearest pixel; the pen itself
    // advances without it.
    const f32 W = s->scaleX * info.advance + 0.5f;

    f32 adjust = 0.0f;
    bool raise = false;
    // The byte after the icon decides its height. Before an ordinary character the icon is centred
    // on that glyph: an H of 32 beside a glyph 20 high lowers it by 6, and the pen is raised again
    // after drawing. Before another icon nothing is moved.
    const u8 n = (u8)*next;
    if (!n) {
        penY -= hadAdjust ? lastAdjust : H * 0.5f; // stays lowered
    } else if (!glTextMgr::IsIconCode(n)) {
        const FontBufferCacheElement* g = Glyph(cache, n);
        const f32 v = g ? g->vExtent : 0.0f;
        adjust = 0.5f * std::fabs(H - v * s->scaleY);
        lastAdjust = adjust;
        hadAdjust = true;
        penY -= adjust;
        raise = true;
    }

    glEnable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glDepthMask(0);
    glBindTexture(8, info.textureKey);
    const f32 x0 = std::floor(penX), x1 = std::floor(penX + W);
    const f32 y0 = std::floor(penY), y1 = std::floor(penY + H);
    const f32 pos[6][2] = {{x0, y1}, {x0, y0}, {x1, y1}, {x0, y0}, {x1, y0}, {x1, y1}};
    // White keeps the icon's own colours; only the alpha is taken from the string.
    glColor4ub(255, 255, 255, (u8)(s->colour >> 24));
    glBegin(GX_TRIANGLES);
    for (int i = 0; i < 6; ++i) {
        glTexCoord2f(st[2 * i], st[2 * i + 1]);
        glVertex3f(pos[i][0], pos[i][1], s->z);
    }
    glEnd();
    if (raise) penY += adjust;
    penX += s->scaleX * info.advance;
}

// The string's glyphs that lie on a page, drawn as one primitive of two triangles a glyph (the
// glyph's strip split in the same two); a glyph from elsewhere or an icon ends it first.
class GlyphBatch {
  public:
    // Ends a primitive that is still open when the batch goes out of scope.
    ~GlyphBatch() { Flush(); }

    // Vertices can share a primitive only while the page's texture stays bound, so a change of
    // page ends it. A full batch is ended too, and the glyph then starts a new one.
    void Add(const GlyphPage* page, const FontBufferCacheElement* g, f32 X, f32 Y, f32 W, f32 H) {
        if (page != mpPage || mCount == kMaxGlyphs) Flush();
        if (!mCount) {
            GlyphPage_Bind(page);
            glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
            glBegin(GX_TRIANGLES);
            mpPage = page;
        }
        const u8 c = g->character;
        const f32 s0 = GlyphPage_S(page, c, 0), s1 = GlyphPage_S(page, c, g->uExtent);
        const f32 t0 = GlyphPage_T(page, c, 0), t1 = GlyphPage_T(page, c, g->vExtent);
        // Y grows upward but the texture's rows run downward, so the lower corners take t1 and the
        // upper ones t0.
        const f32 strip[4][4] = {
            {X, Y, s0, t1}, {X + W, Y, s1, t1}, {X, Y + H, s0, t0}, {X + W, Y + H, s1, t0}};
        static constexpr int kOrder[6] = {0, 1, 2, 2, 1, 3};
        for (int i : kOrder) {
            glTexCoord2f(strip[i][2], strip[i][3]);
            glVertex3f(strip[i][0], strip[i][1], 0);
        }
        ++mCount;
    }

    // With no glyph added no primitive is open, and glEnd is left out.
    void Flush() {
        if (mCount) glEnd();
        mCount = 0;
        mpPage = nullptr;
    }

  private:
    // a primitive past the frame's immediate vertices is dropped whole: a long text goes in parts
    static constexpr u32 kMaxGlyphs = 64;
    const GlyphPage* mpPage = nullptr;
    u32 mCount = 0;
};
} // namespace

void TexStr_Render(TexStr* s, HashTab* cache, int) {
    if (!s || !s->text || !s->text[0]) return;
    const f32 sx = s->scaleX, sy = s->scaleY;
    const f32 fontScale = glTextMgr::maFonts ? glTextMgr::maFonts->scale : 1.0f;
    // The alignment below needs the size. Without a cache the width and height last stored are
    // used.
    if (cache) TexStr_CalcSize(s, (int)(sy * fontScale), 0, *cache);

    // X is the right edge, the left edge or the middle of the text. With a width of 100 and x at
    // 320 the pen starts at 220, 320 or 270. Vertically, a height of 40 and y at 100 start it at
    // 140 for bottom, 100 for top and 120 for middle.
    f32 penX = s->x, penY = s->y;
    const u32 h = s->flags & 0xF, v = s->flags & 0xF0;
    if (h == TEXSTR_RIGHT)
        penX -= s->width;
    else if (h != TEXSTR_LEFT)
        penX -= s->width * 0.5f;
    if (v == TEXSTR_BOTTOM)
        penY += s->height;
    else if (v != TEXSTR_TOP)
        penY += s->height * 0.5f;

    const bool texturing = glIsEnabled(GL_TEXTURE_2D), culling = glIsEnabled(GL_CULL_FACE),
               blending = glIsEnabled(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glDepthMask(0);

    f32 lastAdjust = 0.0f;
    bool hadAdjust = false;
    unsigned char pixelW = 0, pixelH = 0;
    glTextMgr::GetSize(pixelW, pixelH);
    // May be null when there is no page for this size; glyphs are then drawn from their own
    // textures.
    const GlyphPage* page = GlyphPage_Find(pixelW, pixelH);
    GlyphBatch batch;
    const u8 cr = (u8)s->colour, cg = (u8)(s->colour >> 8), cb = (u8)(s->colour >> 16),
             ca = (u8)(s->colour >> 24);
    for (const char* p = s->text; *p; ++p) {
        u8 c = (u8)*p;
        if (glTextMgr::IsIconCode(c)) {
            batch.Flush();
            DrawIcon(s, c, p + 1, penX, penY, lastAdjust, hadAdjust, cache);
            continue;
        }
        // Set again for each character, because DrawIcon leaves the colour white.
        glColor4ub(cr, cg, cb, ca);
        auto* g = const_cast<FontBufferCacheElement*>(Glyph(cache, c));
        if (!g) {
            // not cached (no font, or the glyph heaps are full): nothing to draw or advance by
            if (c == '\\' && p[1]) ++p;
            continue;
        }
        g->lastUsed = glTextMgr::GetFrameCount();
        const f32 lineStep = s->scaleY * fontScale - 0.5f;
        // Moves the pen from the line's height to the glyph's bottom edge and is taken back at the
        // end of the loop. A path that skipped the second step would shift the rest of the line.
        const f32 offset = std::trunc(sy * (f32)((s32)g->bottom - (s32)g->halfCapHeight));
        penY += offset;
        if (c == '\\' && p[1]) {
            c = (u8) * ++p;
            if (c == 'n')
                c = '\n';
            else if (c == 't')
                c = '\t';
        }
        const f32 advance = std::trunc((f32)g->advance * sx), left = std::trunc((f32)g->leftBearing * sx);
        if (c == '\n') {
            penY -= lineStep;
        } else if (c == ' ') {
            penX += advance;
        } else if (c == '\t') {
            penX += 3.0f * advance;
        } else if (page && page->Has(g->character)) {
            // The pen moves by the left bearing before drawing and by the remainder after it, so
            // an advance of 12 with a bearing of 2 still adds up to 12.
            penX += left;
            const f32 W = std::floor((f32)g->bitmapWidth * sx), H = std::floor((f32)g->bitmapRows * sy);
            batch.Add(page, g, std::floor(penX), std::floor(penY), W, H);
            penX += advance - left;
        } else {
            // This glyph has its own texture, which must not be bound inside the batch's open
            // primitive.
            batch.Flush();
            glBindTexture(8, g->key);
            glTexParameteri(8, GL_TEXTURE_MIN_FILTER, GX_LINEAR);
            glTexParameteri(8, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
            glTexParameteri(8, GL_TEXTURE_WRAP_S, GX_CLAMP);
            glTexParameteri(8, GL_TEXTURE_WRAP_T, GX_CLAMP);
            glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
            penX += left;
            const f32 X = std::floor(penX), Y = std::floor(penY);
            const f32 W = std::floor((f32)g->bitmapWidth * sx), H = std::floor((f32)g->bitmapRows * sy);
            glBegin(GX_TRIANGLESTRIP);
            glTexCoord2f(0, g->vExtent);
            glVertex3f(X, Y, 0);
            glTexCoord2f(g->uExtent, g->vExtent);
            glVertex3f(X + W, Y, 0);
            glTexCoord2f(0, 0);
            glVertex3f(X, Y + H, 0);
            glTexCoord2f(g->uExtent, 0);
            glVertex3f(X + W, Y + H, 0);
            glEnd();
            penX += advance - left;
        }
        penY -= offset;
    }
    // Must come before the state is put back; the batch's destructor would end the primitive only
    // after that.
    batch.Flush();

    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    if (!blending) glDisable(GL_BLEND);
    if (!texturing) glDisable(GL_TEXTURE_2D);
    if (culling) glEnable(GL_CULL_FACE);
    // Depth writes were not saved above: they are on after this call whatever they were before.
    glDepthMask(1);
}
