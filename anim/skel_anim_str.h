// Streamed skeletal animations (data type 7, the mission's animation file): an animation block
// whose track offsets become addresses when it arrives.
#pragma once
#include "core/stream/stream_data_entry.h"

struct SkelAnim;

class SkelAnimStr : public StreamDataEntry {
  public:
    SkelAnimStr(u32 key, int prestream, int priority)
        : StreamDataEntry(key, STREAM_TYPE_SKELANIM, prestream, 0, priority) {}

    // The live entry of the key with one more reference (or the prestream hold), or a new one; null
    // when the animation is found nowhere or no record is free.
    static SkelAnimStr* Create(u32 key, int prestream, int priority);

    void Resolve(int reread) override;

    // The animation when ready, else null.
    ::SkelAnim* SkelAnim() const;
};
