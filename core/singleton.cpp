/*
 * Keeps the trackers sorted by longevity and registers one exit handler for each insertion, so
 * each run of the handler deletes just the tracker now at the end. The order comes from the array,
 * not from the order in which the handlers were registered.
 */
#include "core/singleton.h"

#include <cstdlib>

namespace Cinder {
namespace Private {
namespace SingletonLongevity {

TrackerArray g_trackerArray = {nullptr, 0, 0};

void SetLongevity(LifetimeTracker* tracker) {
    TrackerArray& a = g_trackerArray;
    if (a.count == a.capacity) {
        u32 capacity = a.capacity ? a.capacity * 2 : 8;
        LifetimeTracker** data = new LifetimeTracker*[capacity];
        for (u32 i = 0; i < a.count; ++i)
            data[i] = a.data[i];
        delete[] a.data;
        a.data = data;
        a.capacity = capacity;
    }
    // Binary search for the first tracker of greater longevity.
    u32 lo = 0, hi = a.count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        // Equal longevities are stepped over: with 1, 3, 3, 5 in the array, a new 3 lands at index
        // 3 and goes before the older two.
        if (a.data[mid]->longevity <= tracker->longevity)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (u32 i = a.count; i > lo; --i)
        a.data[i] = a.data[i - 1];
    a.data[lo] = tracker;
    ++a.count;
    std::atexit(AtExitFn);
}

void AtExitFn() {
    TrackerArray& a = g_trackerArray;
    if (a.count == 0) return;
    // Take it out first: a destructor may create another singleton.
    LifetimeTracker* last = a.data[--a.count];
    if (a.count == 0) {
        delete[] a.data;
        a = {nullptr, 0, 0};
    }
    delete last;
}

int DestroyAllForTest() {
    int n = 0;
    for (; g_trackerArray.count; ++n)
        AtExitFn();
    return n;
}

} // namespace SingletonLongevity
} // namespace Private
} // namespace Cinder
