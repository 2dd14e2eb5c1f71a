// A script timer: calls a script function (as a delayed call) every period, a number of times or
// for ever. Scripts hold it as an object of class "timer" with the function "destroy".
#pragma once
#include "core/script/kestrel_object.h"

class TimerFunction : public KestrelObject {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("timerfunction");

    TimerFunction(VM::VMObject* function, float period, int repeat, bool runsWhilePaused);
    ~TimerFunction() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();

    void Update(float dt);
    bool IsFinished() const { return mvFinished != 0; }

    static void DDestroy(int nargs, int result);

    float mvPeriod;
    float mvElapsed = 0.0f;
    s16 mvRepeat;
    u8 mvFinished = 0;
    u8 mvRunsWhilePaused;
    VM::VMObject* mpFunction;
};
