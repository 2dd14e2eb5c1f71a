/*
 * Works out one volume per group and hands it to the kit, on the group's own channel group if it
 * has one and otherwise on the event category of its index. Duckers and groups point at each
 * other: a ducker asks its source groups whether they play and moves its level, and a destination
 * group then takes the lowest level among its duckers. Duckers must therefore be made after the
 * groups and updated before them.
 */
#include "sound/sound_group.h"

#include "host/soundkit/soundkit.h"
#include "sound/sound_mgr.h"

namespace Cinder::Sound {

SoundGroup::SoundGroup(Cinder::Crc32 name, unsigned int index) : mName(name), mIndex(index) {
    if (index == 3 || index == 4) {
        // Both voice-over groups own a channel group of that name: their raw channels go into it.
        FMOD::System* system = SoundMgr_Get()->GetSystem();
        if (system) system->createChannelGroup("dialog", &mpChannelGroup);
    }
    ApplyVolume();
}

SoundGroup::~SoundGroup() {
    if (mpChannelGroup) mpChannelGroup->release();
}

FMOD::EventCategory* SoundGroup::Category() const {
    FMOD::EventSystem* events = SoundMgr_Get()->GetEventSystem();
    FMOD::EventCategory* category = nullptr;
    // Looked up on each use. Null without an event system or a category, and the callers then
    // leave the kit alone.
    if (events && events->getCategoryByIndex(int(mIndex), &category) != FMOD_OK) return nullptr;
    return category;
}

void SoundGroup::ApplyVolume() {
    // With volume 0.8, global factor 0.5 and ducking level 0.5 the kit gets 0.2.
    const float v = GetEffectiveVolume();
    if (mpChannelGroup) {
        mpChannelGroup->setVolume(v);
        return;
    }
    if (FMOD::EventCategory* category = Category()) category->setVolume(v);
}

void SoundGroup::SetVolume(float volume) {
    mvVolume = volume;
    ApplyVolume();
}

void SoundGroup::SetGlobalVolumeFactor(float factor) {
    mvGlobalVolumeFactor = factor;
    ApplyVolume();
}

void SoundGroup::Pause() {
    if (mpChannelGroup)
        mpChannelGroup->setPaused(true);
    else if (FMOD::EventCategory* category = Category())
        category->setPaused(true);
}

void SoundGroup::Resume() {
    if (mpChannelGroup)
        mpChannelGroup->setPaused(false);
    else if (FMOD::EventCategory* category = Category())
        category->setPaused(false);
}

int SoundGroup::IsPlaying() const {
    FMOD::ChannelGroup* channels = mpChannelGroup;
    if (!channels) {
        FMOD::EventCategory* category = Category();
        if (!category || category->getChannelGroup(&channels) != FMOD_OK) return 0;
    }
    int n = 0;
    if (!channels || channels->getNumChannels(&n) != FMOD_OK) return 0;
    return n > 0;
}

void SoundGroup::AddDucker(SoundDucker* ducker) {
    mDuckers.push_back(ducker);
}

void SoundGroup::Update(float) {
    // Duckers do not multiply: with levels 0.5 and 0.3 the group gets 0.3. With no ducker it gets
    // 1.
    float level = 1.0f;
    for (const SoundDucker* d : mDuckers)
        if (d->mvLevel < level) level = d->mvLevel;
    mvDuckingLevel = level;
    ApplyVolume();
    const SoundMgr* mgr = SoundMgr_Get();
    if (mIndex == 1 && mgr->mvTimeFactor != mgr->mvPrevTimeFactor) UpdateTimeScale();
}

void SoundGroup::UpdateTimeScale(float) {
    FMOD::EventCategory* category = Category();
    if (!category) return;
    FMOD::ChannelGroup* top = nullptr;
    if (category->getChannelGroup(&top) != FMOD_OK || !top) return;
    const float factor = mvTimeScale * SoundMgr_Get()->mvTimeFactor;
    int groups = 0;
    top->getNumGroups(&groups);
    for (int g = 0; g < groups; ++g) {
        FMOD::ChannelGroup* sub = nullptr;
        if (top->getGroup(g, &sub) != FMOD_OK || !sub) continue;
        int channels = 0;
        sub->getNumChannels(&channels);
        for (int c = 0; c < channels; ++c) {
            FMOD::Channel* channel = nullptr;
            if (sub->getChannel(c, &channel) != FMOD_OK || !channel) continue;
            FMOD::Sound* sound = nullptr;
            float frequency = 0.0f;
            if (channel->getCurrentSound(&sound) != FMOD_OK || !sound ||
                sound->getDefaults(&frequency, nullptr, nullptr, nullptr) != FMOD_OK)
                frequency = 0.0f;
            // Scaled from the sound's default rate, not the channel's current one, so repeated
            // calls do not add up: 32000 at a factor of 0.5 gives 16000 each time.
            channel->setFrequency(frequency * factor);
        }
    }
}

SoundDucker::SoundDucker(unsigned int sourceMask, unsigned int destMask, float factor, float attack,
                         float release)
    : mvFactor(factor), mvAttack(attack), mvRelease(release), mvLevel(factor), mDisabled(sourceMask == 64) {
    const SoundMgr* mgr = SoundMgr_Get();
    // Walks all 32 bits; shifting out the top bit gives 0 and ends the loop. Bits without a
    // registered group are skipped. A destination group keeps the address of this ducker, so the
    // ducker may not move.
    for (u32 bit = 1; bit; bit <<= 1) {
        if (sourceMask & bit)
            if (SoundGroup* g = mgr->GetGroupByBit(bit)) mSources.push_back(g);
        if (destMask & bit)
            if (SoundGroup* g = mgr->GetGroupByBit(bit)) g->AddDucker(this);
    }
}

u32 SoundDucker::GetSourceGroupsMask() const {
    u32 mask = 0;
    for (const SoundGroup* g : mSources)
        mask |= g->GetBit();
    return mask;
}

void SoundDucker::Update(float dt) {
    bool active = false;
    if (!mDisabled)
        for (const SoundGroup* g : mSources)
            if (g->IsPlaying()) {
                active = true;
                break;
            }
    // A time of 0 (or less) moves the whole way at once.
    const float span = 1.0f - mvFactor;
    // Attack and release are the times for the whole way between 1 and the factor: with factor
    // 0.4, attack 0.5 and dt 0.1 the level falls by 0.6 * 0.1 / 0.5 = 0.12, from 1 to 0.88.
    if (active || mForced)
        mvLevel = mvAttack > 0.0f ? mvLevel - span * dt / mvAttack : mvFactor;
    else
        mvLevel = mvRelease > 0.0f ? mvLevel + span * dt / mvRelease : 1.0f;
    // Written as a negated test, so that a NaN level also lands on the factor.
    if (!(mvLevel >= mvFactor)) mvLevel = mvFactor;
    if (mvLevel > 1.0f) mvLevel = 1.0f;
}

} // namespace Cinder::Sound
