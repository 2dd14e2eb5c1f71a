// "breakable": an object that shatters. Its placed instance lists its pieces as child instances,
// made only when it breaks (by its break message, or a hit its collision listener reports through
// the "breakable_collision" container); each piece with a "physicaldynamic" body gets one scattering
// impulse as soon as the body exists. The pieces go again once the player is far, or has been at a
// middle distance with the object out of sight for a while. The saved game keeps whether it broke.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"

struct BreakableParams {
    u32 breakmessage;
    f32 upimpulse;      // base upward speed of each piece
    f32 upspread;       // random part of it
    f32 outimpulse;     // base speed away from the object's origin
    f32 outspread;      // random part of it
    f32 pointspread;    // random offset of the point the impulse is applied at
    f32 hitfactor;      // share of the hit vector added to each piece's speed
    f32 removedistance; // pieces go when the player is farther
    f32 hiddentime;     // seconds out of sight beyond the hidden distance before they go
    f32 hiddendistance;
};
static_assert(sizeof(BreakableParams) == 40, "the breakable block is 40 bytes");

class BreakableComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("breakable");
    enum : u32 { BROKEN = 0x04, PIECES_REMOVED = 0x08, IMPULSES_DONE = 0x10 };
    static constexpr int kMaskBits = 32; // pieces past these get no impulse

    BreakableComponent(int name, ComponentContainer* container, const void* params);
    ~BreakableComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    bool IsChildrenCreatedAtStartup() override { return false; }
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void Break(const V_t* hit);
    void Unbreak();

    u32 Flags() const { return mvFlags; }
    u32 ImpulseMask() const { return mvImpulseMask; }
    const V_t& HitVector() const { return mvHit; }
    float HiddenTimer() const { return mfHiddenTimer; }
    const BreakableParams& Params() const { return mParams; }

    // Where player i stands (Players_GetPos; tests put their own here).
    static const V_t* (*spPlayerPos)(int i);

  private:
    void GiveImpulses();
    u32 mvFlags = IMPULSES_DONE;
    u32 mvImpulseMask = 0;
    V_t mvHit{};
    f32 mfHiddenTimer = 0;
    BreakableParams mParams{};
};

void BreakableComponentFactoryForceLink();
