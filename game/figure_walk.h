// "Figure walk": a top-level object that poses the sample disc's figure (global/global.wii) as a
// character (its "samplefigure" descriptor) and plays its moves in turn, each asked of the
// character by move, which picks the animation from the figure's animation table: idle, walk, run, jump,
// fall, land, turn left and right, hit and death, a few seconds each, cross-faded at the table's blend rates.
// The figure is drawn side-on as one box per bone, and beside it its skinned body turned toward the viewer,
// with the move's and the animation's names above them; after the last move the object reports done. Run it
// with `zorix --start "Figure walk"` or from the test menu.
#pragma once
#include <memory>
#include <vector>

#include "core/math_types.h"
#include "game/figure_skin.h"
#include "game/unittest_root.h"
#include "host/os/types.h"

class AnimTable;
class Character;

class FigureWalk : public UnittestRoot {
  public:
    static constexpr float kHold = 3.0f; // seconds a move is shown at least

    FigureWalk();
    ~FigureWalk() override;
    UnittestRoot* Create() override;
    void Destroy() override;
    void Update(float dt) override;
    void Render() override;
    int IsDone() override;

  private:
    enum State { IDLE, PLAYING, DONE, FAILED };

    bool Build();
    void StartMove(int i);

    State mState = IDLE;
    AnimTable* mpTable = nullptr;     // for the names and lengths of the moves shown
    Character* mpCharacter = nullptr; // deleted by Destroy: its stream entries die with the engine
    int mMove = 0, mCategory = 0;     // the move shown (in the sequence), its table category
    u32 mAnim = 0;                    // the move's animation key
    float mLeft = 0;                  // seconds of the move
    float mSpeed = 0;                 // ground speed the move asks for
    std::unique_ptr<FigureSkin> mpSkin;
};

// Registers the object (once).
void FigureWalk_Register();
