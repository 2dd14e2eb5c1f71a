// The scrolling credits: the lines of the credits file ("<path>credits.cre", path from the
// "scrollcredits" descriptor) scroll up the screen over a tinted background, fading in near the
// bottom and out near the top, each line centred, left- or right-aligned and printed plain, as a
// header or small. The game flow creates, updates, draws, asks and destroys them.
#pragma once
#include "core/script/desc_mgr.h"
#include "host/os/types.h"

struct Input;

// The "scrollcredits" descriptor (148 bytes).
struct ScrollCreditsDesc {
    f32 textColor[3]; // 0..1 after loading (0..255 in the file)
    f32 bgColor[3];
    f32 bgAlpha;
    char path[64]; // folder prefix of the credits file
    f32 scrollRate; // screen heights a second
    f32 leftAlignX, rightAlignX; // fractions of the screen width
    s32 numLines;                // line slots, 3 to 27
    f32 fadeInStartY, fadeInEndY, fadeOutStartY, fadeOutEndY; // fractions of the screen height
    f32 normalSizeX, normalSizeY;
    f32 headerSizeX, headerSizeY; // header and small lines
    f32 smallSize;                // "smallsizex" and "smallsizey" share it; not drawn with
    u32 pad;
};
static_assert(sizeof(ScrollCreditsDesc) == 148, "a scrollcredits descriptor is 148 bytes");

struct DBFileQEntry;

// The credits file's last line: a code the reading of a line drops (to a reader that does not know it,
// one more empty line), so that a file cut at a line end is told from a whole one. It is not shown.
constexpr char kCreditsEndLine[] = "\\e";

// The file database's handler of ".cre" files: ScrollCredits::LoadCredits, then frees the data.
void ScrollCredits_ExtensionCB_cre(const DBFileQEntry* entry, const char* extension, void* user);

class ScrollCredits : private DescMgr::Holder {
  public:
    static constexpr int kSlots = 27;
    static constexpr int kSlotText = 256;
    // Style flags of a line.
    enum : int { LEFT = 1, RIGHT = 2, HEADER = 4, SMALL = 8 };

    struct Slot {
        int flags;
        char text[kSlotText];
        float y; // the line's baseline, screen units (y grows upward)
    };

    static ScrollCredits* mpInstance;

    // Takes a copy of a loaded credits file's text (the caller frees the data); nothing without
    // credits running.
    static void LoadCredits(const char* data, unsigned length);
    // Once: without the "scrollcredits" descriptor nothing is made (reported).
    static void Create();
    static void Destroy();
    static void Update(const Input* input, float t);
    // Done once more blank slots than line slots have been fed after the text: its last line has left.
    static bool IsDone();
    // Queues the drawing (render bin 13).
    static void Render();

    // The alpha of a line at y (screen units) by the descriptor's fading band.
    float Alpha(float y) const;
    // Parses one file line (length bytes) into a slot's text and flags.
    static void ParseLine(const char* line, int length, Slot* slot);

    const ScrollCreditsDesc* mpDesc = nullptr;
    ScrollCreditsDesc mKeptDesc{}; // a copy of the record when its file went while they roll
    char* mpText = nullptr;
    const char* mpRead = nullptr;
    const char* mpEnd = nullptr;
    Slot maSlots[kSlots] = {};
    int mnLines = 0; // the descriptor's line slots, bounded
    float mfTop = 0;
    float mfStep = 0;
    float mfInterval = 0;
    float mfTimer = 0;
    int mnBlanks = 0;

  private:
    void DescsGoing() override;
    explicit ScrollCredits(const ScrollCreditsDesc* desc);
    ~ScrollCredits();
    void UpdateInternal(float dt);
    void ReadLine(Slot* slot);
    void RenderInternal();
    static void RenderCB(void* self);
};
