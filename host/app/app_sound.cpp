// The program's sound output: the audio device in a window, else OpenAL Soft's loopback mix
// rendered frame by frame (deterministic with --fps), kept in a WAV file with --audio-out.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "host/app/app.h"
#include "host/os/printable.h"
#include "host/sc/sc.h"
#include "host/soundkit/soundkit_host.h"

namespace {
std::chrono::steady_clock::time_point sLastPass;
bool sStarted = false;
} // namespace

void App_StartSound(bool continued) {
    const AppOptions& o = App_Options();
    const bool device = !o.headless && o.audioOut.empty();
    SoundKitHost_SetOutput(device ? SOUNDKIT_OUTPUT_DEVICE : SOUNDKIT_OUTPUT_LOOPBACK);
    SoundKitHost_SetRenderedEachPass(!device); // App_RenderSound at each pass's end
    if (!o.audioOut.empty()) {
        std::string error;
        // a run started again by a reset goes on with the recording of the run before it
        if (!SoundKitHost_OpenAudioOut(o.audioOut.c_str(), continued, &error)) {
            std::fprintf(stderr, "zorix: --audio-out: %s\n", Host_Printable(error).c_str());
            std::exit(2);
        }
        std::atexit(SoundKitHost_CloseAudioOut);
    }
    // Opened now, before the first frame, instead of in the frame that starts the sound manager; the
    // kit closes it when the program ends, before the leak checker's exit scan.
    SoundKitHost_Prepare(SCGetSoundMode() == 0 ? 1 : 2);
}

void App_RenderSound() {
    const auto now = std::chrono::steady_clock::now();
    double dt = App_Options().fps > 0 ? 1.0 / App_Options().fps : std::chrono::duration<double>(now - sLastPass).count();
    if (!sStarted) dt = App_Options().fps > 0 ? dt : 0;
    sStarted = true;
    sLastPass = now;
    if (dt > 0.1) dt = 0.1; // as the game's frame time
    SoundKitHost_Render(dt);
}
