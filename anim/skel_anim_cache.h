// Skeletal animations by name key: statically loaded ones (data sets) at once, streamed ones once
// their stream item has arrived. Streamed animations nobody uses stay cached on an idle list and
// are evicted least recently used first when the entry pool is full.
#pragma once
#include "host/os/types.h"

struct SkelAnim;
class SkelAnimStr;
class StreamDataEntry;

typedef void (*SkelAnimReadyCB)(void* user, SkelAnim* anim);

class SkelAnimCache {
  public:
    static constexpr int kNumEntries = 32;
    static constexpr int kNumCallbacks = 32;
    static constexpr int kMaxStatic = 512;
    static constexpr u32 kResolveId = 42;

    struct Callback {
        SkelAnimReadyCB fn;
        void* user;
        Callback* next;
    };
    struct Entry {
        SkelAnimStr* stream; // null for a static animation
        SkelAnim* anim;      // static animations
        Entry* prev;         // more recently used
        Entry* next;         // less recently used
        Callback* queue;
        u32 key;
        bool idle;
        int users;            // requests not yet released
        u8 walking;           // its ready callbacks are being called
        bool removeAfterWalk; // released with removeNow during that walk
    };

    static void Create();
    static void Destroy();
    static int CollectAnim();
    // False when the request was refused (reported): no free entry and none idle, or the animation
    // is found nowhere.
    static bool GetAnim(int key, SkelAnimReadyCB cb, void* user);
    static void ReleaseAnim(int key, SkelAnimReadyCB cb, void* user, int removeNow);
    static void DPrintStats(int nargs, int result);

    // Debug counters (filled by DPrintStats), and the refused requests.
    static int mnStatic, mnInUse, mnIdle;
    static u32 mvInUseSize;
    static int mnRefused;

  private:
    static void AnimResolveCB(StreamDataEntry* stream, void* entry);
    static void Remove(Entry* e);
    static void Unlink(Entry* e);
    static void MakeIdle(Entry* e);
    static Entry* LeastRecentlyUsed();
};
