// Measuring, word wrap and the wrapped, paged and world-located prints of the text manager.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/boot_wii.h"
#include "render/camera_manager.h"
#include "render/font_page.h"
#include "render/fontset.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "ui/gl_text_mgr.h"
#include "ui/tex_str.h"

// Sums the advances of glyphs cached at the current size and returns the widest line. A character
// without a cached glyph adds nothing, so CacheStringTextureBuffers has to run on the text at this
// size first. Icon codes take their width from the fontset instead.
float glTextMgr::CalcWidth(const char* text, float) {
    Create();
    if (!text) return 0.0f;
    const glTextMgr* m = mpMgr;
    f32 line = 0.0f, widest = 0.0f;
    for (const char* p = text; *p; ++p) {
        u8 c = (u8)*p;
        if (IsIconCode(c)) {
            if (maFonts) line += m->mScaleX * Fontset_CharW(maFonts, c);
        } else if (const FontBufferCacheElement* g = FindGlyph(c)) {
            line += (f32)g->advance * m->mScaleX;
        }
        if (c == '\\' && p[1]) {
            c = (u8) * ++p;
            if (c == 'n') c = '\n';
        }
        if (c == '\n') {
            if (line > widest) widest = line;
            line = 0.0f;
        }
    }
    // The last line has no newline behind it to record its width, so it is compared here.
    return line > widest ? line : widest;
}

// The scaled page height is cut to a whole number before s is applied: height 32 at scale 1 gives
// 31.5, cut to 31, and s = 2 returns 62. While the page height is 0, the -0.5 is cut to 0.
float glTextMgr::CalcHeight(float s) {
    Create();
    const f32 scaleY = maFontString ? maFontString->scaleY : 1.0f;
    return s * (f32)(s32)(scaleY * maFontPageH - 0.5f);
}

// An index out of range gives an empty string, not null, so the result can go straight to a "%s".
const char* glTextMgr::GetLine(int i) {
    return mpMgr && i >= 0 && i < (int)mpMgr->mLineCount && mpMgr->maLines[i] ? mpMgr->maLines[i] : "";
}

// Fills maLines one byte at a time and measures the growing line after each byte, so the text's
// glyphs must be cached at the current size beforehand. During the loop mLineCount is the index of
// the line being filled; only the last statement turns it into a count. Text beyond kMaxLines
// lines is dropped.
void glTextMgr::WordWrap(const char* text, float width, int maxChars) {
    Create();
    glTextMgr* m = mpMgr;
    for (char* line : m->maLines)
        if (!line) return; // short of memory at creation
    m->mLineCount = 0;
    m->maLines[0][0] = 0;
    if (!text) text = "";
    const bool caps = CapsLock() && m->mSizeKey == Cinder::Crc32("big").Value();
    // One byte of each line buffer is kept for the terminator.
    if (maxChars < 1 || maxChars > kLineSize - 1) maxChars = kLineSize - 1;
    // n is the line's length in bytes; b is the position just after its last space that fitted, 0
    // while there is none.
    u32 n = 0, b = 0;
    while (m->mLineCount < kMaxLines && *text) {
        char c = *text++;
        if (caps && c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        if (c == '\\' && *text) {
            c = *text++;
            if (c == 'n') c = '\n';
        }
        if (c == '\n') {
            if (++m->mLineCount < kMaxLines) m->maLines[m->mLineCount][0] = 0;
            n = b = 0;
            continue;
        }
        char* line = m->maLines[m->mLineCount];
        if (n >= u32(maxChars)) {
            // full: broken at its last space, or else here (never inside a UTF-8 sequence)
            if (b == 0) {
                // With 10 bytes held, the last two being E2 82, and c = AC, b steps from 10 to 9
                // and then to 8, so all three bytes meet on the next line. If the sequence fills
                // the line from its start, b returns to n, since moving everything would leave an
                // empty line.
                b = n;
                if ((u8(c) & 0xC0) == 0x80) { // c continues a character: its lead byte moves too
                    while (b > 0 && (u8(line[b - 1]) & 0xC0) == 0x80) --b;
                    b = b > 1 ? b - 1 : n;
                }
            }
            // No line is left to take the rest: the current one stays as it is and wrapping ends.
            if (m->mLineCount + 1 >= kMaxLines) break;
            const u32 moved = n - b;
            std::memcpy(m->maLines[m->mLineCount + 1], line + b, moved);
            m->maLines[m->mLineCount + 1][moved] = 0;
            line[b] = 0;
            n = moved;
            b = 0;
            line = m->maLines[++m->mLineCount];
        }
        line[n++] = c;
        line[n] = 0;
        // The new width must stay below the limit. With 10-pixel characters and width 100, "hello
        // worl" reaches 100: b is 6, the line keeps "hello " and the 4 bytes "worl" open the next
        // one. With no space to break at, the line grows on until the byte limit or a newline.
        if (CalcWidth(line) < width) {
            if (c == ' ') b = n;
        } else if (b > 0) {
            const u32 moved = n - b;
            if (m->mLineCount + 1 < kMaxLines)
                std::memcpy(m->maLines[m->mLineCount + 1], line + b, moved + 1);
            line[b] = 0;
            n = moved;
            b = 0;
            ++m->mLineCount;
        }
    }
    // From index to count. Empty text therefore counts as one empty line; if the lines ran out,
    // the index already equals kMaxLines.
    if (m->mLineCount < kMaxLines) ++m->mLineCount;
}

// Turns the block's anchor into the position of its first line. It reads NumLines(), so the text
// must have been wrapped already.
void CalculateXYAlignedValues(float& x2, float& y2, float& step2, glTextBase::AlignFlags_t align, float x,
                              float y, float width, float step) {
    step2 = step;
    switch (align & 7) {
    case 2:
        x2 = x;
        break;
    case 4:
        x2 = x + width;
        break;
    case 1:
        x2 = x + width * 0.5f;
        break;
    default:
        x2 = 0.0f;
        break;
    }
    // Lines run downwards by subtracting step. For 3 lines, step 20 and y = 100, h is 40: align 16
    // starts at 140 and ends on 100, align 32 starts at 120 and ends on 80.
    const f32 h = step * (f32)((s32)glTextMgr::NumLines() - 1);
    switch (align & 0x38) {
    case 16:
        y2 = y + h;
        break;
    case 32:
        y2 = y + h * 0.5f;
        break;
    default:
        y2 = y;
        break;
    }
}

namespace {
// Formats, selects the size, caches the glyphs and wraps: the block's reference point follows.
// A queued line keeps glTextBase::kTextSize - 1 bytes, so a queued block wraps to that at most.
void Layout(char* buffer, Cinder::Crc32 size, float width, bool queued, const char* format, va_list args) {
    if (format)
        std::vsnprintf(buffer, glTextMgr::kFormatSize, format, args);
    else
        buffer[0] = 0;
    // The order matters: the size picks the cache keys, caching creates the glyphs under them, and
    // the wrap measures those glyphs.
    glTextMgr::SetSize(size);
    glTextMgr::CacheStringTextureBuffers(buffer);
    glTextMgr::WordWrap(buffer, width, queued ? glTextBase::kTextSize - 1 : glTextMgr::kLineSize - 1);
}

// Prints the wrapped lines [from, to) downwards from (x, y): queued, or now in the given size.
void PrintLines(float x, float y, float step, int from, int to, float red, float green, float blue, float alpha,
                glTextBase::AlignFlags_t align, Cinder::Crc32 size, bool now) {
    // The wrapped text goes through "%s", so a percent sign in it is not formatted a second time.
    for (int i = from; i < to; ++i, y -= step) {
        if (now)
            glTextMgr::printNow(x, y, red, green, blue, alpha, align, size, "%s", glTextMgr::GetLine(i));
        else
            glTextMgr::print(x, y, red, green, blue, alpha, align, "%s", glTextMgr::GetLine(i));
    }
}
} // namespace

// print copies a line into its record, so the next wrap may reuse the line buffers before Render
// draws this block.
void glTextMgr::printWrap(float x, float y, float step, float width, float red, float green, float blue,
                          float alpha, glTextBase::AlignFlags_t align, Cinder::Crc32 size, const char* format,
                          ...) {
    char buffer[kFormatSize];
    va_list args;
    va_start(args, format);
    Layout(buffer, size, width, true, format, args);
    va_end(args);
    float x2, y2, step2;
    CalculateXYAlignedValues(x2, y2, step2, align, x, y, width, step);
    PrintLines(x2, y2, step2, 0, NumLines(), red, green, blue, alpha, align, size, false);
}

void glTextMgr::printWrapNow(float x, float y, float step, float width, float red, float green, float blue,
                             float alpha, glTextBase::AlignFlags_t align, Cinder::Crc32 size,
                             const char* format, ...) {
    char buffer[kFormatSize];
    va_list args;
    va_start(args, format);
    Layout(buffer, size, width, false, format, args);
    va_end(args);
    float x2, y2, step2;
    CalculateXYAlignedValues(x2, y2, step2, align, x, y, width, step);
    PrintLines(x2, y2, step2, 0, NumLines(), red, green, blue, alpha, align, size, true);
}

void glTextMgr::printWrapNowWithTime(float x, float y, float step, float width, float red, float green,
                                     float blue, float alpha, glTextBase::AlignFlags_t align,
                                     int linesPerPage, float duration, float time, Cinder::Crc32 size,
                                     const char* format, ...) {
    char buffer[kFormatSize];
    va_list args;
    va_start(args, format);
    Layout(buffer, size, width, false, format, args);
    va_end(args);
    float x2, y2, step2;
    CalculateXYAlignedValues(x2, y2, step2, align, x, y, width, step);
    // A page is identified by its first line p and shown while time lies in [duration * p / n,
    // duration * (p + k) / n). With 5 lines, 2 per page and duration 10, the pages run 0 to 4, 4
    // to 8 and 8 to 12, so a short last page outlasts the duration. Every page starts at y2.
    const int n = NumLines(), k = linesPerPage < 1 ? 1 : linesPerPage;
    for (int p = 0; p < n; p += k) {
        if (time < duration * (f32)p / (f32)n || time >= duration * (f32)(p + k) / (f32)n) continue;
        PrintLines(x2, y2, step2, p, p + k < n ? p + k : n, red, green, blue, alpha, align, size, true);
        break;
    }
}

void glTextMgr::printAtLocation(float wx, float wy, float wz, float dx, float dy, float red, float green,
                                float blue, float alpha, const char* format, ...) {
    Create();
    char buffer[kFormatSize];
    va_list args;
    va_start(args, format);
    if (format)
        std::vsnprintf(buffer, sizeof buffer, format, args);
    else
        buffer[0] = 0;
    va_end(args);
    const Viewport* view = CameraManager::GetCurrentViewport();
    if (!view) return;
    // the layer keeps the model-view as the hardware does, the transpose of the caller layout
    float hw[16] = {}, model[16];
    glGetFloatv(GL_MODELVIEW_MATRIX_QUERY, hw);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            model[r * 4 + c] = hw[c * 4 + r];
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT_QUERY, viewport);
    float sx, sy, sz;
    gluProject(wx, wy, wz, model, &view->projDepth.m[0][0], viewport, &sx, &sy, &sz);
    // Points off the screen or outside the depth range are dropped. Written as a negated test, it
    // also rejects coordinates that are not numbers.
    if (!(sx > 0.0f && sx < ORTHO_W && sy > 0.0f && sy < ORTHO_H && sz > 0.1f && sz < mpMgr->mZClip)) return;
    print(sx + dx, sy + dy, red, green, blue, alpha, 2, "%s", buffer);
}
