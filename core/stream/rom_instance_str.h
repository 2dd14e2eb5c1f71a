// Streamed placed instances (data type 0): an instance record resolved in place. Resolving takes
// the instance's children, so a tree of instances streams in and out together; an instance is
// ready for its users once its whole tree is resolved.
#pragma once
#include <vector>

#include "core/stream/stream_data_entry.h"

struct RomInstance;

class RomInstanceStr : public StreamDataEntry {
  public:
    // Deeper trees count as not ready.
    static constexpr int kMaxTreeDepth = 32;

    RomInstanceStr(u32 key, int prestream, int priority)
        : StreamDataEntry(key, STREAM_TYPE_INSTANCE, prestream, 0, priority) {}
    ~RomInstanceStr() override;

    // The live entry of the key with one more reference (or the prestream hold), or a new one; null
    // when the instance is found nowhere or no record is free. A database-owned instance is resolved
    // at once.
    static RomInstanceStr* Create(unsigned key, int prestream, int priority);

    void Resolve(int reread) override;
    void OnSuspend() override;
    void OnResume() override;
    void OnFlushData() override;

    // The record when ready, else null.
    ::RomInstance* RomInstance() const;
    // The instance and every instance below it (through their live entries) are resolved; a child
    // without a live entry counts as not ready.
    bool isReady() const { return TreeReady(0); }

  private:
    bool TreeReady(int depth) const;
    void TakeChildren();
    void ReleaseChildren();
    bool IsLoop(u32 key) const;
    // Whether `key` is among the children this instance holds, or below them.
    bool HoldsBelow(u32 key, int depth) const;
    ::RomInstance* Record() const { return static_cast<::RomInstance*>(mpData); }

    // The light entry as its users left it when the memory was lent, put back after the re-read.
    void* mpKeptLight = nullptr;
    // Children not taken because they hold this instance (or are it): not released, not waited for.
    std::vector<u32> mLoops;
};
