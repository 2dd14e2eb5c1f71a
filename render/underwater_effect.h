// The underwater effect: the finished frame is copied and drawn back over the screen on a 16 x 12
// grid whose texture coordinates wobble with sines and cosines at random rates per grid point. The
// overlay owns it (created and destroyed by a script request, updated and queued by the overlay).
#pragma once
#include "host/os/types.h"

class UnderwaterEffect {
  public:
    static constexpr int kColumns = 16, kRows = 12;
    static constexpr int kVertices = kColumns * kRows;
    static constexpr int kIndices = (kColumns - 1) * (kRows - 1) * 6;

    // Makes the effect when there is none; answers the one there is.
    static UnderwaterEffect* Create();
    static void Destroy();
    static UnderwaterEffect* GetInstance() { return spThis; }

    void Update(float dt);
    // Queues the draw in bin 12.
    void Render();
    static void RenderCB(void* effect);

    const f32* Positions() const { return mpPositions; }
    const f32* TexCoords() const { return mpTexCoords; }
    const f32* Offsets() const { return mpOffsets; }
    f32 Time() const { return mfTime; }

  private:
    UnderwaterEffect();
    ~UnderwaterEffect();

    static UnderwaterEffect* spThis;
    f32* mpPositions = nullptr; // kVertices x 3
    f32* mpTexCoords = nullptr; // kVertices x 2
    f32* mpOffsets = nullptr;   // kVertices x (ox, oy)
    s32 mnColumns = kColumns, mnRows = kRows;
    f32 mfCellW = 0, mfCellH = 0;
    s32 mnIndexCount = kIndices;
    u16* mpIndices = nullptr;
    f32 mfTime = 0;
};
