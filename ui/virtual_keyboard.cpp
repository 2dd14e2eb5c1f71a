// The on-screen keyboard: its keys and layouts, its descriptor, the start of an entry and the input
// handling of each frame.
#include "ui/virtual_keyboard.h"

#include <cstddef>
#include <cstring>
#include <map>

#include "core/boot_wii.h"
#include "core/files/database.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/vm.h"
#include "core/singleton.h"
#include "render/tex_rom_str.h"
#include "host/os/os.h"
#include "platform/game_state.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "sound/sound_mgr.h"
#include "ui/overlay.h"
#include "ui/ui_descs.h"

KeptClassTable VirtualKeyboardElement::spClass;

namespace {
// ---- the descriptor ----
#define AT(field) s32(offsetof(VirtualKeyboardElementDesc, field))
// Steps through an array field in units of four bytes, so ATI(specialX, 2) lies 8 bytes past
// specialX. It suits only arrays of 4-byte elements.
#define ATI(field, i) s32(offsetof(VirtualKeyboardElementDesc, field) + 4 * (i))
using Desc::Float;
using Desc::Int;
// The default of 0 stands for no texture; the constructor creates a stream only for a non-zero
// key.
constexpr DescriptorEntry Key(const char* name, s32 offset) {
    return Int(DESC_KEY, name, offset, 0);
}
constexpr DescriptorEntry KeyOf(const char* name, s32 offset, u32 value) {
    return Int(DESC_KEY, name, offset, s32(value));
}
// The index picks the entry of the special arrays: 0 shift, 1 backspace, 2 cancel, 3 enter, 4
// space. SetLayout passes the same numbers as its group, so the two must change together.
#define SPECIAL(group, i)                                                                                             \
    Desc::Group(group), Float(DESC_FLOAT, "x", ATI(specialX, i), 0, 0, 1), Float(DESC_FLOAT, "y", ATI(specialY, i), 0, 0, 1), \
        Float(DESC_FLOAT, "w", ATI(specialW, i), 0.1f, 0, 1), Float(DESC_FLOAT, "h", ATI(specialH, i), 0.1f, 0, 1),         \
        Key("tex", ATI(specialTex, i))
// Names such as "x", "tex" and "textsize" occur in several groups, so a row has its meaning only
// below its own Group row. Positions and sizes are fractions of the screen, which Update
// multiplies out for the pointer test.
const DescriptorEntry aKeyboardRows[] = {
    Desc::Group("settings"),
    Key("wssidebartex", AT(wsSideBarTex)),
    Float(DESC_FLOAT, "keyalpha", AT(keyAlpha), 255, 0, 255),
    Float(DESC_FLOAT, "keyalphahighlight", AT(keyAlphaHighlight), 255, 0, 255),
    Float(DESC_FLOAT, "textscale", AT(textScale), 1, 0, 10),
    Float(DESC_FLOAT, "textscalehighlight", AT(textScaleHighlight), 1, 0, 10),
    Float(DESC_FLOAT, "keyvalue", AT(keyValue), 1, 0, 1),
    Float(DESC_FLOAT, "keyvaluehighlight", AT(keyValueHighlight), 1, 0, 1),
    Int(DESC_BOOL, "keyhighlightscaled", AT(keyHighlightScaled), 1),
    KeyOf("textsize", AT(textSize), Cinder::Crc32("normal").Value()),
    Float(DESC_FLOAT, "keyhighlightsize", AT(keyHighlightSize), 0.01f, 0, 1),
    Int(DESC_BOOL, "specialkeystextenabled", AT(specialKeysTextEnabled), 1),
    Int(DESC_BOOL, "showlength", AT(showLength), 0),
    Desc::Group("keys"),
    Float(DESC_FLOAT, "startx", AT(startX), 0, 0, 1),
    Float(DESC_FLOAT, "starty", AT(startY), 0, 0, 1),
    Float(DESC_FLOAT, "w", AT(w), 0.1f, 0, 1),
    Float(DESC_FLOAT, "h", AT(h), 0.1f, 0, 1),
    Float(DESC_FLOAT, "keygap", AT(keyGap), 0.05f, 0, 1),
    Float(DESC_FLOAT, "linegap", AT(lineGap), 0.05f, 0, 1),
    Float(DESC_FLOAT, "offsetx1", AT(offsetX1), 0, 0, 1),
    Float(DESC_FLOAT, "offsetx2", AT(offsetX2), 0, 0, 1),
    Float(DESC_FLOAT, "offsetx3", AT(offsetX3), 0, 0, 1),
    Key("keytex", AT(keyTex)),
    SPECIAL("shift", 0),
    SPECIAL("backspace", 1),
    SPECIAL("cancel", 2),
    SPECIAL("enter", 3),
    SPECIAL("space", 4),
    Desc::Group("input"),
    Float(DESC_FLOAT, "x", AT(inputX), 0, 0, 1),
    Float(DESC_FLOAT, "y", AT(inputY), 0, 0, 1),
    Float(DESC_FLOAT, "width", AT(inputWidth), 0, 0, 1),
    Float(DESC_FLOAT, "height", AT(inputHeight), 0, 0, 1),
    Key("tex", AT(inputTex)),
    KeyOf("textsize", AT(inputTextSize), Cinder::Crc32("normal").Value()),
    Desc::Group("prompttext"),
    Float(DESC_FLOAT, "x", AT(promptX), 0, 0, 1),
    Float(DESC_FLOAT, "y", AT(promptY), 0, 0, 1),
    Float(DESC_FLOAT, "textscale", AT(promptTextScale), 1, 0, 10),
    KeyOf("textsize", AT(promptTextSize), Cinder::Crc32("normal").Value()),
};
#undef SPECIAL
#undef ATI
#undef AT

// Turns the two alphas from 0 to 255 into 0 to 1. It changes the record in place, so a second run
// on the same record would divide them again.
void Fixup(void* record) {
    auto* d = static_cast<VirtualKeyboardElementDesc*>(record);
    d->keyAlpha /= 255.0f;
    d->keyAlphaHighlight /= 255.0f;
}

// ---- the key slots ----
// The kana of slots 6 to 52.
constexpr u16 kKana[47] = {
    0x308D, 0x306C, 0x3075, 0x3042, 0x3046, 0x3048, 0x304A, 0x3084, 0x3086,                         // 6..14
    0x3088, 0x308F, 0x307B, 0x3078, 0x305F, 0x3066, 0x3044, 0x3059, 0x304B, 0x3093, 0x306A, 0x306B, // 15..26
    0x3089, 0x305B, 0x309B, 0x309C, 0x3080, 0x3061, 0x3068, 0x3057, 0x306F, 0x304D, 0x304F, 0x307E, // 27..38
    0x306E, 0x308A,                                                                                 // 39, 40
    0x308C, 0x3051, 0x3064, 0x3055, 0x305D, 0x3072, 0x3053, 0x307F, 0x3082, 0x306D, 0x308B, 0x3081, // 41..52
};

// The live keyboards by handle: a filter file that arrives after its keyboard has gone finds none.
std::map<u32, VirtualKeyboardElement*>& Live() {
    // A static inside the function is built on first use, so the map exists whenever the first
    // keyboard is made.
    static std::map<u32, VirtualKeyboardElement*> live;
    return live;
}
// Incremented before use, so the first keyboard gets handle 1.
u32 sNextHandle = 0;

// The step through u8 keeps a character above 127 from becoming a negative code.
int Slot(char c) {
    return VirtualKeyboardElement::GetKeyArray(short(u8(c)));
}
} // namespace

void VirtualKeyboardElementDesc_Register() {
    // The constructor looks for its record under the type id as both type and name, so a record
    // under another name is not picked up.
    const int type = int(Cinder::Crc32("virtualkeyboardelement").Value());
    DescMgr::RegisterType(type, "virtualkeyboardelement", nullptr, Fixup, int(sizeof(VirtualKeyboardElementDesc)),
                          aKeyboardRows, int(sizeof aKeyboardRows / sizeof aKeyboardRows[0]), nullptr);
}

// ---- keys ----

void VirtualKeyboardElementKey::SetPosition(float x, float y, float w, float h, u16 row, int left, int right, int up,
                                            int down) {
    // The neighbours are slots in maKeys, not characters, and -1 means that the direction leads
    // nowhere. The character of the key is left alone.
    mfX = x, mfY = y, mfW = w, mfH = h;
    mRow = row;
    mnLeft = left, mnRight = right, mnUp = up, mnDown = down;
}

u16 VirtualKeyboardElementKey::GetCharCRC(VKE_LANG lang, int shifted) const {
    // A result of 0 means that the key types nothing, which holds for disabled keys and for codes
    // 1 to 4. Code 5 types a blank, 32.
    if (IsDisabled() || (mChar >= 1 && mChar <= 4)) return 0;
    if (mChar == 5) return 32;
    return shifted ? ConvertToUpperCase(lang, mChar) : mChar;
}

u16 VirtualKeyboardElementKey::ConvertToUpperCase(VKE_LANG lang, u16 ch) {
    // Clearing bit 0x20 turns 'a' (0x61) into 'A' (0x41); digits and other characters stay as they
    // are.
    if (lang == VKE_ALPHA || lang == VKE_QWERTY) return ch >= 'a' && ch <= 'z' ? u16(ch & ~0x20) : ch;
    if (lang != VKE_KANA && lang != VKE_KANA2) return ch;
    if (ch < 0x3042 || ch > 0x30EF) return ch;
    switch (ch) {
    // In Unicode the small form of these kana sits one place before the full-sized one, so 0x3042
    // gives 0x3041.
    case 0x3042: case 0x3044: case 0x3046: case 0x3048: case 0x304A: case 0x3064: case 0x3084: case 0x3086:
    case 0x3088: case 0x30A2: case 0x30A4: case 0x30A6: case 0x30A8: case 0x30AA: case 0x30C4: case 0x30E4:
    case 0x30E6: case 0x30E8: return u16(ch - 1);
    // From here on the shifted key is not a small kana but a punctuation mark, a bracket or, for
    // 0x308F, another kana. Hiragana and katakana codes lead to the same character.
    case 0x306D: case 0x30CD: return 0x3001;
    case 0x307B: case 0x30DB: return 0x30FC;
    case 0x3080: case 0x30E0: return 0x300D;
    case 0x3081: case 0x30E1: return 0x30FB;
    case 0x308B: case 0x30EB: return 0x3002;
    case 0x308F: case 0x30EF: return 0x3092;
    case 0x309C: return 0x300C;
    default: return ch;
    }
}

// Maps a key's character to its place in maKeys. Latin and kana keys share the slots from 5 up,
// since only one set is loaded at a time. An unknown character gives 0, which is itself a valid
// index, so the caller cannot tell it from a hit.
int VirtualKeyboardElement::GetKeyArray(short c) {
    switch (c) {
    case KEY_SHIFT: return SLOT_SHIFT;
    case KEY_BACKSPACE: return SLOT_BACKSPACE;
    case KEY_CANCEL: return SLOT_CANCEL;
    case KEY_DONE: return SLOT_DONE;
    case KEY_SPACE: return SLOT_SPACE;
    case KEY_KANA: return 5;
    case '0': return 5;
    default: break;
    }
    // '3' lands in slot 8 and 'c' in slot 17; '0' was taken by the switch and sits before '1' in
    // slot 5.
    if (c >= '1' && c <= '9') return 6 + (c - '1');
    if (c >= 'a' && c <= 'z') return 15 + (c - 'a');
    // The position in kKana decides the slot, so the order of that table must match the slot
    // numbers SetLayout uses.
    for (int i = 0; i < 47; ++i)
        if (u16(c) == kKana[i]) return 6 + i;
    return 0;
}

// ---- the element ----

VirtualKeyboardElement* VirtualKeyboardElement::FindByHandle(u32 handle) {
    const auto it = Live().find(handle);
    return it != Live().end() ? it->second : nullptr;
}

void VirtualKeyboardElement::DescsGoing() {
    // Copies the descriptor into the element before its memory goes, so that mpDesc stays usable.
    // Once it points to the copy, further calls do nothing.
    if (mpDesc == &mKeptDesc || !DescMgr::IsGoing(mpDesc)) return;
    mKeptDesc = *mpDesc;
    mpDesc = &mKeptDesc;
}

VirtualKeyboardElement::VirtualKeyboardElement(float x, float y, float height, float width, int layer,
                                               int background1, int background2, float red, float green,
                                               float blue, float alpha, int visible, int filterEnabled)
    : OverlayElement(nullptr, x, y, height, width, layer, alpha, visible, ANCHOR_NONE) {
    maBackgroundKey[0] = u32(background1), maBackgroundKey[1] = u32(background2);
    for (VirtualKeyboardElementKey& k : maKeys)
        k = VirtualKeyboardElementKey();
    const int type = int(kTypeId);
    // of its own type only: a record of another type under the name (a mission's) is no keyboard's
    mpDesc = static_cast<const VirtualKeyboardElementDesc*>(DescMgr::FindID(type, type));
    if (!mpDesc) {
        // without its descriptor the keyboard has no keys to place: it stays empty and draws nothing
        OSReport("VirtualKeyboardElement: the game's data holds no \"virtualkeyboardelement\" descriptor\n");
    }
    // The streams created here belong to the element, and the destructor deletes each one that is
    // not null. A new texture member has to be added to the list there.
    for (int i = 0; i < 2; ++i)
        mapBackground[i] = TexRomStr::Create(maBackgroundKey[i], 0, 0);
    if (mpDesc) {
        for (int i = 0; i < 5; ++i)
            if (mpDesc->specialTex[i]) mapSpecialTex[i] = TexRomStr::Create(mpDesc->specialTex[i], 0, 0);
        if (mpDesc->keyTex) mpKeyTex = TexRomStr::Create(mpDesc->keyTex, 0, 0);
        if (mpDesc->wsSideBarTex) mpSideBarTex = TexRomStr::Create(mpDesc->wsSideBarTex, 0, 0);
    }
    mbFilterEnabled = u8(filterEnabled ? 1 : 0);
    mafTextColor[0] = mafPromptColor[0] = red;
    mafTextColor[1] = mafPromptColor[1] = green;
    mafTextColor[2] = mafPromptColor[2] = blue;
    // The order matters: SetLanguage replaces the key objects and with them their positions, and
    // SetLayout then places the new ones.
    SetLanguage(VKE_ALPHA);
    SetLayout(VKE_ALPHA);
    // One byte more than the longest entry, all zero, so the text stays terminated when it is
    // full.
    maEntry.assign(mnMaxLength + 1, 0);
    maMasked.assign(mnMaxLength + 1, 0);
    // The handle stands for the keyboard wherever a pointer could outlive it: in the filter file's
    // callback and in the checks after a completion.
    mnHandle = ++sNextHandle;
    Live()[mnHandle] = this;
    // The destructor switches pausing on again, so the two calls form a pair over the keyboard's
    // life.
    Overlay::EnablePause(0);
    // Without input this only runs the base update and sets the matrix.
    VirtualKeyboardElement::Update(nullptr, 0.0f, 0);
}

VirtualKeyboardElement::~VirtualKeyboardElement() {
    mbDestroying = 1;
    // Leaving the map first means that a lookup by handle during the rest of the teardown no
    // longer finds this keyboard.
    Live().erase(mnHandle);
    // only what an entry saved: a keyboard that never prompted took no cursor
    if (mbSavedCursors)
        for (int p = 1; p <= 4; ++p)
            Overlay::SetCursorEnable(p, mabSavedCursor[p - 1], mabSavedCursorText[p - 1]);
    Overlay::EnablePause(1);
    for (TexRomStr** t : {&mapBackground[0], &mapBackground[1], &mapSpecialTex[0], &mapSpecialTex[1],
                          &mapSpecialTex[2], &mapSpecialTex[3], &mapSpecialTex[4], &mpKeyTex, &mpSideBarTex})
        if (*t) (*t)->Delete(0), *t = nullptr;
    FreeFilterTable();
    // Gives back the lock that PromptInput took. After the script machine has gone there is
    // nothing to unlock.
    if (mpCompletion && VM::IsCreated()) VM::UnlockObject(mpCompletion);
    mpCompletion = nullptr;
}

bool VirtualKeyboardElement::IsKestrelType(int typeId) const {
    return u32(typeId) == kTypeId || OverlayElement::IsKestrelType(typeId);
}

size_t VirtualKeyboardElement::EntryLength() const {
    // Relies on a zero after the text. That holds because the buffer starts zeroed with one spare
    // byte and Update adds a character only while the length is below the maximum.
    return std::strlen(maEntry.data());
}

void VirtualKeyboardElement::SetLanguage(VKE_LANG lang) {
    // Each key written here is a new object without position or neighbours, so a call must be
    // followed by SetLayout.
    mLayout = lang;
    const u16 special[5] = {KEY_SHIFT, KEY_BACKSPACE, KEY_CANCEL, KEY_DONE, KEY_SPACE};
    for (u16 c : special)
        maKeys[GetKeyArray(short(c))] = VirtualKeyboardElementKey(c);
    if (lang == VKE_KANA || lang == VKE_KANA2) {
        maKeys[5] = VirtualKeyboardElementKey(KEY_KANA);
        for (int i = 0; i < 47; ++i)
            maKeys[6 + i] = VirtualKeyboardElementKey(kKana[i]);
        // The kana keys are shown but switched off, special keys included, so GetCharCRC returns 0
        // for each of them.
        for (VirtualKeyboardElementKey& k : maKeys)
            k.SetEnableState(0);
        return;
    }
    for (char c = '0'; c <= '9'; ++c)
        maKeys[Slot(c)] = VirtualKeyboardElementKey(u16(c));
    for (char c = 'a'; c <= 'z'; ++c)
        maKeys[Slot(c)] = VirtualKeyboardElementKey(u16(c));
}

void VirtualKeyboardElement::SetLayout(VKE_LANG lang) {
    mLayout = lang;
    const VirtualKeyboardElementDesc* d = mpDesc;
    // The layout is recorded even without a descriptor, but the keys then keep no position.
    if (!d) return;
    // Places a key on the regular grid. With startX 0.1, offsetX1 0.02, w 0.05 and keyGap 0.01,
    // row 1 column 2 starts at 0.1 + 0.02 + 2 * 0.06 = 0.24. Each further row lowers y by h plus
    // lineGap. Passing false for rowOffset leaves out the shift of the row.
    auto place = [&](int slot, int row, int col, int left, int right, int up, int down, bool rowOffset = true) {
        const float offsets[4] = {0, d->offsetX1, d->offsetX2, d->offsetX3};
        const float x = d->startX + (rowOffset ? offsets[row & 3] : 0.0f) + float(col) * (d->w + d->keyGap);
        const float y = d->startY - float(row) * (d->h + d->lineGap);
        const u16 ch = maKeys[slot].GetChar();
        maKeys[slot].SetPosition(x, y, d->w, d->h, u16(row), left, right, up, down);
        (void)ch;
    };
    // Special keys take their rectangle from the descriptor instead of the grid; the row number is
    // still needed by the way-back test in Update.
    auto special = [&](int slot, int group, int row, int left, int right, int up, int down) {
        maKeys[slot].SetPosition(d->specialX[group], d->specialY[group], d->specialW[group], d->specialH[group],
                                 u16(row), left, right, up, down);
    };
    if (lang == VKE_KANA || lang == VKE_KANA2) {
        // every key is disabled: directions move nothing here, so no neighbours are needed
        const int row0[13] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
        const int row1[13] = {19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
        const int row2[11] = {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42};
        // Slot 43 is left out here and the row stops at 49, because 43 and 50 to 52 go into the
        // rectangles of special keys below.
        const int row3[6] = {44, 45, 46, 47, 48, 49};
        for (int c = 0; c < 13; ++c) place(row0[c], 0, c, -1, -1, -1, -1);
        place(SLOT_BACKSPACE, 0, 13, -1, -1, -1, -1);
        for (int c = 0; c < 13; ++c) place(row1[c], 1, c, -1, -1, -1, -1);
        place(SLOT_SHIFT, 1, 13, -1, -1, -1, -1, false);
        for (int c = 0; c < 11; ++c) place(row2[c], 2, c, -1, -1, -1, -1);
        place(SLOT_DONE, 2, 11, -1, -1, -1, -1, false);
        for (int c = 0; c < 6; ++c) place(row3[c], 3, c, -1, -1, -1, -1);
        special(43, 0, 0xFFFF, -1, -1, -1, -1); // つ at the shift rectangle
        special(50, 1, 3, -1, -1, -1, -1);      // ね at the backspace rectangle
        special(51, 2, 3, -1, -1, -1, -1);      // る at the cancel rectangle
        special(52, 4, 3, -1, -1, -1, -1);      // め at the space rectangle
        special(SLOT_CANCEL, 3, 3, -1, -1, -1, -1);
        special(SLOT_SPACE, 3, 3, -1, -1, -1, -1);
        return;
    }
    const bool qwerty = lang == VKE_QWERTY;
    // rows of slots from left to right
    std::vector<int> r0, r1, r2, r3;
    // The letters are listed in screen order, and the neighbours below are worked out from these
    // lists alone.
    for (char c : std::string("1234567890")) r0.push_back(Slot(c));
    for (char c : std::string(qwerty ? "qwertyuiop" : "abcdefghij")) r1.push_back(Slot(c));
    for (char c : std::string(qwerty ? "asdfghjkl" : "klmnopqrst")) r2.push_back(Slot(c));
    for (char c : std::string(qwerty ? "zxcvbnm" : "uvwxyz")) r3.push_back(Slot(c));
    const int n0 = int(r0.size()), n1 = int(r1.size()), n2 = int(r2.size()), n3 = int(r3.size());
    // Clamps the column to the end of a shorter row: on the qwerty layout 'p' in column 9 goes
    // down to 'l' in column 8. The row must not be empty.
    auto at = [](const std::vector<int>& row, int c) { return row[size_t(c < int(row.size()) ? c : int(row.size()) - 1)]; };
    // row 0: digits
    for (int c = 0; c < n0; ++c) {
        // Going up from the digits wraps round to the bottom row: '1' and '2' reach cancel, '3' to
        // '8' space, '9' and '0' done.
        const int up = c < 2 ? SLOT_CANCEL : c < 8 ? SLOT_SPACE : SLOT_DONE;
        // The modulo makes the row a ring: left of '1' is (0 + 10 - 1) % 10 = 9, the key '0'.
        place(r0[size_t(c)], 0, c, r0[size_t((c + n0 - 1) % n0)], r0[size_t((c + 1) % n0)], up, at(r1, c));
    }
    // row 1
    for (int c = 0; c < n1; ++c)
        place(r1[size_t(c)], 1, c, r1[size_t((c + n1 - 1) % n1)], r1[size_t((c + 1) % n1)], r0[size_t(c)], at(r2, c));
    // row 2
    for (int c = 0; c < n2; ++c) {
        int down;
        // The bottom letters sit between shift and backspace, so their columns are offset. In the
        // alphabetical layout 'm' (column 2) goes down to 'u', and 'k' and 'l' to shift. On qwerty
        // 's' (column 1) goes down to 'z', and only 'a' goes to shift.
        if (!qwerty) down = c < 2 ? SLOT_SHIFT : c < 8 ? r3[size_t(c - 2)] : SLOT_BACKSPACE;
        else down = c == 0 ? SLOT_SHIFT : c < 8 ? r3[size_t(c - 1)] : SLOT_BACKSPACE;
        place(r2[size_t(c)], 2, c, r2[size_t((c + n2 - 1) % n2)], r2[size_t((c + 1) % n2)], r1[size_t(c)], down);
    }
    // row 3: shift, the letters, backspace
    const int first3 = r3.front(), last3 = r3.back();
    // Shift and backspace are each other's outer neighbours, which closes this row into a ring as
    // well.
    special(SLOT_SHIFT, 0, 3, SLOT_BACKSPACE, first3, qwerty ? r2[0] : r2[0], SLOT_CANCEL);
    for (int c = 0; c < n3; ++c) {
        // The reverse of the offset used for going down from row 2: 'z' goes up to 's', 'u' to
        // 'm'. Both offsets must change together.
        const int up = qwerty ? r2[size_t(c + 1)] : r2[size_t(c + 2)];
        int down = SLOT_SPACE;
        // On qwerty the outermost letters 'z' and 'm' go down to cancel and done; the other
        // letters, and the whole alphabetical row, go to space.
        if (qwerty && c == 0) down = SLOT_CANCEL;
        if (qwerty && c == n3 - 1) down = SLOT_DONE;
        place(r3[size_t(c)], 3, c, c == 0 ? SLOT_SHIFT : r3[size_t(c - 1)], c == n3 - 1 ? SLOT_BACKSPACE : r3[size_t(c + 1)],
              up, down);
    }
    special(SLOT_BACKSPACE, 1, 3, last3, SLOT_SHIFT, r2.back(), SLOT_DONE);
    // row 4: cancel, space, done
    special(SLOT_CANCEL, 2, 4, SLOT_DONE, SLOT_SPACE, SLOT_SHIFT, Slot('1'));
    // Down from this row wraps to the digits '1', '3' and '9'. These wide keys can name only one
    // neighbour each way; Update goes back to the key the player came from where it can.
    special(SLOT_SPACE, 4, 4, SLOT_CANCEL, SLOT_DONE, qwerty ? Slot('x') : Slot('u'), Slot('3'));
    special(SLOT_DONE, 3, 4, SLOT_SPACE, SLOT_CANCEL, SLOT_BACKSPACE, Slot('9'));
    if (!qwerty) maKeys[SLOT_SHIFT].SetPosition(d->specialX[0], d->specialY[0], d->specialW[0], d->specialH[0], 3,
                                                SLOT_BACKSPACE, first3, Slot('k'), SLOT_CANCEL);
    (void)n0;
}

bool VirtualKeyboardElement::IsShifted(u16 ch) const {
    // On the Latin layouts a digit stays unshifted even with shift on, while the kana layouts
    // shift every key.
    if (!mbShift) return false;
    if (mLayout == VKE_KANA || mLayout == VKE_KANA2) return true;
    return !(ch >= '0' && ch <= '9');
}

bool VirtualKeyboardElement::IsKeyHighlighted(short code) const {
    // The highlight is stored as the key's own lower-case character, so with shift on the code 'A'
    // (0x41) is compared as 'a' (0x61).
    if ((mLayout == VKE_ALPHA || mLayout == VKE_QWERTY) && mbShift && code >= 'A' && code <= 'Z')
        code = short(code | 0x20);
    return mHighlighted == u16(code);
}

void VirtualKeyboardElement::DoBackspace() {
    // An empty entry is left alone, but the filter runs either way, so the rejected mark follows
    // the shortened text.
    const size_t n = EntryLength();
    if (n) maEntry[n - 1] = 0;
    mbRejected = SequenceFilter();
}

void VirtualKeyboardElement::AdjustTimers(float dt) {
    for (float& t : mafTimers) {
        t -= dt;
        // Written as a negated test so that a NaN also ends up as zero.
        if (!(t > 0.0f)) t = 0.0f;
    }
}

void VirtualKeyboardElement::PlaySound(u32 key) const {
    // only through a sound manager that exists: a keyboard never makes one
    if (auto* s = Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::m_instance) s->Play(Cinder::Crc32::FromKey(key));
}

void VirtualKeyboardElement::PromptInput(unsigned maxLength, VM::VMObject* completion, int promptKey, int masked,
                                         int player, const char* initial) {
    if (maxLength > kMaxLength) {
        OSReport("VirtualKeyboardElement: a maximum length of %u is cut to %u\n", maxLength, kMaxLength);
        maxLength = kMaxLength;
    }
    // With the filter on, the keyboard is not marked ready here; the load is only requested. It is
    // given the handle and not the pointer, since the keyboard may be gone when the file arrives.
    if (mbFilterEnabled) {
        DB_QFile(100, FilterFile(int(GameState::Language())), GetInputCB,
                 reinterpret_cast<void*>(static_cast<uintptr_t>(mnHandle)));
    } else {
        mbReady = 1;
        mbVisible = 1;
    }
    mnMaxLength = maxLength;
    // Exactly one lock goes with mpCompletion: the old function's is given back before the new one
    // is taken, and Complete or the destructor releases the last.
    if (mpCompletion && VM::IsCreated()) VM::UnlockObject(mpCompletion);
    mpCompletion = completion;
    if (mpCompletion) VM::LockObject(mpCompletion);
    mPromptKey = u32(promptKey);
    mbMasked = u8(masked ? 1 : 0);
    // Complete prefers a native callback over the script function, so one left from an earlier
    // entry would swallow this result. A native caller has to set its callback after this call.
    mpfCompletion = nullptr;
    mpCompletionUser = nullptr;
    maEntry.assign(mnMaxLength + 1, 0);
    maMasked.assign(mnMaxLength + 1, 0);
    if (initial) {
        // an initial text longer than the entry is cut to it
        std::strncpy(maEntry.data(), initial, mnMaxLength);
        // Marks the text as a suggestion, which the first typed character replaces as a whole.
        mbInitialPending = 1;
    }
    mbRejected = 0; // a new entry is not drawn red for the text of the last one
    mbPrompting = 1;
    mbShift = 0;
    mHighlighted = KEY_DONE;
    // The pointer has to move or click again before it may take the highlight, which otherwise
    // starts on done.
    mbPointerFree = mbPointerLooked = 0;
    for (float& t : mafTimers)
        t = 0.0f;
    if (Overlay::mpOverlay) Overlay::mpOverlay->mnCurrentPlayerInput = player;
    // A menu opens the keyboard on a press, and the element pass of the same frame would take that
    // press as done on the new entry (refusing the empty one, or confirming an initial text at once).
    const ControllerMgr* cm = ControllerMgr::mpInstance;
    // Player 0 counts as player 1, and the controller manager counts from zero, so player 2 reads
    // input 1.
    const Input* own = cm ? cm->GetPlayerInput((player ? player : 1) - 1) : nullptr;
    mbOpeningPress = own && (own->pressed & INPUT_BTN_A) ? 1 : 0;
    // the prompting player's cursor on, the others off; the destructor gives back what they were
    // before the keyboard's first entry (a later entry would find the cursors as the keyboard left
    // them, and the others' would stay off once it has gone)
    for (int p = 1; p <= 4; ++p) {
        const u8 on = Overlay::GetCursorEnable(p) ? 1 : 0, text = Overlay::IsCursorTextEnabled(p) ? 1 : 0;
        if (!mbSavedCursors) mabSavedCursor[p - 1] = on, mabSavedCursorText[p - 1] = text;
        Overlay::SetCursorEnable(p, p == (player ? player : 1) ? 1 : 0, text);
    }
    mbSavedCursors = 1;
}

// Delivers the result of an entry, with a null text for cancel. The native callback wins over the
// script function, and each is used once.
void VirtualKeyboardElement::Complete(const char* text) {
    if (mpfCompletion) {
        // The callback is copied and cleared before the call because it may start another entry or
        // destroy the keyboard. Nothing of the element is touched after it returns.
        CompletionFn fn = mpfCompletion;
        void* user = mpCompletionUser;
        mpfCompletion = nullptr;
        mpCompletionUser = nullptr;
        fn(text, user);
        return;
    }
    VM::VMObject* f = mpCompletion;
    if (!f || !VM::IsCreated()) return;
    mpCompletion = nullptr; // cleared before the call: the function may start another entry
    const int slot = VM::GetSafeStackIndex();
    if (text) VM::SetString(slot, VM::NewString(text));
    else VM::SetNil(slot);
    VM::Call(f, slot, 1, slot);
    // Uses the local f, since the call may have destroyed the keyboard. With mpCompletion already
    // null, nobody else gives back this same lock.
    VM::UnlockObject(f);
}

void VirtualKeyboardElement::Update(Input* input, float dt, int paused) {
    OverlayElement::Update(input, dt, paused);
    // On the first update after a prompt the A button is masked out, so the press that opened the
    // keyboard types nothing. The next line ends this after one update, whether or not there was
    // input.
    const u32 pressed = input ? input->pressed & (mbOpeningPress ? ~u32(INPUT_BTN_A) : ~0u) : 0;
    mbOpeningPress = 0;
    if (input && !Overlay::IsSystemCondition() && mbInputEnabled) {
        if (!mbPrompting) {
            // The filter table serves only a running entry, so it goes as soon as none is in
            // progress.
            FreeFilterTable();
        } else {
            // The handle is copied to a local and captured by value, so the test still works after
            // the keyboard itself has been destroyed.
            const u32 handle = mnHandle;
            auto alive = [handle] { return Live().count(handle) != 0; };
            // pointer
            const bool valid = (input->flags & INPUT_POINTER_VALID) != 0;
            if (valid) {
                // The pointer runs from -1 to 1, so 0 lands at half of ORTHO_W, with 5 added on a
                // wide screen. The line for y flips the axis: 1 becomes 0 and -1 becomes
                // ORTHO_SD_H.
                const float px = 0.5f * (1.0f + input->pointerX) * ORTHO_W + (IsWide() ? 5.0f : 0.0f);
                mnPointerX = int(px);
                mnPointerY = int(-0.5f * (input->pointerY - 1.0f) * ORTHO_SD_H);
            } else {
                // Negative values fail the range test below, so a pointer that is not valid hits
                // no key.
                mnPointerX = mnPointerY = -1;
            }
            // one resting where it was as the prompt began takes no key until it moves or clicks
            if (!mbPointerFree) {
                const Overlay* o = Overlay::mpOverlay;
                // An invalid pointer counts as 0, 0, so leftover coordinates cannot look like a
                // movement.
                const float x = valid ? input->pointerX : 0.0f, y = valid ? input->pointerY : 0.0f;
                // (a pointer turned on with the prompt is first seen in the next frame)
                if (Overlay::IsPointerRead(o ? Overlay::ChannelOfPlayer(o->mnCurrentPlayerInput) : -1)) {
                    // The first look only records where the pointer is; a later frame in which its
                    // position or validity differs sets it free.
                    if (!mbPointerLooked)
                        mbPointerLooked = 1, mbLookValid = valid ? 1 : 0, mafLookAt[0] = x, mafLookAt[1] = y;
                    else if (u8(valid ? 1 : 0) != mbLookValid || x != mafLookAt[0] || y != mafLookAt[1])
                        mbPointerFree = 1;
                }
                // Uses the masked buttons, so the press that opened the keyboard does not free the
                // pointer.
                if (valid && (pressed & INPUT_BTN_A)) mbPointerFree = 1;
            }
            if (mbPointerFree && mnPointerX > 0 && float(mnPointerX) < ORTHO_SD_W && mnPointerY > 0 &&
                float(mnPointerY) < ORTHO_SD_H) {
                for (const VirtualKeyboardElementKey& k : maKeys) {
                    const float x0 = mfX + k.GetX() * ORTHO_SD_W, x1 = mfX + (k.GetX() + k.GetW()) * ORTHO_SD_W;
                    const float y0 = k.GetY() * ORTHO_SD_H, y1 = (k.GetY() + k.GetH()) * ORTHO_SD_H;
                    const float px = float(mnPointerX), py = float(mnPointerY);
                    // The edges belong to the key, and the search stops at the first hit, so where
                    // rectangles overlap the lower slot wins.
                    if (px >= x0 && px <= x1 && py >= y0 && py <= y1) {
                        mHighlighted = k.GetChar();
                        break;
                    }
                }
            }
            // Comparing with the last key that sounded keeps a pointer resting on one key silent.
            if (mHighlighted != mSounded) {
                PlaySound(kSoundMove);
                mSounded = mHighlighted;
            }
            AdjustTimers(dt);
            input->flags = s16(input->flags | INPUT_ATOD_X | INPUT_ATOD_Y);
            // directions: the first of up, down, left, right
            const u32 dirs = input->repeat;
            int dir = -1;
            const u32 bits[4] = {INPUT_DIR_UP, INPUT_DIR_DOWN, INPUT_DIR_LEFT, INPUT_DIR_RIGHT};
            // Stops at the first match, so up and left held together move up only.
            for (int i = 0; i < 4 && dir < 0; ++i)
                if (dirs & bits[i]) dir = i;
            if (dir >= 0) {
                PlaySound(kSoundMove);
                if (mLayout == VKE_ALPHA || mLayout == VKE_QWERTY) {
                    const VirtualKeyboardElementKey& k = maKeys[GetKeyArray(short(mHighlighted))];
                    const int next = dir == 0 ? k.GetUpKey() : dir == 1 ? k.GetDownKey() : dir == 2 ? k.GetLeftKey() : k.GetRightKey();
                    // A neighbour of -1 leaves the highlight where it is.
                    if (next >= 0 && next < kKeys) {
                        // Special keys have one fixed neighbour, so the way back is remembered.
                        // Going down from 'l' to shift and up again returns to 'l' and not to the
                        // fixed 'k'. Likewise up from '5' to space and down again returns to '5',
                        // not '3'. This works only if the previous key lies in the row the move
                        // leads to.
                        const u16 prevRow = maKeys[GetKeyArray(short(mPrevHighlighted))].GetRow();
                        const u16 h = mHighlighted;
                        bool back = false;
                        if (dir == 0)
                            back = ((h == KEY_SHIFT || h == KEY_BACKSPACE) && prevRow == 2) || (h == KEY_SPACE && prevRow == 3);
                        else if (dir == 1)
                            back = (h == KEY_CANCEL || h == KEY_DONE || h == KEY_SPACE) && prevRow == 0;
                        if (back) {
                            mHighlighted = mPrevHighlighted;
                        } else {
                            // Recorded for moves by direction only; the pointer changes the
                            // highlight without touching it.
                            mPrevHighlighted = mHighlighted;
                            mHighlighted = maKeys[next].GetChar();
                        }
                    }
                }
            }
            // enter
            if (pressed & INPUT_BTN_A) {
                const u16 h = mHighlighted;
                const size_t len = EntryLength();
                // The first key after an initial text decides its fate: with "ABC" a typed 'd'
                // leaves "d", while backspace leaves "AB". Shift, cancel and done keep the text
                // and the pending state.
                if (mbInitialPending && h != KEY_SHIFT && h != KEY_CANCEL && h != KEY_DONE && h != KEY_KANA) {
                    if (h != KEY_BACKSPACE) maEntry.assign(mnMaxLength + 1, 0);
                    mbInitialPending = 0;
                }
                if (h == KEY_BACKSPACE) {
                    DoBackspace();
                    PlaySound(kSoundBackspace);
                } else if (h == KEY_SHIFT) {
                    mbShift = u8(!mbShift);
                    PlaySound(kSoundShift);
                } else if (h == KEY_DONE && len) {
                    // Here and on cancel the entry ends (and its sound plays) before the completion
                    // runs: a completion that starts another entry keeps it, and one that removes the
                    // keyboard leaves nothing of it to touch.
                    mbRejected = SequenceFilter();
                    // The exclusion test runs only when the entry is confirmed, whereas the
                    // sequence filter also runs while typing. A rejected text keeps the entry
                    // open.
                    if (!mbRejected && IsExcluded()) mbRejected = 1;
                    if (!mbRejected) {
                        // A copy, because the completion may clear maEntry with a new prompt or
                        // destroy it with the keyboard.
                        const std::string text(Entry());
                        mbPrompting = 0;
                        PlaySound(Cinder::Crc32("menu_select").Value());
                        Complete(text.c_str()); // may destroy this keyboard
                        // After the completion no member may be used before this test, and that
                        // includes the matrix step at the end.
                        if (!alive()) return;
                    }
                } else if (h == KEY_SPACE && EntryLength() < mnMaxLength) {
                    // Overwrites the terminating zero; the byte after it is still zero, so the
                    // text stays terminated.
                    maEntry[EntryLength()] = ' ';
                    mbShift = 0;
                    PlaySound(kSoundShift);
                } else if (mbReady && h == KEY_CANCEL) {
                    // Cancel works only once the keyboard is ready, and it reports a null text,
                    // which becomes nil for a script function.
                    mbPrompting = 0;
                    PlaySound(Cinder::Crc32("menu_cancel").Value());
                    Complete(nullptr);
                    if (!alive()) return;
                } else if (h == KEY_KANA) {
                    if (mLayout == VKE_KANA || mLayout == VKE_KANA2) {
                        SetLanguage(mLayout);
                        SetLayout(mLayout);
                    }
                    PlaySound(Cinder::Crc32("menu_type").Value());
                } else if (EntryLength() < mnMaxLength) {
                    // A key that types nothing gives 0 here and leaves the entry as it is, though
                    // shift still goes off and the sound plays. Shift therefore lasts for one key.
                    const u16 c = maKeys[GetKeyArray(short(h))].GetCharCRC(mLayout, IsShifted(h));
                    // one byte: the Latin layouts type ASCII
                    if (c) maEntry[EntryLength()] = char(c & 0xFF);
                    mbRejected = SequenceFilter();
                    mbShift = 0;
                    PlaySound(Cinder::Crc32("menu_type").Value());
                }
            }
        }
    }
    // the matrix follows the effects every frame, also while the keyboard takes no input
    Mtx_t m;
    // Built after the input handling from the effects alone, without an offset to the element's
    // centre.
    PSMTX44Identity(&m);
    GetPostEffectMtx(&m);
    MtxToMtx2D(&mMtx, &m);
}
