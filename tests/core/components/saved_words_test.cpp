// The on/off words of saved component records, over components of every subsystem: the bytes a
// component saves are the big-endian image of its word, and a load reads that image.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include <vector>

#include "ai/ai_world_db_entry_component.h"
#include "combat/attack_listener.h"
#include "combat/health_component.h"
#include "character/seeker_component.h"
#include "combat/target_component.h"
#include "core/endian.h"
#include "game/cutscene_component.h"
#include "player/animation_control_component.h"
#include "objects/camera_shake_component.h"
#include "objects/heat_component.h"
#include "objects/hotspot_component.h"
#include "objects/logic_components.h"
#include "player/person_events.h"
#include "combat/window_component.h"
#include "physics/listener_components.h"
#include "render/components/shadow_component.h"

namespace saved_words_test {

// One row per component type. set and on cast to the type that make returns, so the three must be
// changed together; with mismatched types the static_cast would be invalid.
struct Case {
    const char* what;
    std::function<Component*()> make;
    std::function<void(Component*, bool)> set; // the state the word holds
    std::function<bool(Component*)> on;
};

TEST(SavedWords, AnOnWordIsSavedAndLoadedAsTheBigEndianWord) {
    const Case cases[] = {
        {"attack listener", [] { return new AttackListenerComponent(0, nullptr, nullptr); },
         [](Component* c, bool on) {
             auto* l = static_cast<AttackListenerComponent*>(c);
             on ? l->TurnOn() : l->TurnOff();
         },
         [](Component* c) { return static_cast<AttackListenerComponent*>(c)->mbOn != 0; }},
        {"AI world entry", [] { return new AiWorldDbEntryComponent(0, nullptr, nullptr); },
         [](Component* c, bool on) {
             auto* e = static_cast<AiWorldDbEntryComponent*>(c);
             on ? e->TurnOn() : e->TurnOff();
         },
         [](Component* c) { return static_cast<AiWorldDbEntryComponent*>(c)->IsOn(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::unique_ptr<Component> c(k.make());
        // Both states run on the same component, and each pass ends with the opposite one loaded:
        // the first sets on, saves 1 and loads 0; the second sets off, saves 0 and loads 1.
        for (bool on : {true, false}) {
            k.set(c.get(), on);
            u8 saved[8];
            std::memset(saved, 0xEE, sizeof saved);
            EXPECT_EQ(c->PersistenceSave(saved), saved + 4);
            // Four bytes of the word, high byte first, then one byte of the 0xEE filler: on gives
            // 00 00 00 01 EE. A little-endian save would put the 1 first, and one running past
            // four bytes would overwrite the EE.
            const u8 want[5] = {0, 0, 0, u8(on ? 1 : 0), 0xEE};
            EXPECT_EQ(std::memcmp(saved, want, 5), 0) << "on " << on;
            // loaded from the image, the other way round
            u8 image[4];
            // The opposite of the state just set, so a load that changed nothing would fail the
            // check.
            WriteBE32(image, on ? 0 : 1);
            EXPECT_EQ(c->PersistenceLoad(image), image + 4);
            EXPECT_EQ(k.on(c.get()), !on);
        }
    }
}

// Records of several words: a component loaded from the big-endian image of its record holds the
// state the image describes and saves that image again, byte for byte.
TEST(SavedWords, ARecordLoadedFromItsBigEndianImageSavesThatImage) {
    // holdsFirst is tried on images[0] alone, so the state it tests for must stay first in the
    // row. The other images are checked by loading and saving them again.
    struct Record {
        const char* what;
        std::function<Component*()> make;
        std::vector<std::vector<u8>> images;
        std::function<bool(Component*)> holdsFirst; // the state the first image describes (null: not seen)
    };
    const std::vector<u8> on = {0, 0, 0, 1}, off = {0, 0, 0, 0};
    // Byte order shows in the values: 00 00 01 02 is 0x0102 = 258 points, while the reversed bytes
    // would give 0x02010000. Floats are given as their IEEE bit patterns: 40 20 00 00 is 2.5, 3F
    // 80 00 00 is 1, 42 C8 00 00 is 100 and 3F C0 00 00 is 1.5.
    const Record records[] = {
        {"attack listener", [] { return new AttackListenerComponent(0, nullptr, nullptr); }, {on, off},
         [](Component* c) { return static_cast<AttackListenerComponent*>(c)->mbOn == 1; }},
        {"AI world entry", [] { return new AiWorldDbEntryComponent(0, nullptr, nullptr); }, {on, off},
         [](Component* c) { return static_cast<AiWorldDbEntryComponent*>(c)->IsOn(); }},
        {"seeker", [] { return new SeekerComponent(0, nullptr, nullptr); }, {on, off},
         [](Component* c) { return static_cast<SeekerComponent*>(c)->IsOn(); }},
        {"target points", [] { return new TargetComponent(0, nullptr, nullptr); }, {{0, 0, 1, 2}, off},
         [](Component* c) { return static_cast<TargetComponent*>(c)->GetPoints() == 258; }},
        {"health: on, hit points 2.5", [] { return new HealthComponent(0, nullptr, nullptr); },
         {{0, 0, 0, 1, 0x40, 0x20, 0, 0}, {0, 0, 0, 0, 0x3F, 0x80, 0, 0}},
         [](Component* c) {
             // The first word is the on state, the second the bits of the hit points. 2.5 is exact
             // in binary, so == is enough.
             auto* h = static_cast<HealthComponent*>(c);
             return h->IsOn() && h->GetHP() == 2.5f;
         }},
        {"heat 100", [] { return new HeatComponent(0, nullptr, nullptr); }, {{0x42, 0xC8, 0, 0}},
         [](Component* c) { return static_cast<HeatComponent*>(c)->GetHeat() == 100.0f; }},
        {"camera shake", [] { return new CameraShakeComponent(0, nullptr, nullptr); }, {on, off},
         [](Component* c) { return static_cast<CameraShakeComponent*>(c)->IsOn(); }},
        {"timer: on, 1.5 s left", [] { return new TimerComponent(0, nullptr, nullptr); },
         {{0, 0, 0, 1, 0x3F, 0xC0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
         [](Component* c) { return static_cast<TimerComponent*>(c)->IsOn(); }},
        {"window broken", [] { return new WindowComponent(0, nullptr, nullptr); }, {on, off},
         [](Component* c) { return static_cast<WindowComponent*>(c)->GetState() == WindowComponent::BROKEN; }},
        {"hotspot: on, entered (two halves)", [] { return new HotspotComponent(0, nullptr, nullptr); },
         {{0, 1, 0, 1}, {0, 1, 0, 0}, {0, 0, 0, 1}},
         [](Component* c) {
             // Two 16-bit halves, high byte first, both 1 in the first image, so both getters must
             // be true. The other two images set one half each.
             auto* h = static_cast<HotspotComponent*>(c);
             return h->IsOn() && h->IsEntered();
         }},
        {"person event box: on, enter not sent", [] { return new PersonEventBoxComponent(0, nullptr, nullptr); },
         {{0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 1}},
         [](Component* c) {
             // Equality with ON rather than a bit test: a further flag set by the load fails it.
             return static_cast<PersonEventBoxComponent*>(c)->GetEventFlags() == PersonEventBoxComponent::ON;
         }},
        {"collision listener hit", [] { return new CollisionListenerComponent(0, nullptr, nullptr); }, {on, off},
         nullptr},
        {"ray cast", [] { return new RayCastComponent(0, nullptr, nullptr); }, {on, off},
         [](Component* c) { return static_cast<RayCastComponent*>(c)->IsOn(); }},
        {"shadow", [] { return new ShadowComponent(0, nullptr, nullptr); }, {on, off},
         [](Component* c) { return static_cast<ShadowComponent*>(c)->IsOn(); }},
        {"cutscene finished once", [] { return new CutsceneComponent(0, nullptr, nullptr); }, {on, off}, nullptr},
        {"animation control: enabled, not in use, no notches, direction -1",
         [] { return new AnimationControlComponent(0, nullptr, nullptr); },
         {{0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
         [](Component* c) {
             // Twelve bytes: halves 1 and 0 for enabled and in use, a zero word for the notches,
             // then FF FF FF FF, which is -1 as a signed word. Notches and direction are checked
             // by the saved bytes alone.
             auto* a = static_cast<AnimationControlComponent*>(c);
             return a->mnEnabled == 1 && a->mnInUse == 0;
         }},
    };
    for (const Record& r : records) {
        // Taken by reference, because its address is compared with that of the first image below;
        // a copy would never match.
        for (const std::vector<u8>& image : r.images) {
            // Reading byte 3 requires images of at least four bytes, which the table's rows keep
            // to.
            SCOPED_TRACE(testing::Message() << r.what << ", image of " << image.size() << " bytes, byte 3 "
                                            << int(image[3]));
            // a fresh component for each image: some records only ever turn a state on
            std::unique_ptr<Component> c(r.make());
            // Asserted before the load: the buffers are sized by the image, so a component with a
            // longer record would read or write past them.
            ASSERT_EQ(c->PersistenceSize(), int(image.size()));
            std::vector<u8> in = image;
            EXPECT_EQ(c->PersistenceLoad(in.data()), in.data() + in.size());
            if (r.holdsFirst && &image == &r.images.front()) {
                EXPECT_TRUE(r.holdsFirst(c.get())) << "the loaded state is the one the image describes";
            }
            // One filler byte past the record, left out of the comparison with the image and
            // checked on its own afterwards.
            std::vector<u8> out(image.size() + 1, 0xEE);
            EXPECT_EQ(c->PersistenceSave(out.data()), out.data() + image.size());
            EXPECT_EQ(std::vector<u8>(out.begin(), out.end() - 1), image);
            EXPECT_EQ(out.back(), 0xEE) << "nothing past the record";
        }
    }
}

} // namespace saved_words_test
