/*
 * Looks at the manager's singleton without making it, and tears it down early through its entry in
 * the lifetime tracker array.
 */
#include "tests/support/sound_mgr_scope.h"

#include <algorithm>

#include "core/singleton.h"
#include "sound/sound_mgr.h"

namespace {
using Sounds = Cinder::Singleton<Cinder::Sound::SoundMgr, 12>;
}

bool SoundMgr_IsMade() {
    return Sounds::m_instance != nullptr;
}

void SoundMgr_Drop() {
    namespace life = Cinder::Private::SingletonLongevity;
    life::TrackerArray& a = life::g_trackerArray;
    for (u32 i = 0; i < a.count; ++i)
        if (dynamic_cast<life::ConcreteLifetimeTracker<Cinder::Sound::SoundMgr>*>(a.data[i])) {
            life::LifetimeTracker* t = a.data[i];
            // Closes the gap before the delete, keeping the order: with three trackers and i = 1,
            // entry 2 moves to 1 and count becomes 2.
            std::move(a.data + i + 1, a.data + a.count, a.data + i);
            --a.count;
            delete t; // deletes the manager and clears the instance
            return;
        }
}
