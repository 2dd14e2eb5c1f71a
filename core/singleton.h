// Process-wide managers built on first use and torn down at exit in the order of their longevity:
// highest number first, and of equal numbers the later-created first.
#pragma once
#include "host/os/types.h"

namespace Cinder {

template <class T, u32 longevity> class Singleton;

namespace Private {
namespace SingletonLongevity {

struct LifetimeTracker {
    explicit LifetimeTracker(u32 longevity) : longevity(longevity) {}
    virtual ~LifetimeTracker() = default;
    u32 longevity;
};

// Tears down one instance: deletes it, clears the owner's instance pointer and marks it destroyed.
template <class T> struct ConcreteLifetimeTracker : LifetimeTracker {
    ConcreteLifetimeTracker(T* instance, T** instanceSlot, u8* destroyedFlag, u32 longevity)
        : LifetimeTracker(longevity), instance(instance), instanceSlot(instanceSlot),
          destroyedFlag(destroyedFlag) {}
    ~ConcreteLifetimeTracker() override {
        delete instance;
        *instanceSlot = nullptr;
        *destroyedFlag = 1;
    }
    T* instance;
    T** instanceSlot;
    u8* destroyedFlag;
};

// The trackers in ascending longevity. Plain storage with no destructor of its own, so it stays
// valid for the at-exit handlers whatever the order of static destruction.
struct TrackerArray {
    LifetimeTracker** data;
    u32 count;
    u32 capacity;
};
extern TrackerArray g_trackerArray;

// Inserts after every tracker of lower or equal longevity and registers AtExitFn once.
void SetLongevity(LifetimeTracker* tracker);
// The at-exit handler: deletes the last tracker of the array (nothing when the array is empty).
void AtExitFn();

// Tests: runs the at-exit teardown now, as exiting would. Returns the number of trackers deleted.
int DestroyAllForTest();

} // namespace SingletonLongevity
} // namespace Private

// Not guarded: the first Instance() of each type must happen on the main thread.
template <class T, u32 longevity> class Singleton {
  public:
    static T* Instance() {
        if (!m_instance) Create();
        return m_instance;
    }

    static T* m_instance;
    static u8 m_isDestroyed;

  private:
    static void Create() {
        m_instance = new T;
        using namespace Private::SingletonLongevity;
        SetLongevity(new ConcreteLifetimeTracker<T>(m_instance, &m_instance, &m_isDestroyed, longevity));
    }
};

template <class T, u32 longevity> T* Singleton<T, longevity>::m_instance = nullptr;
template <class T, u32 longevity> u8 Singleton<T, longevity>::m_isDestroyed = 0;

} // namespace Cinder
