// The on-screen keyboard: one player types a short text with the pointer or the direction buttons
// over 53 key slots and presses each highlighted key with A. Scripts start an entry with a maximum
// length, a completion function, a prompt, masking, the player and an initial text; the finished text
// (or nil on cancel) goes to the completion function. Every keystroke and the finished entry are
// checked against the language's word filter and a list of excluded names: a rejected entry cannot
// be confirmed and is drawn in red. Layouts: alphabetical, QWERTY and a kana layout whose keys are
// all disabled.
#pragma once
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "core/script/kept_class_table.h"
#include "ui/overlay_element.h"

class TexRomStr;
struct Database;

// Layouts.
enum VKE_LANG : int { VKE_ALPHA = 0, VKE_QWERTY = 1, VKE_KANA = 2, VKE_KANA2 = 3 };

class VirtualKeyboardElementKey {
  public:
    static constexpr u16 kDisabled = 0x8000;

    VirtualKeyboardElementKey() = default;
    explicit VirtualKeyboardElementKey(u16 ch) : mChar(ch ? u16(ch & ~kDisabled) : kDisabled) {}

    void SetPosition(float x, float y, float w, float h, u16 row, int left, int right, int up, int down);
    void SetEnableState(int on) { mChar = on ? u16(mChar & ~kDisabled) : u16(mChar | kDisabled); }
    // What a press types: 0 for a disabled key and the codes 1 to 4, a blank for 5, else the
    // character (upper case when shifted).
    u16 GetCharCRC(VKE_LANG lang, int shifted) const;
    static u16 ConvertToUpperCase(VKE_LANG lang, u16 ch);

    float GetX() const { return mfX; }
    float GetY() const { return mfY; }
    float GetW() const { return mfW; }
    float GetH() const { return mfH; }
    u16 GetChar() const { return mChar; }
    u16 GetRow() const { return mRow; }
    int GetLeftKey() const { return mnLeft; }
    int GetRightKey() const { return mnRight; }
    int GetUpKey() const { return mnUp; }
    int GetDownKey() const { return mnDown; }
    bool IsDisabled() const { return (mChar & kDisabled) != 0; }

  private:
    float mfX = 0, mfY = 0, mfW = 0, mfH = 0; // fractions of the standard-definition screen
    u16 mChar = kDisabled;
    u16 mRow = 0;
    int mnLeft = 0, mnRight = 0, mnUp = 0, mnDown = 0;
};

// The "virtualkeyboardelement" descriptor (228 bytes); positions and sizes are fractions of the
// standard-definition screen.
struct VirtualKeyboardElementDesc {
    u32 wsSideBarTex;
    f32 keyAlpha, keyAlphaHighlight; // 0..1 after loading (0..255 in the file)
    f32 textScale, textScaleHighlight;
    u32 textSize;
    f32 keyValue, keyValueHighlight;
    s32 keyHighlightScaled;
    f32 keyHighlightSize;
    s32 specialKeysTextEnabled;
    s32 showLength;
    f32 startX, startY, w, h, keyGap, lineGap, offsetX1, offsetX2, offsetX3;
    u32 keyTex;
    // shift, backspace, cancel, enter (done), space
    f32 specialX[5], specialY[5], specialW[5], specialH[5];
    u32 specialTex[5];
    f32 inputX, inputY, inputWidth, inputHeight;
    u32 inputTex;
    u32 inputTextSize;
    f32 promptTextScale, promptX, promptY;
    u32 promptTextSize;
};
static_assert(sizeof(VirtualKeyboardElementDesc) == 228, "a virtualkeyboardelement descriptor is 228 bytes");

class VirtualKeyboardElement : public OverlayElement, private DescMgr::Holder {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("virtualkeyboardelement");
    static constexpr int kKeys = 53;
    static constexpr unsigned kDefaultMaxLength = 64;
    // An entry holds at most this many characters, whatever a script asks.
    static constexpr unsigned kMaxLength = 256;
    // Key codes of the special keys.
    enum : u16 { KEY_BACKSPACE = 1, KEY_CANCEL = 2, KEY_DONE = 3, KEY_SHIFT = 4, KEY_SPACE = 5, KEY_KANA = 6 };
    // Slots of the special keys.
    enum : int { SLOT_SHIFT = 0, SLOT_BACKSPACE = 1, SLOT_CANCEL = 2, SLOT_DONE = 3, SLOT_SPACE = 4 };
    // Sounds.
    static constexpr u32 kSoundMove = 0x21719544, kSoundBackspace = 0x12EC365B, kSoundShift = 0x8AAA0860;
    static constexpr float kTimer = 0.3f;
    typedef void (*CompletionFn)(const char* text, void* user);

    VirtualKeyboardElement(float x, float y, float height, float width, int layer, int background1,
                           int background2, float red, float green, float blue, float alpha, int visible,
                           int filterEnabled);
    ~VirtualKeyboardElement() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    void Update(Input* input, float dt, int paused) override;
    static void DestroyKestrelClass();

    // The slot of a character or code (slot 0 for anything not on a keyboard).
    static int GetKeyArray(short c);

    // Starts an entry. The maximum length is bounded to kMaxLength and an initial text to it.
    void PromptInput(unsigned maxLength, VM::VMObject* completion, int promptKey, int masked, int player,
                     const char* initial);
    void SetLanguage(VKE_LANG lang);
    void SetLayout(VKE_LANG lang);
    bool IsShifted(u16 ch) const;
    bool IsKeyHighlighted(short code) const;
    void DoBackspace();
    void AdjustTimers(float dt);
    // Names the entry may not equal (exact match); each is cut to the maximum length.
    void SetExclusionList(const std::vector<std::string>& names);
    bool IsExcluded() const;

    // The word filter: the table from a filter file's text, the check of the entry, and the release.
    void BuildFilterTable(const char* text, unsigned size);
    int SequenceFilter() const;
    void FreeFilterTable();
    // The completion of the filter file; user is the keyboard's handle, which outlives no keyboard.
    static void GetInputCB(Database* db, void* data, unsigned size, void* user, int status);
    // The live keyboard of a handle, or null once it is destroyed.
    static VirtualKeyboardElement* FindByHandle(u32 handle);
    // The filter file of a text language.
    static const char* FilterFile(int language);

    const char* Entry() const { return maEntry.data(); }
    size_t EntryLength() const;

    int mbInitialPending = 0;
    const VirtualKeyboardElementDesc* mpDesc = nullptr;
    VirtualKeyboardElementDesc mKeptDesc{}; // a copy of the record when its file went while it shows
    u16 mHighlighted = KEY_DONE;
    u16 mPrevHighlighted = KEY_DONE;
    u16 mSounded = KEY_DONE;
    u8 mbReady = 0;
    u8 mbFilterEnabled = 0;
    std::vector<char> maEntry;  // maximum length + 1
    std::vector<char> maMasked; // the same size
    u8 mbShift = 0;
    u8 mbPrompting = 0;
    u8 mbMasked = 0;
    u8 mabSavedCursor[4] = {};
    u8 mabSavedCursorText[4] = {}; // the number beside each cursor
    u8 mbSavedCursors = 0;         // saved by the first entry
    VKE_LANG mLayout = VKE_ALPHA;
    u8 mbInputEnabled = 1;
    u8 mbDestroying = 0;
    unsigned mnMaxLength = kDefaultMaxLength;
    u32 mPromptKey = 0;
    CompletionFn mpfCompletion = nullptr;
    void* mpCompletionUser = nullptr;
    VM::VMObject* mpCompletion = nullptr;
    // Exclusion list: names at a stride of the maximum length they were stored with, plus one.
    std::vector<char> maExclusions;
    unsigned mnExclusionCount = 0;
    unsigned mnExclusionStride = 0;
    int mbRejected = 0;
    float mafTextColor[3] = {1, 1, 1};
    float mafRejectedColor[3] = {1.0f, 0.2f, 0.2f};
    float mafPromptColor[3] = {1, 1, 1};
    u32 maBackgroundKey[2] = {};
    TexRomStr* mapBackground[2] = {};
    TexRomStr* mapSpecialTex[5] = {};
    TexRomStr* mpKeyTex = nullptr;
    TexRomStr* mpSideBarTex = nullptr;
    int mnPointerX = -1, mnPointerY = -1;
    // The pointer takes a key only once it has moved since the prompt began, or clicks one: where it
    // was first seen, and whether it is free.
    u8 mbPointerFree = 0, mbPointerLooked = 0, mbLookValid = 0;
    // the prompting player's A was pressed in the frame the entry began: that press opened the
    // keyboard and is not a keystroke
    u8 mbOpeningPress = 0;
    float mafLookAt[2] = {};
    float mafTimers[kKeys] = {};
    int mnTextureMode = 4;
    // Filter table: word count, byte size, the words one after another, each ended by a zero.
    unsigned mnFilterWords = 0;
    unsigned mnFilterSize = 0;
    char* mpFilter = nullptr;
    VirtualKeyboardElementKey maKeys[kKeys];
    u32 mnHandle = 0; // the filter file's user data names the keyboard by this

  private:
    void DescsGoing() override;
    void PlaySound(u32 key) const;
    void Complete(const char* text);
    // Draws the key of the slot (its own timer and disabled state) under its label; code is what the
    // highlight is tested against.
    void RenderKey(int slot, float x, float y, float w, float h, u16 code, const char* label, u32 texture,
                   u32 align);
    bool TexturesReady() const;
    static KeptClassTable spClass;
};
