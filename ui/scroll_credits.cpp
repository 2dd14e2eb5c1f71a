// The scrolling credits, their "scrollcredits" descriptor and the reading of the credits file.
#include "ui/scroll_credits.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/files/database.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "host/dvd/dvd.h"
#include "host/gx/gx_enum.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"
#include "ui/gl_text_mgr.h"
#include "ui/ui_descs.h"

// Null also when Create found no descriptor; IsDone then reports true, so a caller waiting for the
// credits moves on.
ScrollCredits* ScrollCredits::mpInstance = nullptr;

namespace {
constexpr float kByte = 0.003921568859368563f; // 1/255
constexpr float kDefaultScrollRate = 0.2f;      // screen heights a second

// Turns a member name into its byte offset in the record, the form in which the rows below address
// their fields.
#define AT(field) s32(offsetof(ScrollCreditsDesc, field))
using Desc::Float;
using Desc::Ranged;
// The rows tie script names to members of ScrollCreditsDesc, with defaults and ranges. Colours are
// given as 0 to 255 here and reach the renderer as 0 to 1 through Fixup; alpha, positions and fade
// limits are fractions from the start.
const DescriptorEntry aScrollCreditsRows[] = {
    Desc::Group("settings"),
    Ranged(Desc::Vector("textcolor", AT(textColor), 0, 0, 0), 0, 255, 0.51f),
    Ranged(Desc::Vector("bgcolor", AT(bgColor), 0, 0, 0), 0, 255, 0.51f),
    Float(DESC_FLOAT, "bgalpha", AT(bgAlpha), 0.7f, 0, 1, 0.002f),
    Desc::Text("path", AT(path), 64),
    Float(DESC_FLOAT, "scrollrate", AT(scrollRate), kDefaultScrollRate, 0, 10, 0.02f),
    Float(DESC_FLOAT, "leftalignx", AT(leftAlignX), 0.1f, 0, 1, 0.002f),
    Float(DESC_FLOAT, "rightalignx", AT(rightAlignX), 0.9f, 0, 1, 0.002f),
    Ranged(Desc::Int(DESC_INT, "numlines", AT(numLines), 0), 27, 27, 1),
    Desc::Group("fading"),
    Float(DESC_FLOAT, "fadeinstarty", AT(fadeInStartY), 0.05f, 0, 1, 0.002f),
    Float(DESC_FLOAT, "fadeinendy", AT(fadeInEndY), 0.2f, 0, 1, 0.002f),
    Float(DESC_FLOAT, "fadeoutstarty", AT(fadeOutStartY), 0.8f, 0, 1, 0.002f),
    Float(DESC_FLOAT, "fadeoutendy", AT(fadeOutEndY), 0.95f, 0, 1, 0.002f),
    Desc::Group("fonts"),
    Float(DESC_FLOAT, "normalsizex", AT(normalSizeX), 1, 0, 10, 0.02f),
    Float(DESC_FLOAT, "normalsizey", AT(normalSizeY), 1, 0, 10, 0.02f),
    Float(DESC_FLOAT, "headersizex", AT(headerSizeX), 1, 0, 10, 0.02f),
    Float(DESC_FLOAT, "headersizey", AT(headerSizeY), 1, 0, 10, 0.02f),
    Float(DESC_FLOAT, "smallsizex", AT(smallSize), 1, 0, 10, 0.02f),
    Float(DESC_FLOAT, "smallsizey", AT(smallSize), 1, 0, 10, 0.02f),
};
#undef AT

// Scales the colours in place, 255 to 1 and 51 to 0.2, so it may run only once on a record.
// bgAlpha is already a fraction and stays untouched.
void Fixup(void* record) {
    auto* d = static_cast<ScrollCreditsDesc*>(record);
    for (int i = 0; i < 3; ++i) {
        d->textColor[i] *= kByte;
        d->bgColor[i] *= kByte;
    }
}

bool Finite(float v) {
    return std::isfinite(v);
}
} // namespace

void ScrollCreditsDesc_Register() {
    DescMgr::RegisterType(int(Cinder::Crc32("scrollcredits").Value()), "scrollcredits", nullptr, Fixup,
                          int(sizeof(ScrollCreditsDesc)), aScrollCreditsRows,
                          int(sizeof aScrollCreditsRows / sizeof aScrollCreditsRows[0]), nullptr);
}

ScrollCredits::ScrollCredits(const ScrollCreditsDesc* desc) : mpDesc(desc) {
    // The path buffer is as large as both parts together, so the joined name fits with its ending
    // zero.
    char name[32], path[sizeof desc->path + sizeof name];
    std::snprintf(name, sizeof name, "%s.cre", "credits");
    char folder[sizeof desc->path + 1] = {};
    std::memcpy(folder, desc->path, sizeof desc->path); // the field need not end with a zero
    // No separator is inserted: the descriptor's path has to end with its own slash.
    std::snprintf(path, sizeof path, "%s%s", folder, name);
    // This only asks for the file. The text comes later through LoadCredits, which drops it unless
    // Create has already stored the instance; until then the column stands still.
    DB_QFile(10, path, nullptr, nullptr);
    mnLines = desc->numLines;
    // The upper bound is the size of maSlots. The lower one keeps mnLines - 2, the divisor below,
    // at 1 or more.
    if (mnLines > kSlots || mnLines < 3) {
        const int bounded = mnLines > kSlots ? kSlots : 3;
        OSReport("ScrollCredits: numlines %d is outside 3..%d; %d line slots are used\n", mnLines, kSlots, bounded);
        mnLines = bounded;
    }
    mfTop = ORTHO_H;
    // The column is two steps taller than the screen, so lines can enter and leave out of sight.
    // With 27 lines a step is 1/25 of the height.
    mfStep = ORTHO_H / float(mnLines - 2);
    // a rate of 0 would hold the credits on the screen for good, never done: they roll at the default rate
    const float rate = Finite(desc->scrollRate) && desc->scrollRate > 0 ? desc->scrollRate : kDefaultScrollRate;
    // Seconds for one unit of upward movement. At a rate of 0.2 and a height of 480, that is 96
    // units a second, or about 0.0104 seconds each.
    mfInterval = 1.0f / (rate * ORTHO_H);
    for (int i = 0; i < mnLines; ++i) {
        maSlots[i].flags = 0;
        std::snprintf(maSlots[i].text, kSlotText, " \n");
        // Slot 0 starts at the top edge and the others follow downward. With 27 lines the last is
        // 26 steps down, one step below the bottom edge.
        maSlots[i].y = ORTHO_H - float(i) * mfStep;
    }
}

// To be called while the descriptor's storage still exists: the record is copied into the object
// and mpDesc redirected to the copy. Once that is done, later calls return at once.
void ScrollCredits::DescsGoing() {
    if (mpDesc == &mKeptDesc || !DescMgr::IsGoing(mpDesc)) return;
    mKeptDesc = *mpDesc;
    mpDesc = &mKeptDesc;
}

ScrollCredits::~ScrollCredits() {
    if (mpText) Mem_Free(mpText);
}

void ScrollCredits::Create() {
    HostCallLog_Add("ScrollCredits::Create()");
    if (mpInstance) return;
    const int key = int(Cinder::Crc32("scrollcredits").Value());
    const auto* desc = static_cast<const ScrollCreditsDesc*>(DescMgr::FindID(key, key));
    if (!desc) {
        OSReport("ScrollCredits: the game's data holds no \"scrollcredits\" descriptor; no credits are shown\n");
        return;
    }
    mpInstance = new ScrollCredits(desc);
}

void ScrollCredits::Destroy() {
    HostCallLog_Add("ScrollCredits::Destroy()");
    delete mpInstance;
    mpInstance = nullptr;
}

// Takes a copy, so the caller keeps ownership of data and may free it afterwards. An earlier text
// is freed first; the slots on screen and the blank count are not reset.
void ScrollCredits::LoadCredits(const char* data, unsigned length) {
    HostCallLog_Add("ScrollCredits::LoadCredits(%u bytes)", length);
    ScrollCredits* s = mpInstance;
    if (!s || !data) return;
    if (s->mpText) Mem_Free(s->mpText);
    s->mpText = length ? static_cast<char*>(_Mem_Alloc(length)) : nullptr;
    if (length && !s->mpText) {
        OSReport("ScrollCredits: no memory for the %u-byte credits text\n", length);
        s->mpRead = s->mpEnd = nullptr;
        return;
    }
    if (length) std::memcpy(s->mpText, data, length);
    s->mpRead = s->mpText;
    s->mpEnd = s->mpText + length;
    // A non-null mpRead is what lets UpdateInternal run, so an empty file needs some address here.
    // It is never read through, because mpText is null and the two pointers are equal; blank lines
    // roll until IsDone.
    if (!length) s->mpRead = s->mpEnd = reinterpret_cast<const char*>(s); // arrived, and empty
}

void ScrollCredits::Update(const Input*, float t) {
    if (mpInstance) mpInstance->UpdateInternal(t);
}

bool ScrollCredits::IsDone() {
    // no credits (no descriptor) are done at once
    return !mpInstance || mpInstance->mnBlanks > mpInstance->mnLines;
}

void ScrollCredits::Render() {
    // The raw pointer goes into the queue and RenderCB uses it untested, so the instance has to
    // live until the callback has run.
    if (mpInstance) RenderObj_AddCB(13, 0, RenderCB, mpInstance, nullptr, 0.0f);
}

void ScrollCredits::RenderCB(void* self) {
    static_cast<ScrollCredits*>(self)->RenderInternal();
}

// Codes set flags and leave no characters behind: "\h\lCast" gives HEADER and LEFT with the text
// "Cast". Flags are only added, so the caller clears them before reusing a slot.
void ScrollCredits::ParseLine(const char* line, int length, Slot* slot) {
    int n = 0;
    for (int i = 0; i < length; ++i) {
        char c = line[i];
        if (c == '\\') {
            if (++i >= length) break; // a backslash ending the line drops
            switch (line[i]) {
            case 'h': slot->flags |= HEADER; continue;
            case 's': slot->flags |= SMALL; continue;
            case 'l': slot->flags |= LEFT; continue;
            case 'r': slot->flags |= RIGHT; continue;
            case '\\': c = '\\'; break;
            default: continue; // an unknown code drops both characters
            }
        }
        // Keeps one place for the ending zero. Codes after the cut are still honoured, as the loop
        // runs to the end of the line.
        if (n < kSlotText - 1) slot->text[n++] = c; // a longer line is cut
    }
    slot->text[n] = 0;
}

// Consumes one line for each call: "A\r\n\r\nB" yields "A", an empty line and "B". An empty line
// still takes up a slot and so leaves a gap in the column.
void ScrollCredits::ReadLine(Slot* slot) {
    const char* p = mpRead;
    const char* e = p;
    while (e < mpEnd && *e != '\r' && *e != '\n') ++e;
    ParseLine(p, int(e - p), slot);
    // past one line end: a carriage return and its line feed, or one of them; the data's end ends
    // the last line
    if (e < mpEnd && *e == '\r' && e + 1 < mpEnd && e[1] == '\n') e += 2;
    else if (e < mpEnd) e += 1;
    mpRead = e;
}

void ScrollCredits::UpdateInternal(float dt) {
    // Nothing moves before the text has arrived. A bad time step is refused here because a NaN
    // added to mfTimer would stay there for good.
    if (!mpRead || mfInterval <= 0.0f || !Finite(dt) || dt <= 0.0f) return;
    mfTimer += dt;
    // Movement is in whole units and the rest of the time is carried over: with an interval of
    // 0.01 and a timer of 0.025, the lines rise by 2 and 0.005 remains.
    const float whole = std::floor(mfTimer / mfInterval);
    if (whole <= 0.0f) return;
    mfTimer -= whole * mfInterval;
    for (int i = 0; i < mnLines; ++i) {
        Slot& s = maSlots[i];
        s.y += whole;
        if (s.y < mfTop) continue;
        // joins the bottom of the column, below the slot before it
        s.y = maSlots[i > 0 ? i - 1 : mnLines - 1].y - mfStep;
        // ParseLine only adds flags, so without this a header's style would pass to the next line
        // using the slot.
        s.flags = 0;
        s.text[0] = 0;
        if (mpText && mpRead < mpEnd) {
            ReadLine(&s);
        } else {
            std::snprintf(s.text, kSlotText, " ");
            ++mnBlanks;
        }
    }
}

// With the default limits, a line at 0.125 of the height has alpha 0.5 and one at 0.9 has a third.
// The outer limits are tested first; a slope is then reached only where its end lies beyond its
// start, so equal limits give a hard edge and no division by zero.
float ScrollCredits::Alpha(float y) const {
    const ScrollCreditsDesc* d = mpDesc;
    const float h = ORTHO_H;
    if (y <= d->fadeInStartY * h || y >= d->fadeOutEndY * h) return 0.0f;
    if (y <= d->fadeInEndY * h) return (y - d->fadeInStartY * h) / (h * (d->fadeInEndY - d->fadeInStartY));
    if (y >= d->fadeOutStartY * h) return (d->fadeOutEndY * h - y) / (h * (d->fadeOutEndY - d->fadeOutStartY));
    return 1.0f;
}

void ScrollCredits::RenderInternal() {
    const ScrollCreditsDesc* d = mpDesc;
    GL_PushOrtho();
    // Texturing is remembered because the background is a plain coloured quad; it comes back
    // before the text is printed if it was on.
    const bool texture = glIsEnabled(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(4, 5);
    glColor4f(d->bgColor[0], d->bgColor[1], d->bgColor[2], d->bgAlpha);
    glBegin(GX_TRIANGLESTRIP);
    glVertex3f(0, 0, 0);
    glVertex3f(ORTHO_W, 0, 0);
    glVertex3f(0, ORTHO_H, 0);
    glVertex3f(ORTHO_W, ORTHO_H, 0);
    glEnd();
    glDisable(GL_BLEND);
    if (texture) glEnable(GL_TEXTURE_2D);
    for (int i = 0; i < mnLines; ++i) {
        const Slot& s = maSlots[i];
        Cinder::Crc32 size("big");
        if (s.flags & HEADER) {
            glTextMgr::SetScale(d->headerSizeX, d->headerSizeY);
            size = Cinder::Crc32("normal");
        } else if (s.flags & SMALL) {
            glTextMgr::SetScale(d->headerSizeX, d->headerSizeY);
            size = Cinder::Crc32("small");
        } else {
            glTextMgr::SetScale(d->normalSizeX, d->normalSizeY);
        }
        const float a = Alpha(s.y);
        float x = 0.5f * ORTHO_W;
        u32 align = 0x10;
        // Centred is the default, and LEFT wins when a line carries both codes.
        if (s.flags & LEFT) x = d->leftAlignX * ORTHO_W, align = 0x12;
        else if (s.flags & RIGHT) x = d->rightAlignX * ORTHO_W, align = 0x14;
        // the line is text, never a print format
        if (a > 0.0f && s.text[0])
            glTextMgr::printNow(x, s.y, d->textColor[0], d->textColor[1], d->textColor[2], a, align, size, "%s",
                                s.text);
    }
    // The text scale is shared by everything printed through glTextMgr, so it is put back to 1 for
    // whoever prints next.
    glTextMgr::SetScale(1, 1);
    GL_PopOrtho();
}

// Owns entry->data once past the first test and frees it at the end, whether or not the file is
// damaged; this is possible because LoadCredits has copied the text by then.
void ScrollCredits_ExtensionCB_cre(const DBFileQEntry* entry, const char*, void*) {
    if (!entry || !entry->data) return;
    // the credits are text: bytes no text has mean a damaged file, whose lines would show as boxes
    const char* text = static_cast<const char*>(entry->data);
    char name[sizeof(DBFileQEntry::name)];
    // The name field may be filled to its last byte, so the copy gets its own ending zero before
    // it is printed.
    std::memcpy(name, entry->name, sizeof name - 1);
    name[sizeof name - 1] = 0;
    bool damaged = false;
    for (u32 i = 0; i < entry->size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass, so accented characters do not count as damage.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
            OSReport("Dataset: '%s' holds bytes that are no text (0x%02x at %u): it is damaged\n", name, c, i);
            damaged = true;
            break;
        }
    }
    // the last line is the end line: without it the file was cut (a last line without its line end is
    // whole; only the end line tells a cut file from a whole one)
    u32 size = entry->size;
    if (!damaged) {
        // Steps back over one line end, then to the start of the last line. For "A\n", the end
        // line and "\r\n", end drops by 2 and start stops at 2, so the size becomes 2 and only
        // "A\n" is shown.
        u32 end = size;
        if (end > 0 && text[end - 1] == '\n') --end;
        if (end > 0 && text[end - 1] == '\r') --end;
        u32 start = end;
        while (start > 0 && text[start - 1] != '\n' && text[start - 1] != '\r')
            --start;
        const u32 marker = sizeof kCreditsEndLine - 1;
        if (end - start == marker && std::memcmp(text + start, kCreditsEndLine, marker) == 0) {
            size = start; // the lines before it
        } else {
            OSReport("Dataset: '%s' is cut short (its last line is not the end line %s): it is damaged\n", name,
                     kCreditsEndLine);
            damaged = true;
        }
    }
    // Damage is reported but does not stop the credits: the text is still loaded, at its full
    // size.
    if (damaged) DVDHost_NoteDamaged(name);
    ScrollCredits::LoadCredits(text, size);
    Mem_Free(entry->data);
}
