// libFuzzer target: an event project (".fev") loaded from memory, its groups and events looked up as
// the game looks them up, in a sound kit made for each input on the silent output. No crash, no
// sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/soundkit/soundkit.h"
#include "host/soundkit/soundkit_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    SoundKitHost_SetOutput(SOUNDKIT_OUTPUT_NONE);
    FMOD::EventSystem* events = nullptr;
    if (FMOD_EventSystem_Create(&events) != FMOD_OK || events->init(16, 0, nullptr, 0) != FMOD_OK) std::abort();
    FMOD_EVENT_LOADINFO info{};
    info.size = sizeof info;
    info.loadfrommemory_length = unsigned(size);
    FMOD::EventProject* project = nullptr;
    if (events->load(data, &info, &project) == FMOD_OK && project) {
        int groups = 0, categories = 0;
        project->getNumGroups(&groups);
        for (int g = 0; g < groups && g < 64; ++g) {
            FMOD::EventGroup* group = nullptr;
            if (project->getGroupByIndex(g, false, &group) != FMOD_OK || !group) continue;
            int count = 0;
            char name[32];
            group->getNumEvents(&count);
            group->getName(name, sizeof name);
        }
        events->getNumCategories(&categories);
        for (int c = 0; c < categories && c < 64; ++c) {
            FMOD::EventCategory* category = nullptr;
            events->getCategoryByIndex(c, &category);
        }
        for (unsigned id = 0; id < 64; ++id) {
            FMOD::Event* event = nullptr;
            project->getEventByProjectID(id, FMOD_EVENT_INFOONLY, &event);
        }
        project->release();
    }
    events->release();
    SoundKitHost_TakeReports();
    return 0;
}
