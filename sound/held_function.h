// A script function the sound code keeps to call later (a bank's ready function, a waiting event-group
// request's): held against the script machine's collection for as long as it is kept, let go when it is
// handed on or dropped. A function of a script machine that has gone since is never handed on.
#pragma once
#include "core/script/script_mgr.h"
#include "core/script/vm.h"

namespace Cinder::Sound {

class HeldFunction {
  public:
    HeldFunction() = default;
    explicit HeldFunction(VM::VMObject* function) { Reset(function); }
    ~HeldFunction() { Reset(); }
    HeldFunction(const HeldFunction&) = delete;
    HeldFunction& operator=(const HeldFunction&) = delete;
    HeldFunction(HeldFunction&& other) noexcept : mpFunction(other.mpFunction), mGeneration(other.mGeneration) {
        other.mpFunction = nullptr;
    }
    HeldFunction& operator=(HeldFunction&& other) noexcept {
        if (this != &other) {
            Reset();
            mpFunction = other.mpFunction;
            mGeneration = other.mGeneration;
            other.mpFunction = nullptr;
        }
        return *this;
    }

    // Holds function (null keeps nothing) and lets the one kept before go.
    void Reset(VM::VMObject* function = nullptr) {
        if (function && VM::IsCreated()) VM::LockObject(function);
        else function = nullptr;
        if (Get()) VM::UnlockObject(mpFunction);
        mpFunction = function;
        mGeneration = VM::Generation();
    }
    // The function kept, or null when none is or its script machine has gone.
    VM::VMObject* Get() const {
        return mpFunction && VM::IsCreated() && mGeneration == VM::Generation() ? mpFunction : nullptr;
    }
    // Queues its delayed call (which holds the function itself) and lets it go.
    void CallLater() {
        if (VM::VMObject* function = Get()) DScriptMgr::DelayedCall(function, 0, 0);
        Reset();
    }

  private:
    VM::VMObject* mpFunction = nullptr;
    unsigned mGeneration = 0;
};

} // namespace Cinder::Sound
