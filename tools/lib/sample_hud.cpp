// The sample disc's heads-up display.
#include "tools/lib/sample_hud.h"

#include <cmath>

#include "core/crc32.h"
#include "core/dataset.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/script_asm.h"
#include "tools/lib/tex_rom_writer.h"

namespace {
// Digits 0 to 9 as 3 by 5 bitmaps, rows top first, bit 2 the left column.
constexpr u8 kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
                               {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

void Put(GxImage& img, u32 x, u32 y, u8 r, u8 g, u8 b, u8 a) {
    if (x >= img.width || y >= img.height) return;
    u8* p = &img.rgba[(y * img.width + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

// A strip of cells of 16 by 24 texels, top first: an optional blank cell, then the digits 0 to 9,
// light on dark.
GxImage DigitStrip(bool blank) {
    const u32 cells = blank ? 11 : 10, w = 16, h = 24;
    GxImage img = TexRomWriter_Solid(w, h * cells, 20, 24, 36);
    for (u32 c = blank ? 1 : 0; c < cells; ++c) {
        const u8* d = kDigits[c - (blank ? 1 : 0)];
        for (u32 row = 0; row < 5; ++row)
            for (u32 col = 0; col < 3; ++col) {
                if (!(d[row] & (4 >> col))) continue;
                for (u32 y = 0; y < 4; ++y)
                    for (u32 x = 0; x < 4; ++x)
                        Put(img, 2 + col * 4 + x, c * h + 2 + row * 4 + y, 250, 230, 140, 255);
            }
    }
    return img;
}

// A frame of the colour around a clear middle.
GxImage Frame(u32 w, u32 h, u8 r, u8 g, u8 b, u32 edge) {
    GxImage img = TexRomWriter_Solid(w, h, 0, 0, 0, 0);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            if (x < edge || y < edge || x >= w - edge || y >= h - edge) Put(img, x, y, r, g, b, 255);
    return img;
}

// A ring (with a gap when asked), white on clear.
GxImage Ring(u32 size, float inner, float outer, bool gap) {
    GxImage img = TexRomWriter_Solid(size, size, 0, 0, 0, 0);
    const float c = float(size - 1) * 0.5f;
    for (u32 y = 0; y < size; ++y)
        for (u32 x = 0; x < size; ++x) {
            const float dx = float(x) - c, dy = float(y) - c, d = std::sqrt(dx * dx + dy * dy) / c;
            if (d < inner || d > outer) continue;
            if (gap && dx > 0 && dy > 0) continue;
            Put(img, x, y, 255, 255, 255, 255);
        }
    return img;
}

void Add(DatasetWriter& w, const char* name, const GxImage& img) {
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32(name).Value(), TexRomWriter_Build(img, {}));
}
} // namespace

void SampleHud_AddTextures(DatasetWriter& w) {
    Add(w, "hud_bar_frame", Frame(64, 8, 240, 240, 240, 1));
    Add(w, "hud_bar_fill", TexRomWriter_Solid(8, 8, 215, 40, 40));
    Add(w, "hud_digits", DigitStrip(true));
    Add(w, "hud_timer_digits", DigitStrip(false));
    // the wheels' glass: a faint blue over the digits (the same everywhere, as it is drawn turned)
    Add(w, "hud_digit_glass", TexRomWriter_Solid(8, 8, 120, 150, 255, 40));
    GxImage colon = TexRomWriter_Solid(8, 24, 0, 0, 0, 0);
    for (u32 y : {7u, 8u, 15u, 16u})
        for (u32 x : {3u, 4u})
            Put(colon, x, y, 250, 230, 140, 255);
    Add(w, "hud_colon", colon);
    Add(w, "hud_cursor", Ring(32, 0.55f, 0.95f, false));
    Add(w, "hud_loadicon", Ring(32, 0.5f, 0.95f, true));
    // the backing of a line over the world: a dark translucent band
    Add(w, "hud_backing", TexRomWriter_Solid(8, 8, 8, 10, 16, 185));
}

std::string SampleHud_Script() {
    return
        // hud_show(arg): the HUD over the running mission: the health bar upper left, the score upper
        // right (it keeps its points through a mission; a new score shows them at once, its digits
        // standing on them, not rolling to them), the health read at once and ten times a second from
        // then on (hud_rearm).
        ".function hud_show 1\n"
        "    getg r1, hud_health\n"
        "    jt r1, shown\n"
        "    getg r2, overlay\n"
        "    getf r3, r2, addbar\n"
        "    move r10, r2\n"
        "    udata r11, hud_bar_frame\n"
        "    num r12, 0.04\n"
        "    num r13, 0.9\n"
        "    num r14, 0.04\n"
        "    num r15, 0.34\n"
        "    num r16, 1\n"
        "    udata r17, hud_bar_fill\n"
        "    udata r18, grow_right\n"
        "    num r19, 0\n"
        "    num r20, 0\n"
        "    num r21, 0.33\n"
        "    num r22, 0.03\n"
        "    num r23, 1\n"
        "    bool r24, true\n"
        "    call r3, 10, 15, r4\n"
        "    setg hud_health, r4\n"
        "    getf r3, r2, addrollerscore\n"
        "    move r10, r2\n"
        "    udata r11, hud_digits\n"
        "    udata r12, hud_digits\n"
        "    num r13, 0.004\n"
        "    num r14, 6\n"
        "    udata r15, hud_digit_glass\n"
        "    num r16, 0.7\n"
        "    num r17, 0.875\n"
        "    num r18, 0.07\n"
        "    num r19, 0.26\n"
        "    num r20, 1\n"
        "    num r21, 1\n"
        "    bool r22, true\n"
        "    call r3, 10, 13, r4\n"
        "    setg hud_score, r4\n"
        "    getg r11, hud_points\n"
        "    jt r11, have\n"
        "    num r11, 0\n"
        "    setg hud_points, r11\n"
        "have:\n"
        "    jf r4, poll\n"
        "    getf r5, r4, spintodesirednum\n"
        "    move r10, r4\n"
        "    num r12, 400\n"
        "    call r5, 10, 3, -1\n"
        "    getf r5, r4, stopspinandsnap\n"
        "    move r10, r4\n"
        "    call r5, 10, 1, -1\n"
        "poll:\n"
        "    getg r5, hud_rearm\n"
        "    call r5, 10, 0, -1\n"
        // the mission's clock and its frame, hidden by a hide (a cutscene), show again
        "    getg r8, hud_showclock\n"
        "    bool r10, true\n"
        "    call r8, 10, 1, -1\n"
        // a mission's own hud_shown, when it has one, is told the HUD is up
        "    getg r7, hud_shown\n"
        "    jf r7, shown\n"
        "    call r7, 10, 0, -1\n"
        "shown:\n"
        "    ret\n"
        ".end\n"
        // hud_hide(arg): the mission is over or a cutscene runs: its HUD goes, the points start
        // again; the mission's clock only hides (it keeps its time, and its mission may go on).
        ".function hud_hide 1\n"
        "    getg r5, hud_showclock\n"
        "    bool r10, false\n"
        "    call r5, 10, 1, -1\n"
        "    getg r1, hud_poller\n"
        "    jf r1, elements\n"
        "    getf r2, r1, destroy\n"
        "    move r10, r1\n"
        "    call r2, 10, 1, -1\n"
        "elements:\n"
        "    getg r1, hud_health\n"
        "    getg r3, hud_remove\n"
        "    move r10, r1\n"
        "    call r3, 10, 1, -1\n"
        "    getg r1, hud_score\n"
        "    move r10, r1\n"
        "    call r3, 10, 1, -1\n"
        "    nil r0\n"
        "    setg hud_poller, r0\n"
        "    setg hud_health, r0\n"
        "    setg hud_score, r0\n"
        "    setg hud_points, r0\n"
        "    ret\n"
        ".end\n"
        // hud_showclock(on): shows or hides the mission's clock and its frame, when there is one.
        ".function hud_showclock 1\n"
        "    getg r1, hud_clock\n"
        "    jf r1, frame\n"
        "    getf r2, r1, hide\n"
        "    jf r0, clock\n"
        "    getf r2, r1, show\n"
        "clock:\n"
        "    move r10, r1\n"
        "    call r2, 10, 1, -1\n"
        "frame:\n"
        "    getg r1, hud_clockframe\n"
        "    jf r1, out\n"
        "    getf r2, r1, hide\n"
        "    jf r0, hidden\n"
        "    getf r2, r1, show\n"
        "hidden:\n"
        "    move r10, r1\n"
        "    call r2, 10, 1, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // hud_stoptimer(): the mission is over: its clock and the clock's frame go.
        ".function hud_stoptimer 0\n"
        "    getg r3, hud_remove\n"
        "    getg r10, hud_clock\n"
        "    call r3, 10, 1, -1\n"
        "    getg r10, hud_clockframe\n"
        "    call r3, 10, 1, -1\n"
        "    nil r1\n"
        "    setg hud_clock, r1\n"
        "    setg hud_clockframe, r1\n"
        "    ret\n"
        ".end\n"
        ".function hud_remove 1\n"
        "    jf r0, out\n"
        "    getf r1, r0, remove\n"
        "    move r10, r0\n"
        "    call r1, 10, 1, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // hud_rearm(): the HUD has just come up, or a mission starts again under it (the run before took
        // its timers along): the health is read at once, so the bar is right from the first frame, and
        // ten times a second from then on.
        ".function hud_rearm 0\n"
        "    getg r1, hud_health\n"
        "    jf r1, out\n"
        "    getg r5, createtimer\n"
        "    getg r10, hud_poll\n"
        "    num r11, 0.1\n"
        "    num r12, 0\n"
        "    call r5, 10, 3, r6\n"
        "    setg hud_poller, r6\n"
        "    getg r5, hud_poll\n"
        "    call r5, 10, 0, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // hud_sethealth(fraction): the bar shows the hero's health (1 full; none below 0).
        ".function hud_sethealth 1\n"
        "    getg r1, hud_health\n"
        "    jf r1, out\n"
        "    num r3, 0\n"
        "    lt r4, r0, r3\n"
        "    jf r4, set\n"
        "    move r0, r3\n"
        "set:\n"
        "    getf r2, r1, setscale\n"
        "    move r10, r1\n"
        "    move r11, r0\n"
        "    call r2, 10, 2, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // hud_poll: the hero's health against the health it starts with.
        ".function hud_poll 0\n"
        "    getg r1, playermgr\n"
        "    jf r1, out\n"
        "    getf r2, r1, player\n"
        "    move r10, r1\n"
        "    call r2, 10, 1, r3\n"
        "    jf r3, out\n"
        "    getf r4, r3, gethealth\n"
        "    jf r4, out\n"
        "    move r10, r3\n"
        "    call r4, 10, 1, r5\n"
        "    getf r4, r1, gethealth\n"
        "    move r10, r1\n"
        "    num r11, 1\n"
        "    call r4, 10, 2, r6\n"
        "    num r7, 0\n"
        "    gt r8, r6, r7\n"
        "    jf r8, out\n"
        "    div r9, r5, r6\n"
        "    getg r4, hud_sethealth\n"
        "    move r10, r9\n"
        "    call r4, 10, 1, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // hud_addscore(points): the score rolls to its new value.
        ".function hud_addscore 1\n"
        "    getg r1, hud_points\n"
        "    jt r1, have\n"
        "    num r1, 0\n"
        "have:\n"
        "    add r1, r1, r0\n"
        "    setg hud_points, r1\n"
        "    getg r2, hud_score\n"
        "    jf r2, out\n"
        "    getf r3, r2, spintodesirednum\n"
        "    move r10, r2\n"
        "    move r11, r1\n"
        "    num r12, 300\n"
        "    call r3, 10, 3, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // hud_enemyfell(ai): an enemy is down: 100 points.
        ".function hud_enemyfell 1\n"
        "    getg r1, hud_addscore\n"
        "    num r10, 100\n"
        "    call r1, 10, 1, -1\n"
        "    ret\n"
        ".end\n"
        // hud_starttimer(seconds): the mission's clock, top centre, in a frame that fades in.
        ".function hud_starttimer 1\n"
        "    getg r1, hud_clock\n"
        "    jt r1, set\n"
        "    getg r2, overlay\n"
        "    getf r3, r2, adddigitaltimer\n"
        "    move r10, r2\n"
        "    udata r11, hud_timer_digits\n"
        "    udata r12, hud_colon\n"
        "    num r13, 0.44\n"
        "    num r14, 0.88\n"
        "    num r15, 0.028\n"
        "    num r16, 0.06\n"
        "    num r17, 0.004\n"
        "    num r18, 0\n"
        "    num r19, 2\n"
        "    num r20, 1\n"
        "    call r3, 10, 11, r1\n"
        "    setg hud_clock, r1\n"
        "    jf r1, out\n"
        "    getf r3, r1, onoff\n"
        "    move r10, r1\n"
        "    call r3, 10, 1, -1\n"
        // its frame (the bar's frame texture, already known), fading in
        "    getf r3, r2, addtexture\n"
        "    move r10, r2\n"
        "    udata r11, hud_bar_frame\n"
        "    num r12, 0.43\n"
        "    num r13, 0.87\n"
        "    num r14, 0.08\n"
        "    num r15, 0.18\n"
        "    num r16, 1\n"
        "    num r17, 0\n"
        "    bool r18, true\n"
        "    call r3, 10, 8, r4\n"
        "    setg hud_clockframe, r4\n"
        "    jf r4, set\n"
        "    getf r3, r4, addfadeeffect\n"
        "    move r10, r4\n"
        "    num r11, 1\n"
        "    udata r12, in\n"
        "    call r3, 10, 3, -1\n"
        "set:\n"
        "    getf r3, r1, settime\n"
        "    move r10, r1\n"
        "    move r11, r0\n"
        "    call r3, 10, 2, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // hud_menupointer(on): the remote's cursor over the menus (player 1).
        ".function hud_menupointer 1\n"
        "    getg r1, overlay\n"
        "    getf r2, r1, setcursorenable\n"
        "    move r10, r1\n"
        "    num r11, 1\n"
        "    move r12, r0\n"
        "    call r2, 10, 3, -1\n"
        "    ret\n"
        ".end\n";
}

std::vector<u8> SampleHud_ScriptImage() {
    return ScriptAsm_Build(SampleHud_Script());
}
