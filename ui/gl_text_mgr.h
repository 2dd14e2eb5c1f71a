// Text manager. Stand-in until the user interface lands: prints are queued for the frame and drawn
// by Render with the console's ROM font in their colour and alignment; fonts are adopted and
// selected but not yet drawn with.
#pragma once
#include "host/os/types.h"

struct Fontset;

class glTextBase {
  public:
    // Horizontal part (value & 7): 1 centre, 2 left, 4 right (0 centres too); vertical part
    // (value & 0x38): 8 top, 16 bottom, 32 centre (0: the point is the baseline).
    typedef u32 AlignFlags_t;
};

class glTextMgr {
  public:
    static constexpr int kMaxPrints = 100;
    static constexpr int kMaxFonts = 8;
    static constexpr int kTextSize = 128;

    struct Print {
        f32 x, y;
        f32 r, g, b, a;
        glTextBase::AlignFlags_t align;
        char text[kTextSize];
    };

    static void Update(float dt);
    // Draws the queued prints (a render-bin callback) and empties the queue.
    static void Render(void* user);
    // Queues one line for this frame, at (x, y) in the 2D overlay's units (y upward).
    static void print(float x, float y, float r, float g, float b, float a, glTextBase::AlignFlags_t align,
                      const char* format, ...) __attribute__((format(printf, 8, 9)));
    // Queues the text wrapped to the width at words (lines downward from y, size in points), in
    // the named font (the stand-in draws every font alike).
    static void printWrap(float x, float y, float size, float width, float r, float g, float b, float a,
                          glTextBase::AlignFlags_t align, unsigned font, const char* text);
    static void AddFont(Fontset* font);
    static void SetFont(Fontset* font);
    static Fontset* GetFont();
    static void Destroy();

    // The prints the last Render drew.
    static int NumDrawn();
    static const Print* GetDrawn(int i);
};
