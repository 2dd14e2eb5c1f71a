/*
 * Splits a localised string into timed lines, steps through them as time passes and draws the
 * current one. StartText fills the line slots and sets the current index to 0, Update moves it on
 * by the timer, and an index of -1 means that nothing is shown. Render only queues RenderCB, which
 * reads the shared state again when the bin is drawn. Scripts come in through a class table that
 * Create builds when there is none; it outlives the manager and is released by
 * DestroyKestrelClass.
 */
#include "ui/subtitle_mgr.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/files/db_strings.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "platform/movie.h"
#include "render/gl/gl_matrix.h"
#include "render/render_mgr.h"
#include "ui/gl_text_mgr.h"
#include "ui/overlay.h"
#include "ui/overlay_desc.h"

SubtitleMgr* SubtitleMgr::mpInstance = nullptr;
int SubtitleMgr::mDisplaySubtitles = 0;
int SubtitleMgr::mHiddenByPause = 0;

namespace {
KeptClassTable gpClassTable;

// The number of a marker's text; false (reported) for text that is no number or not a finite one.
bool MarkerValue(const char* begin, const char* end, float* value) {
    // The marker lies inside a longer text, so it is copied out and terminated; past 31 characters
    // it is cut.
    char buffer[32];
    const size_t n = std::min(size_t(end - begin), sizeof buffer - 1);
    std::memcpy(buffer, begin, n);
    buffer[n] = 0;
    float v = 0.0f;
    // A leading number is enough: "2.5s" reads as 2.5. An empty marker fails here, and the line
    // keeps the duration it had.
    if (std::sscanf(buffer, "%f", &v) != 1) return false;
    // "%f" also accepts "inf" and "nan". A NaN duration fails both comparisons in Update, so its
    // line would be passed at the first step.
    if (!std::isfinite(v)) {
        OSReport("SubtitleMgr: time marker \"%s\" is not a finite number; ignored\n", buffer);
        return false;
    }
    *value = v;
    return true;
}
} // namespace

void SubtitleMgr::Create() {
    HostCallLog_Add("SubtitleMgr::Create()");
    if (mpInstance) return;
    mpInstance = new SubtitleMgr;
    // a table of a machine that went is gone with it
    if (!gpClassTable) {
        gpClassTable = VM::NewTable(nullptr);
        if (gpClassTable) {
            VM::LockObject(gpClassTable);
            DScriptMgr::AddClassFunction(gpClassTable, "start", "subtitlemgr_start", 2, DStart, nullptr);
            DScriptMgr::AddClassFunction(gpClassTable, "displaySubtitles", "subtitlemgr_displaySubtitles", 1,
                                         DStart, nullptr);
            DScriptMgr::AddClassFunction(gpClassTable, "issubtitles", "subtitlemgr_issubtitles", 1, DIsSubtitles,
                                         nullptr);
            DScriptMgr::AddClassFunction(gpClassTable, "setsubtitles", "subtitlemgr_setsubtitles", 2,
                                         DSetSubtitles, nullptr);
        }
    }
    // Each new manager gets a fresh global table made from the class table, replacing what the
    // scripts' name held.
    if (gpClassTable)
        if (VM::VMObject* global = VM::NewTable(gpClassTable))
            VM::SetVarTable(Cinder::Crc32("subtitlemgr").Value(), global);
}

// The class table and the script global stay behind; a script's start then finds no instance and
// reports an error.
void SubtitleMgr::Destroy() {
    HostCallLog_Add("SubtitleMgr::Destroy()");
    delete mpInstance;
    mpInstance = nullptr;
}

void SubtitleMgr::DestroyKestrelClass() {
    if (gpClassTable) VM::UnlockObject(gpClassTable);
    gpClassTable = nullptr;
}

// An unknown key starts an empty text, which still clears the subtitle that was running.
void SubtitleMgr::Start(int textKey) {
    const char* text = DB_GetString(u32(textKey));
    StartText(text ? text : "");
}

// "{d}" closes a line, while "[t}" only sets its duration and leaves it open. In "One[3}{}Two[5}"
// the first line gets 3 seconds and the empty marker closes it with that value; the second gets 5
// - 3 = 2 and is closed by the end of the text. A "{d}" with no text before it makes an empty
// line, which works as a pause.
void SubtitleMgr::StartText(const char* text) {
    SubtitleMgr* m = mpInstance;
    if (!m) return;
    m->mLineCount = 0;
    m->mCurrentLine = -1;
    m->maLines[0].duration = kDefaultDuration;
    u32 k = 0;
    bool dropped = false;
    // The line being filled; past the last line, its text and markers are dropped.
    auto line = [m]() -> Line* { return m->mLineCount < u32(kMaxLines) ? &m->maLines[m->mLineCount] : nullptr; };
    for (const char* p = text; *p; ++p) {
        if (*p == '{' || *p == '[') {
            const bool absolute = *p == '[';
            const char* begin = p + 1;
            const char* end = begin;
            // Both kinds of marker end at '}'. One that is never closed takes the rest of the
            // text.
            while (*end && *end != '}')
                ++end;
            float value = 0.0f;
            Line* l = line();
            if (l && MarkerValue(begin, end, &value)) {
                // The time counts from the subtitle's start, so the durations of the lines already
                // closed are taken off.
                if (absolute)
                    for (u32 i = 0; i < m->mLineCount; ++i)
                        value -= m->maLines[i].duration;
                l->duration = value;
            }
            if (!absolute) {
                if (l) {
                    l->text[k] = 0;
                    ++m->mLineCount;
                    // Slots keep the values of earlier texts, so the duration is reset before the
                    // next line's markers are read.
                    if (Line* next = line()) next->duration = kDefaultDuration;
                } else {
                    dropped = true;
                }
                k = 0;
            }
            // The loop steps p once more: from the '}' to the next character, or from one before
            // the terminator onto it, so the scan cannot run past the end.
            p = *end ? end : end - 1;
            continue;
        }
        Line* l = line();
        if (l && k < u32(kLineSize - 1))
            l->text[k++] = *p;
        else
            dropped = true;
    }
    // Text after the last marker forms a line too, with the default duration unless a "[t}" set
    // one.
    if (k > 0) {
        if (Line* l = line()) {
            l->text[k] = 0;
            ++m->mLineCount;
        }
    }
    if (dropped)
        OSReport("SubtitleMgr: a subtitle holds more than %d lines or a line longer than %d characters; the "
                 "rest is left out\n",
                 kMaxLines, kLineSize - 1);
    if (m->mLineCount >= 1) {
        m->mCurrentLine = 0;
        m->mTimer = 0.0f;
    }
}

void SubtitleMgr::Stop() {
    if (mpInstance) mpInstance->mCurrentLine = -1;
}

// Moves on by one line at most in a call and drops the excess: with a duration of 2, a timer of
// 1.9 and a step of 0.3, the next line starts at 0, not at 0.2.
void SubtitleMgr::Update(float dt) {
    SubtitleMgr* m = mpInstance;
    if (!m || m->mCurrentLine < 0) return;
    const Line& l = m->maLines[m->mCurrentLine];
    if (l.duration <= 0.0f) return;
    m->mTimer += dt;
    if (m->mTimer <= l.duration) return;
    if (u32(m->mCurrentLine) + 1 >= m->mLineCount) {
        m->mCurrentLine = -1;
    } else {
        m->mTimer = 0.0f;
        ++m->mCurrentLine;
    }
}

void SubtitleMgr::Render() {
    if (mDisplaySubtitles && !mHiddenByPause && mpInstance && mpInstance->mCurrentLine >= 0)
        RenderObj_AddCB(13, 0, RenderCB, nullptr, nullptr, 0.0f);
}

void SubtitleMgr::RenderCB(void*) {
    SubtitleMgr* m = mpInstance;
    if (!m || m->mCurrentLine < 0) return;
    const Line& l = m->maLines[m->mCurrentLine];
    // Without an overlay the text starts at the origin and may use the full screen width.
    float x = 0.0f, y = 0.0f, width = ORTHO_W;
    u32 align = 1, size = Cinder::Crc32("normal").Value();
    if (const Overlay* o = Overlay::mpOverlay) {
        x = o->mfSubtitleX;
        y = o->mfSubtitleY;
        width = o->mfSubtitleWidth;
        align = u32(o->mnSubtitleAlign);
        size = CMovie::sbMoviePlaying ? o->mnSubtitleMovieFontSize : o->mnSubtitleFontSize;
    }
    float spacing = 0.04f, scale = 1.0f;
    if (const OverlayDesc* d = Overlay::SafeDesc()) {
        spacing = d->subtitleSpacing;
        scale = d->subtitleScale;
    }
    GL_PushOrtho();
    glTextMgr::SetScale(scale, scale);
    // The line is text, not a format: a "%" in it prints as it is.
    glTextMgr::printWrapNowWithTime(x, y, spacing * ORTHO_H, width, 1, 1, 1, 1, align, 3, l.duration, m->mTimer,
                                    Cinder::Crc32::FromKey(size), "%s", l.text);
    // The scale is state of the text manager, shared with other text, so it is put back to 1.
    glTextMgr::SetScale(1.0f, 1.0f);
    GL_PopOrtho();
}

const char* SubtitleMgr::CurrentText() {
    const int i = CurrentLine();
    return i >= 0 ? mpInstance->maLines[i].text : nullptr;
}

const SubtitleMgr::Line* SubtitleMgr::GetLine(int i) {
    // Bounded by the lines in use, not by the array: slots past the count may hold an earlier
    // text.
    return mpInstance && i >= 0 && u32(i) < mpInstance->mLineCount ? &mpInstance->maLines[i] : nullptr;
}

void SubtitleMgr::DStart(int nargs, int result) {
    // The result is set first, so that the early returns below leave nil too.
    VM::ReturnNil(result);
    if (!mpInstance) {
        VM::Error("Error, subtitlemgr doesn't exist");
        return;
    }
    // "displaySubtitles" is declared with the table alone: without a key it reports the syntax.
    if (nargs < 2 || !VM::IsUserdata(1)) {
        VM::Error("Error: Syntax is subtitlemgr:start('text_id')");
        return;
    }
    Start(int(VM::GetStack(1)->value));
}

void SubtitleMgr::DIsSubtitles(int, int result) {
    VM::ReturnBool(result, mDisplaySubtitles ? 1 : 0);
}

void SubtitleMgr::DSetSubtitles(int nargs, int result) {
    if (nargs >= 2) mDisplaySubtitles = int(VM::GetStack(1)->value);
    VM::ReturnNil(result);
}
