// Streamed collision shapes (data type 6): a collision block and the physics shape built from it,
// with the block's centre of mass and inertia diagonal.
#pragma once
#include "core/stream/stream_data_entry.h"
#include "core/math_types.h"

class hkpShape;

class IcsStr : public StreamDataEntry {
  public:
    IcsStr(u32 key, int prestream, int priority)
        : StreamDataEntry(key, STREAM_TYPE_ICS, prestream, 0, priority) {}
    ~IcsStr() override;

    // The live entry of the key with one more reference (or the prestream hold), or a new one; null
    // when the shape is found nowhere or no record is free. A database-owned shape is resolved at
    // once: its physics shape exists when Create returns.
    static IcsStr* Create(u32 key, int prestream, int priority);

    void Resolve(int reread) override;

    hkpShape* GetShape() const { return mpShape; }
    const V_t* GetCenterOfMass() const { return &mvCenterOfMass; }
    const V_t* GetInertia() const { return &mvInertia; }

  private:
    hkpShape* mpShape = nullptr;
    V_t mvCenterOfMass{};
    V_t mvInertia{}; // the inertia tensor's diagonal
};
