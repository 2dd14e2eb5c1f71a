// The on/off words of saved component records, over components of every subsystem: the bytes a
// component saves are the big-endian image of its word, and a load reads that image.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "ai/ai_world_db_entry_component.h"
#include "combat/attack_listener.h"
#include "core/endian.h"

namespace saved_words_test {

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
        for (bool on : {true, false}) {
            k.set(c.get(), on);
            u8 saved[8];
            std::memset(saved, 0xEE, sizeof saved);
            EXPECT_EQ(c->PersistenceSave(saved), saved + 4);
            const u8 want[5] = {0, 0, 0, u8(on ? 1 : 0), 0xEE};
            EXPECT_EQ(std::memcmp(saved, want, 5), 0) << "on " << on;
            // loaded from the image, the other way round
            u8 image[4];
            WriteBE32(image, on ? 0 : 1);
            EXPECT_EQ(c->PersistenceLoad(image), image + 4);
            EXPECT_EQ(k.on(c.get()), !on);
        }
    }
}

} // namespace saved_words_test
