// libFuzzer target: the settings file (host/sc), written to a file and read as the program reads it,
// with the controller layer's check of its own lines. No crash, no sanitizer report; the settings
// it sets are ones the program knows.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/pad/pad_bindings.h"
#include "host/sc/sc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/zorix_settings_fuzz_" + std::to_string(getpid()) + ".cfg";
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    SCHost_Reset();
    PadBindings_Reset();
    SCHost_SetControllerLineCheck(PadBindings_LineProblem);
    std::string error;
    std::vector<std::string> problems;
    if (!SCHost_Load(path.c_str(), &error, &problems)) std::abort(); // a file that can be read is taken
    std::string file;
    const std::vector<SCHostLine>* lines = nullptr;
    if (SCHost_SettingsLines(&file, &lines)) PadBindings_Apply(*lines, file);
    if (SCGetLanguage() > SC_LANG_KOREAN || SCGetAspectRatio() > SC_ASPECT_RATIO_16x9 ||
        SCGetSoundMode() > SC_SOUND_MODE_SURROUND || SCHost_PictureScale() > 4 || SCHost_Fullscreen() > 1 ||
        PadBindings_ControllerChannel() < 0 || PadBindings_ControllerChannel() > 3)
        std::abort();
    SCHost_SetControllerLineCheck(nullptr);
    return 0;
}
