// libFuzzer target: a sample bank (".fsb", the raw banks) opened from memory, each of its sub-sounds
// (the first 16) taken and decoded, in a sound kit made for each input on the silent output. No crash,
// no sanitizer report, no leak (a stream the decoder refuses included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/soundkit/soundkit.h"
#include "host/soundkit/soundkit_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    SoundKitHost_SetOutput(SOUNDKIT_OUTPUT_NONE);
    FMOD::EventSystem* events = nullptr;
    FMOD::System* system = nullptr;
    if (FMOD_EventSystem_Create(&events) != FMOD_OK || events->init(16, 0, nullptr, 0) != FMOD_OK ||
        events->getSystemObject(&system) != FMOD_OK)
        std::abort();
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = int(sizeof info);
    info.length = unsigned(size);
    FMOD::Sound* bank = nullptr;
    if (system->createSound(reinterpret_cast<const char*>(data), FMOD_OPENMEMORY_POINT, &info, &bank) == FMOD_OK) {
        int count = 0;
        bank->getNumSubSounds(&count);
        for (int i = 0; i < count && i < 16; ++i) {
            FMOD::Sound* sub = nullptr;
            if (bank->getSubSound(i, &sub) != FMOD_OK || !sub) continue;
            unsigned length = 0;
            float frequency = 0;
            sub->getLength(&length, FMOD_TIMEUNIT_PCM);
            sub->getDefaults(&frequency, nullptr, nullptr, nullptr);
        }
        bank->release();
    }
    events->release();
    SoundKitHost_TakeReports();
    return 0;
}
