// Subtitles: one language string split by time markers into lines, each shown for its own time in
// the overlay's subtitle placement, over the game and over movies. "{d}" after a line's text gives
// that line's duration in seconds; "[t}" ends the line t seconds after the subtitle's start. One
// manager, made and destroyed by the game flow; scripts reach it through the global "subtitlemgr".
// Whether subtitles are drawn at all is a class-wide switch (off at start), the player's choice that
// the scripts set; the game flow's pause hides them apart from it.
#pragma once
#include "core/script/vm.h"
#include "host/os/types.h"

class SubtitleMgr {
  public:
    static constexpr int kMaxLines = 64;
    static constexpr int kLineSize = 128; // text bytes of a line, terminator included
    static constexpr float kDefaultDuration = 10.0f;

    struct Line {
        f32 duration; // seconds; 0 or less: stays until Stop
        char text[kLineSize];
    };

    static SubtitleMgr* mpInstance;
    static int mDisplaySubtitles;
    static int mHiddenByPause;

    static void Create();
    static void Destroy();
    // Replaces what runs by the lines of the localised string of the key.
    static void Start(int textKey);
    // Builds the lines of a text and shows the first (Start without the string lookup).
    static void StartText(const char* text);
    static void Stop();
    static void Update(float dt);
    // Queues the drawing (bin 13) when the switch is on, no pause hides them and a line is current.
    static void Render();
    static void RenderCB(void* user);
    static void SetSubtitles(int on) { mDisplaySubtitles = on; }
    static int IsSubtitles() { return mDisplaySubtitles; }
    // The game flow's pause hides the subtitles while it lasts and leaves the switch as the player set it.
    static void HideForPause(int hide) { mHiddenByPause = hide; }
    static void SetFullWidthAvailable(int on) {
        if (mpInstance) mpInstance->mFullWidthAvailable = on;
    }
    static void DestroyKestrelClass();

    // The current line's index (-1: none), its text (null when none), and the lines.
    static int CurrentLine() { return mpInstance ? mpInstance->mCurrentLine : -1; }
    static const char* CurrentText();
    static u32 LineCount() { return mpInstance ? mpInstance->mLineCount : 0; }
    static const Line* GetLine(int i);
    static float Timer() { return mpInstance ? mpInstance->mTimer : 0.0f; }

  private:
    static void DStart(int nargs, int result);
    static void DIsSubtitles(int nargs, int result);
    static void DSetSubtitles(int nargs, int result);

    u32 mLineCount = 0;
    Line maLines[kMaxLines] = {};
    s32 mCurrentLine = -1;
    f32 mTimer = 0.0f;
    s32 mFullWidthAvailable = 0;
};
