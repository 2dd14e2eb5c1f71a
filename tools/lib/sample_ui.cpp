#include "tools/lib/sample_ui.h"

#include "core/crc32.h"
#include "core/dataset.h"
#include "tools/lib/gx_texture_writer.h"
#include "tools/lib/tex_rom_writer.h"
#include "ui/overlay_callbacks.h"
#include "ui/scroll_credits.h"

namespace {
// The edges of a picture that carry a rim (rows top first).
enum : u32 { kRimTop = 1, kRimBottom = 2, kRimLeft = 4, kRimRight = 8, kRimAll = 15 };

// A filled rectangle with a rim of another colour along the edges asked for.
GxImage Framed(u32 w, u32 h, const u8 fill[4], const u8 rim[4], u32 rimWidth, u32 edges = kRimAll) {
    GxImage img = TexRomWriter_Solid(w, h, fill[0], fill[1], fill[2], fill[3]);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const bool onRim =
                ((edges & kRimLeft) && x < rimWidth) || ((edges & kRimRight) && x + rimWidth >= w) ||
                ((edges & kRimTop) && y < rimWidth) || ((edges & kRimBottom) && y + rimWidth >= h);
            if (!onRim) continue;
            u8* p = &img.rgba[(y * w + x) * 4];
            for (int i = 0; i < 4; ++i) p[i] = rim[i];
        }
    return img;
}

void Add(DatasetWriter& w, const char* name, const GxImage& img) {
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32(name).Value(), TexRomWriter_Build(img, {}));
}
} // namespace

void SampleUi_AddToDataset(DatasetWriter& w) {
    const u8 dark[4] = {30, 34, 48, 220}, light[4] = {230, 230, 235, 255}, clear[4] = {0, 0, 0, 0};
    // check box: a dark box with a light rim; the mark a green square inside a clear rim
    Add(w, "ui_box", Framed(32, 32, dark, light, 3));
    const u8 green[4] = {90, 210, 110, 255}, grey[4] = {120, 124, 140, 255}, white[4] = {245, 245, 250, 255};
    Add(w, "ui_check", Framed(32, 32, green, dark, 8));
    // slider: a grey track with a clear band above and below; a white knob with a dark rim
    Add(w, "ui_track", Framed(64, 16, grey, clear, 5));
    Add(w, "ui_knob", Framed(16, 32, white, dark, 2));
    // keyboard: keys light grey, the special keys coloured (shift blue, backspace orange, cancel red,
    // done green, space grey), a dark background and a light input box
    const u8 key[4] = {200, 205, 220, 255};
    Add(w, "kb_key", Framed(32, 32, key, dark, 2));
    const u8 blue[4] = {80, 130, 230, 255}, orange[4] = {230, 150, 60, 255}, red[4] = {220, 70, 70, 255};
    Add(w, "kb_shift", Framed(32, 32, blue, dark, 2));
    Add(w, "kb_backspace", Framed(32, 32, orange, dark, 2));
    Add(w, "kb_cancel", Framed(32, 32, red, dark, 2));
    Add(w, "kb_done", Framed(32, 32, green, dark, 2));
    Add(w, "kb_space", Framed(32, 32, grey, dark, 2));
    // the background is drawn in two halves, the first texture above the second: each half has the rim
    // of its own side only, so that none crosses the panel where they meet
    Add(w, "kb_back_high", Framed(32, 32, dark, grey, 1, kRimTop | kRimLeft | kRimRight));
    Add(w, "kb_back_low", Framed(32, 32, dark, grey, 1, kRimBottom | kRimLeft | kRimRight));
    const u8 box[4] = {20, 22, 30, 255};
    Add(w, "kb_input", Framed(64, 16, box, light, 1));
    // the character frame: a blue-grey picture behind the hero and a light border corner
    const u8 sky[4] = {70, 90, 130, 255};
    Add(w, "frame_back", Framed(32, 32, sky, sky, 0));
    // the border's quarters: the picture's left-hand quarters, mirrored for the right; the one drawn
    // at the frame's lower edge has its rim along the bottom, the upper one along the top
    for (const bool bottom : {true, false}) {
        GxImage img = TexRomWriter_Solid(32, 32, 0, 0, 0, 0);
        for (u32 y = 0; y < 32; ++y)
            for (u32 x = 0; x < 32; ++x)
                if (x < 3 || (bottom ? y >= 29 : y < 3)) {
                    u8* p = &img.rgba[(y * 32 + x) * 4];
                    p[0] = light[0], p[1] = light[1], p[2] = light[2], p[3] = 255;
                }
        Add(w, bottom ? "frame_border_low" : "frame_border_high", img);
    }
    // the picture-in-picture border: plain light (its four quads take the texture each their own way)
    const GxImage pip = TexRomWriter_Solid(8, 8, light[0], light[1], light[2], 255);
    w.Part(DATASET_TEXTURE).Add(kPipBorderTexture, TexRomWriter_Build(pip, {}));
}

const std::vector<std::string>& SampleUi_CreditsLines() {
    static const std::vector<std::string> lines = {
        "\\hZorix Prime Shift: Star Breaker",
        "",
        "\\hEngine",
        "The Zorix developers",
        "",
        "\\hGame",
        "\\lDesign",
        "\\rThe Zorix team",
        "\\lCity and music",
        "\\rThe toolkit's generators",
        "",
        "\\sFont: DejaVu Sans (see fonts/dejavu-licence.txt)",
        "",
        "Thank you for playing",
    };
    return lines;
}

const std::vector<std::string>& SampleUi_FilteredWords() {
    static const std::vector<std::string> words = {"badword", "rude", "nasty"};
    return words;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleUi_Files() {
    std::string credits;
    for (const std::string& l : SampleUi_CreditsLines())
        credits += l + "\r\n";
    credits += std::string(kCreditsEndLine) + "\r\n"; // a file cut at a line end is told by its absence
    std::string filter = "; the sample's word filter: entries holding one of these words are refused\r\n"
                         ":number " + std::to_string(SampleUi_FilteredWords().size()) + "\r\n:entries\r\n(\r\n";
    for (const std::string& w : SampleUi_FilteredWords())
        filter += w + "\r\n";
    filter += ")\r\n";
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.push_back({"global/credits.cre", {credits.begin(), credits.end()}});
    // every language reads the same list
    for (const char* lang : {"us", "ge", "sp", "fr", "it", "du", "da", "no", "fi", "sw", "jp", "ru"})
        files.push_back({std::string("global/scripts/filt_") + lang + ".txt", {filter.begin(), filter.end()}});
    return files;
}

namespace {
// A check box or slider of the options page: (creator, track or box, y, the value's global, mark or
// knob, the element's global). Check boxes: x 0.74, 0.05 high, 0.0375 wide; sliders: x 0.66, 0.04 high,
// 0.2 wide with a knob of 6 units either side.
std::string OptionElement(bool slider, const char* y, const char* value, const char* element) {
    std::string s = std::string("    getf r1, r0, ") + (slider ? "addslider" : "addcheckbox") +
                    "\n"
                    "    move r10, r0\n" +
                    (slider ? "    udata r11, ui_track\n    num r12, 0.66\n" : "    udata r11, ui_box\n    num r12, 0.74\n") +
                    "    num r13, " + y + "\n" +
                    (slider ? "    num r14, 0.04\n    num r15, 0.2\n" : "    num r14, 0.05\n    num r15, 0.0375\n") +
                    "    num r16, 2\n" + (slider ? "    udata r17, ui_knob\n" : "    udata r17, ui_check\n") +
                    "    getg r18, " + value + "\n";
    if (slider)
        s += "    num r19, 6\n    num r20, 1\n    bool r21, true\n    call r1, 10, 12, r2\n";
    else
        s += "    num r19, 1\n    bool r20, true\n    call r1, 10, 11, r2\n";
    s += std::string("    setg ") + element +
         ", r2\n"
         "    getg r3, ui_keep\n"
         "    move r30, r2\n"
         "    call r3, 30, 1, -1\n";
    return s;
}
} // namespace

std::string SampleUi_MenuScript() {
    return
        // ui_keep(element): the page's element goes with the page (ui_clear_extra).
        ".function ui_keep 1\n"
        "    jf r0, out\n"
        "    getg r1, m_extra\n"
        "    jt r1, have\n"
        "    newtable r1\n"
        "    setg m_extra, r1\n"
        "    num r2, 0\n"
        "    setg m_nextra, r2\n"
        "have:\n"
        "    getg r2, m_nextra\n"
        "    seti r1, r2, r0\n"
        "    num r3, 1\n"
        "    add r2, r2, r3\n"
        "    setg m_nextra, r2\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // ui_clear_extra: the page's check boxes, sliders, frame and keyboard go; left and right
        // are the page's no longer.
        ".function ui_clear_extra 0\n"
        "    getg r0, m_extra\n"
        "    jf r0, done\n"
        "    iter r1, r0, r2\n"
        "each:\n"
        "    jf r2, done\n"
        "    getf r3, r2, remove\n"
        "    move r10, r2\n"
        "    call r3, 10, 1, -1\n"
        "    next r1, r2\n"
        "    jmp each\n"
        "done:\n"
        "    nil r0\n"
        "    setg m_extra, r0\n"
        "    setg m_side, r0\n"
        "    ret\n"
        ".end\n"
        // ---- the options' check boxes and sliders ----
        // opt_init: subtitles on, rumble as the controllers have it, both volumes full.
        ".function opt_init 0\n"
        "    getg r0, opt_ready\n"
        "    jt r0, out\n"
        "    bool r1, true\n"
        "    setg opt_ready, r1\n"
        "    setg opt_sub, r1\n"
        "    getg r2, overlay\n"
        "    getf r3, r2, isvibration\n"
        "    move r10, r2\n"
        "    call r3, 10, 1, r4\n"
        "    setg opt_rumble, r4\n"
        "    num r1, 1\n"
        "    setg opt_music, r1\n"
        "    setg opt_sfx, r1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // opt_elements: the check boxes beside lines 2 and 3, the sliders beside 4 and 5; left and
        // right move a slider.
        ".function opt_elements 0\n"
        "    getg r0, overlay\n" +
        OptionElement(false, "0.375", "opt_sub", "opt_subbox") +
        OptionElement(false, "0.285", "opt_rumble", "opt_rumblebox") +
        OptionElement(true, "0.2", "opt_music", "opt_musicbar") +
        OptionElement(true, "0.11", "opt_sfx", "opt_sfxbar") +
        "    getg r1, opt_side\n"
        "    setg m_side, r1\n"
        "    ret\n"
        ".end\n"
        // opt_apply: the subtitle manager takes the subtitles' box, the sound manager the volumes.
        ".function opt_apply 0\n"
        "    getg r0, subtitlemgr\n"
        "    jf r0, sound\n"
        "    getf r1, r0, setsubtitles\n"
        "    move r10, r0\n"
        "    getg r11, opt_sub\n"
        "    not r11, r11\n"
        "    not r11, r11\n"
        "    call r1, 10, 2, -1\n"
        "sound:\n"
        "    getg r0, soundmgr\n"
        "    jf r0, out\n"
        "    getf r1, r0, setvolumebg\n"
        "    move r10, r0\n"
        "    getg r11, opt_music\n"
        "    call r1, 10, 2, -1\n"
        "    getf r1, r0, setvolumesfx\n"
        "    move r10, r0\n"
        "    getg r11, opt_sfx\n"
        "    call r1, 10, 2, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // opt_save: the options are kept in the shared table file "options" of the save memory; a
        // save that fails is shown to the player.
        ".function opt_save 0\n"
        "    getg r0, savegame\n"
        "    jf r0, out\n"
        "    newtable r1\n"
        "    getg r2, overlay\n"
        "    getf r3, r2, getlanguage\n"
        "    move r10, r2\n"
        "    call r3, 10, 1, r4\n"
        "    setf r1, lang, r4\n"
        "    getf r3, r2, iswidescreen\n"
        "    move r10, r2\n"
        "    call r3, 10, 1, r4\n"
        "    setf r1, wide, r4\n"
        "    getg r4, opt_sub\n"
        "    setf r1, sub, r4\n"
        "    getg r4, opt_rumble\n"
        "    setf r1, rumble, r4\n"
        "    getg r4, opt_music\n"
        "    setf r1, music, r4\n"
        "    getg r4, opt_sfx\n"
        "    setf r1, sfx, r4\n"
        "    setg opt_saved, r1\n"
        "    getf r3, r0, SaveTableDelayed\n"
        "    move r10, r0\n"
        "    str r11, \"options\"\n"
        "    bool r12, false\n"
        "    str r13, \"opt_saved\"\n"
        "    num r14, 256\n"
        "    num r15, 0\n"
        "    call r3, 10, 6, -1\n"
        "    bool r4, false\n"
        "    setg savenoroom, r4\n"
        "    getf r3, r0, SaveDelayedDataNow\n"
        "    move r10, r0\n"
        "    bool r11, false\n"
        "    getg r12, opt_savedone\n"
        "    call r3, 10, 3, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        ".function opt_savedone 1\n"
        "    num r1, 1\n"
        "    eq r2, r0, r1\n"
        "    jf r2, out\n"
        "    udata r3, txt_save_failed\n"
        "    getg r4, savenoroom\n"
        "    jf r4, notice\n"
        "    udata r3, txt_save_no_room\n"
        "notice:\n"
        "    setg savenotice, r3\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // opt_load(next): reads the kept options, takes them, then calls next (with none kept too).
        ".function opt_load 1\n"
        "    setg opt_next, r0\n"
        "    getg r1, savegame\n"
        "    jf r1, none\n"
        "    getf r3, r1, LoadTableDelayed\n"
        "    move r10, r1\n"
        "    str r11, \"options\"\n"
        "    bool r12, false\n"
        "    str r13, \"opt_saved\"\n"
        "    num r14, 256\n"
        "    call r3, 10, 5, -1\n"
        "    getf r3, r1, LoadDelayedDataNow\n"
        "    move r10, r1\n"
        "    getg r11, opt_loaded\n"
        "    bool r12, false\n"
        "    call r3, 10, 3, r4\n"
        "    jt r4, out\n"
        "none:\n"
        "    getg r5, opt_next\n"
        "    call r5, 10, 0, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // opt_held(table): whether the kept options hold only what opt_save writes (volumes, numbers
        // from 0 to 1; a language, a whole number from 1 to 12); a table that holds more, or lacks a
        // volume, is named as damaged (on screen too) and none of it is taken.
        ".function opt_held 1\n"
        "    num r1, 0\n"
        "    num r2, 1\n"
        "    str r9, \"music\"\n"
        "    getf r3, r0, music\n"
        // a number: x + 0 is x only for a number (the sum is one; a missing entry, a truth value is not)
        "    add r5, r3, r1\n"
        "    ne r4, r5, r3\n"
        "    jt r4, bad\n"
        "    lt r4, r3, r1\n"
        "    jt r4, bad\n"
        "    gt r4, r3, r2\n"
        "    jt r4, bad\n"
        "    str r9, \"sfx\"\n"
        "    getf r3, r0, sfx\n"
        "    add r5, r3, r1\n"
        "    ne r4, r5, r3\n"
        "    jt r4, bad\n"
        "    lt r4, r3, r1\n"
        "    jt r4, bad\n"
        "    gt r4, r3, r2\n"
        "    jt r4, bad\n"
        "    str r9, \"lang\"\n"
        "    getf r3, r0, lang\n"
        "    jf r3, good\n"
        "    add r5, r3, r1\n"
        "    ne r4, r5, r3\n"
        "    jt r4, bad\n"
        "    lt r4, r3, r2\n"
        "    jt r4, bad\n"
        "    num r5, 12\n"
        "    gt r4, r3, r5\n"
        "    jt r4, bad\n"
        "    getg r5, round\n"
        "    move r10, r3\n"
        "    call r5, 10, 1, r6\n"
        "    ne r4, r6, r3\n"
        "    jt r4, bad\n"
        "good:\n"
        "    bool r4, true\n"
        "    retv r4\n"
        "bad:\n"
        "    udata r7, txt_options_damaged\n"
        "    setg savenotice, r7\n"
        "    getg r5, savegame\n"
        "    jf r5, refuse\n"
        "    getf r6, r5, TableDamaged\n"
        "    move r10, r5\n"
        "    str r11, \"options\"\n"
        "    move r12, r9\n"
        "    call r6, 10, 3, -1\n"
        "refuse:\n"
        "    bool r4, false\n"
        "    retv r4\n"
        ".end\n"
        // kept options found damaged are said on screen (one the memory will not read is said as such)
        ".function opt_loaded 1\n"
        "    num r1, 1\n"
        "    eq r2, r0, r1\n"
        "    jf r2, read\n"
        "    getg r3, saveunreadable\n"
        "    jt r3, next\n"
        "    udata r3, txt_options_damaged\n"
        "    setg savenotice, r3\n"
        "    jmp next\n"
        "read:\n"
        "    num r1, 0\n"
        "    eq r2, r0, r1\n"
        "    jf r2, next\n"
        "    getg r1, opt_saved\n"
        "    jf r1, next\n"
        "    getg r7, opt_held\n"
        "    move r10, r1\n"
        "    call r7, 10, 1, r8\n"
        "    jf r8, next\n"
        "    getf r2, r1, sub\n"
        "    setg opt_sub, r2\n"
        "    getf r2, r1, rumble\n"
        "    setg opt_rumble, r2\n"
        "    getf r2, r1, music\n"
        "    setg opt_music, r2\n"
        "    getf r2, r1, sfx\n"
        "    setg opt_sfx, r2\n"
        "    bool r2, true\n"
        "    setg opt_ready, r2\n"
        "    getg r3, opt_apply\n"
        "    call r3, 10, 0, -1\n"
        "    getg r3, overlay\n"
        "    getf r4, r3, setvibration\n"
        "    move r10, r3\n"
        "    getg r11, opt_rumble\n"
        "    num r12, 0\n"
        "    call r4, 10, 3, -1\n"
        // getlanguage counts from 1, setlanguage from 0
        "    getf r2, r1, lang\n"
        "    jf r2, wide\n"
        "    num r5, 1\n"
        "    sub r6, r2, r5\n"
        "    getf r4, r3, setlanguage\n"
        "    move r10, r3\n"
        "    move r11, r6\n"
        "    call r4, 10, 2, -1\n"
        "wide:\n"
        "    getf r2, r1, wide\n"
        "    getf r4, r3, iswidescreen\n"
        "    move r10, r3\n"
        "    call r4, 10, 1, r5\n"
        "    eq r6, r2, r5\n"
        "    jt r6, next\n"
        "    getg r4, world_setwidescreen\n"
        "    move r10, r2\n"
        "    call r4, 10, 1, -1\n"
        "next:\n"
        "    getg r5, opt_next\n"
        "    call r5, 10, 0, -1\n"
        "    ret\n"
        ".end\n"
        // opt_take(line): A on line 2 turns the subtitles on or off, on line 3 the rumble.
        ".function opt_take 1\n"
        "    num r1, 2\n"
        "    eq r2, r0, r1\n"
        "    jt r2, sub\n"
        "    num r1, 3\n"
        "    eq r2, r0, r1\n"
        "    jt r2, rumble\n"
        "    ret\n"
        "sub:\n"
        "    getg r3, opt_subbox\n"
        "    jf r3, out\n"
        "    getf r4, r3, toggle\n"
        "    move r10, r3\n"
        "    call r4, 10, 1, -1\n"
        "    getf r4, r3, ison\n"
        "    move r10, r3\n"
        "    call r4, 10, 1, r5\n"
        "    setg opt_sub, r5\n"
        "    getg r6, opt_apply\n"
        "    call r6, 10, 0, -1\n"
        "    ret\n"
        "rumble:\n"
        "    getg r3, opt_rumblebox\n"
        "    jf r3, out\n"
        "    getf r4, r3, toggle\n"
        "    move r10, r3\n"
        "    call r4, 10, 1, -1\n"
        "    getf r4, r3, ison\n"
        "    move r10, r3\n"
        "    call r4, 10, 1, r5\n"
        "    setg opt_rumble, r5\n"
        "    getg r6, overlay\n"
        "    getf r7, r6, setvibration\n"
        "    move r10, r6\n"
        "    move r11, r5\n"
        "    num r12, 0\n"
        "    call r7, 10, 3, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // opt_side(line, direction): left and right move the volume sliders a tenth.
        ".function opt_side 2\n"
        "    num r2, 0.1\n"
        "    mul r3, r1, r2\n"
        "    num r2, 4\n"
        "    eq r4, r0, r2\n"
        "    jt r4, music\n"
        "    num r2, 5\n"
        "    eq r4, r0, r2\n"
        "    jt r4, sfx\n"
        "    ret\n"
        "music:\n"
        "    getg r5, opt_musicbar\n"
        "    jf r5, out\n"
        "    getf r6, r5, addscale\n"
        "    move r10, r5\n"
        "    move r11, r3\n"
        "    call r6, 10, 2, -1\n"
        "    getf r6, r5, getscale\n"
        "    move r10, r5\n"
        "    call r6, 10, 1, r7\n"
        "    setg opt_music, r7\n"
        "    jmp apply\n"
        "sfx:\n"
        "    getg r5, opt_sfxbar\n"
        "    jf r5, out\n"
        "    getf r6, r5, addscale\n"
        "    move r10, r5\n"
        "    move r11, r3\n"
        "    call r6, 10, 2, -1\n"
        "    getf r6, r5, getscale\n"
        "    move r10, r5\n"
        "    call r6, 10, 1, r7\n"
        "    setg opt_sfx, r7\n"
        "apply:\n"
        "    getg r8, opt_apply\n"
        "    call r8, 10, 0, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n"
        // ---- the player's name for a new game ----
        // name_prompt: a new game over a saved one asks for the player's name for the new save (at most
        // 12 characters, the word filter on); without a saved game the new game starts at once.
        ".function name_prompt 0\n"
        "    getg r5, world\n"
        "    getg r6, savedgame\n"
        "    jf r6, direct\n"
        "    getg r0, menu_clear\n"
        "    call r0, 10, 0, -1\n"
        "    nil r1\n"
        "    setg m_take, r1\n"
        "    setg m_back, r1\n"
        "    getg r0, overlay\n"
        "    getf r1, r0, addkeyboard\n"
        "    jf r1, direct\n"
        "    move r10, r0\n"
        "    num r11, 0\n"
        "    num r12, 115\n"
        "    num r13, 0.72\n"
        "    num r14, 1\n"
        "    num r15, 2\n"
        "    udata r16, kb_back_high\n"
        "    udata r17, kb_back_low\n"
        "    num r18, 1\n"
        "    num r19, 1\n"
        "    num r20, 1\n"
        "    num r21, 1\n"
        "    bool r22, false\n"
        "    bool r23, true\n"
        "    call r1, 10, 14, r2\n"
        "    jf r2, direct\n"
        "    setg m_keyboard, r2\n"
        "    getg r3, ui_keep\n"
        "    move r30, r2\n"
        "    call r3, 30, 1, -1\n"
        "    getf r3, r2, promptinput\n"
        "    move r10, r2\n"
        "    num r11, 12\n"
        "    getg r12, name_done\n"
        "    udata r13, txt_name_prompt\n"
        "    bool r14, false\n"
        "    num r15, 1\n"
        "    call r3, 10, 6, -1\n"
        "    ret\n"
        "direct:\n"
        "    getg r4, menu_close\n"
        "    call r4, 10, 0, -1\n"
        "    getg r4, donewgame\n"
        "    call r4, 5, 1, -1\n"
        "    ret\n"
        ".end\n"
        // name_done(name): with a name the new game starts; cancel (nil) goes back to the title menu.
        ".function name_done 1\n"
        "    getg r5, world\n"
        "    jf r0, cancel\n"
        "    setg playername, r0\n"
        "    getg r1, menu_close\n"
        "    call r1, 10, 0, -1\n"
        "    getg r4, donewgame\n"
        "    call r4, 5, 1, -1\n"
        "    ret\n"
        "cancel:\n"
        "    num r1, 1\n"
        "    setg m_sel, r1\n"
        "    getg r1, title_main\n"
        "    call r1, 10, 0, -1\n"
        "    ret\n"
        ".end\n"
        // ---- the hero beside the pause menu ----
        ".function pause_frame 0\n"
        "    getg r0, overlay\n"
        "    getf r1, r0, addcharacterframe\n"
        "    jf r1, out\n"
        "    move r10, r0\n"
        "    udata r11, frame_border_high\n"
        "    udata r12, frame_border_low\n"
        "    num r13, 0.68\n"
        "    num r14, 0.1\n"
        "    num r15, 0.28\n"
        "    num r16, 0.5\n"
        "    udata r17, frame_back\n"
        "    num r18, 0.01\n"
        "    num r19, 0.01\n"
        "    num r20, 0.26\n"
        "    num r21, 0.48\n"
        "    udata r22, samplefigure\n"
        "    num r23, 2\n"
        "    call r1, 10, 14, r2\n"
        "    jf r2, out\n"
        "    getg r3, ui_keep\n"
        "    move r30, r2\n"
        "    call r3, 30, 1, -1\n"
        "    getf r3, r2, setalpha\n"
        "    move r10, r2\n"
        "    num r11, 1\n"
        "    call r3, 10, 2, -1\n"
        "    getf r3, r2, show\n"
        "    move r10, r2\n"
        "    call r3, 10, 1, -1\n"
        "    getf r3, r2, setcharacterpos\n"
        "    move r10, r2\n"
        "    num r11, 0\n"
        "    num r12, -0.9\n"
        "    num r13, -2.4\n"
        "    call r3, 10, 4, -1\n"
        "    getf r3, r2, setcharacterrotationrate\n"
        "    move r10, r2\n"
        "    num r11, 45\n"
        "    call r3, 10, 2, -1\n"
        "out:\n"
        "    ret\n"
        ".end\n";
}
