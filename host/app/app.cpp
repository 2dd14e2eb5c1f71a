#include "host/app/app.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/app/surface.h"
#include "host/dvd/dvd.h"
#include "host/os/os.h"
#include "host/pad/kpad.h"
#include "host/sc/sc.h"

#ifndef ZORIX_DEFAULT_DISC
#define ZORIX_DEFAULT_DISC "disc"
#endif

namespace {
AppOptions sOptions;
int sPasses = 0;
bool sPowerPressedForFrames = false;
int sSignalPipe[2] = {-1, -1};
OSThread sSignalThread;

const char kUsage[] =
    "usage: zorix [options]\n"
    "  --disc DIR         the game disc folder (default: the sample disc)\n"
    "  --headless         draw offscreen, without a window\n"
    "  --frames N         leave after N frames\n"
    "  --fps N            fixed frame rate (frame time 1/N s)\n"
    "  --screenshot FILE  write the last frame as PNG when leaving\n"
    "  --input FILE       play an input script instead of the controllers\n"
    "  --nand DIR         folder of the console's save memory\n"
    "  --lang NAME        language (english, german, french, spanish, italian, dutch, japanese, ...)\n"
    "  --wide             16:9 aspect ratio\n"
    "  --config FILE      settings file (default: ~/.config/zorix/settings.cfg)\n"
    "  --start NAME       run the top-level object whose name contains NAME (default: \"Game Unittest\")\n"
    "  --disc-stall F:N   disc reads stall from frame F for N frames, as with a dirty disc\n"
    "  --help             show this text\n";

bool ParseInt(const char* s, int* out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (end == s || *end != 0 || v < 0 || v > 1000000000L) return false;
    *out = static_cast<int>(v);
    return true;
}

void OnSignal(int) {
    char c = 1;
    ssize_t r = write(sSignalPipe[1], &c, 1);
    (void)r;
}

// SIGINT and SIGTERM press the power button, as from interrupt level, on a thread of their own.
void* SignalThread(void*) {
    char c;
    while (read(sSignalPipe[0], &c, 1) == 1)
        OSHost_PressPower();
    return nullptr;
}
} // namespace

int App_ParseCommandLine(int argc, char** argv, AppOptions* out) {
    AppOptions o;
    o.disc = ZORIX_DEFAULT_DISC;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&](const char** v) {
            if (i + 1 >= argc) return false;
            *v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (!std::strcmp(a, "--headless")) {
            o.headless = true;
        } else if (!std::strcmp(a, "--wide")) {
            o.wide = true;
        } else if (!std::strcmp(a, "--frames") && value(&v) && ParseInt(v, &o.frames)) {
        } else if (!std::strcmp(a, "--fps") && value(&v)) {
            int fps = 0;
            if (!ParseInt(v, &fps) || fps == 0) {
                std::fprintf(stderr, "zorix: --fps needs a positive number\n%s", kUsage);
                return 2;
            }
            o.fps = static_cast<float>(fps);
        } else if (!std::strcmp(a, "--disc") && value(&v)) {
            o.disc = v;
        } else if (!std::strcmp(a, "--screenshot") && value(&v)) {
            o.screenshot = v;
        } else if (!std::strcmp(a, "--start") && value(&v)) {
            o.start = v;
        } else if (!std::strcmp(a, "--disc-stall") && value(&v)) {
            const char* colon = std::strchr(v, ':');
            const std::string from(v, colon ? colon - v : std::strlen(v));
            if (!colon || !ParseInt(from.c_str(), &o.stallFrom) || !ParseInt(colon + 1, &o.stallFrames)) {
                std::fprintf(stderr, "zorix: --disc-stall needs FRAME:COUNT\n%s", kUsage);
                return 2;
            }
        } else if (!std::strcmp(a, "--input") && value(&v)) {
            o.input = v;
        } else if (!std::strcmp(a, "--nand") && value(&v)) {
            o.nand = v;
        } else if (!std::strcmp(a, "--lang") && value(&v)) {
            o.lang = v;
        } else if (!std::strcmp(a, "--config") && value(&v)) {
            o.config = v;
        } else {
            std::fprintf(stderr, "zorix: bad option '%s'\n%s", a, kUsage);
            return 2;
        }
    }
    *out = o;
    return 0;
}

const AppOptions& App_Options() {
    return sOptions;
}
AppOptions& App_MutableOptions() {
    return sOptions;
}

void App_Init(int argc, char** argv) {
    int rc = App_ParseCommandLine(argc, argv, &sOptions);
    if (rc != 0) std::exit(rc < 0 ? 0 : rc);

    std::string err;
    if (!SCHost_Load(sOptions.config.empty() ? nullptr : sOptions.config.c_str(), &err)) {
        std::fprintf(stderr, "zorix: %s\n", err.c_str());
        std::exit(2);
    }
    if (!sOptions.lang.empty() && !SCHost_SetLanguageByName(sOptions.lang.c_str())) {
        std::fprintf(stderr, "zorix: unknown language '%s'\n%s", sOptions.lang.c_str(), kUsage);
        std::exit(2);
    }
    if (sOptions.wide) SCHost_SetAspectRatio(SC_ASPECT_RATIO_16x9);
    if (!DVDHost_SetRoot(sOptions.disc.c_str())) {
        std::fprintf(stderr, "zorix: cannot read the disc folder '%s'\n", sOptions.disc.c_str());
        std::exit(2);
    }

    std::string videoError;
    if (!App_StartVideo(&videoError)) {
        std::fprintf(stderr, "zorix: cannot open the video output: %s\n", videoError.c_str());
        std::exit(1);
    }
    std::string padError;
    if (!PadHost_Start(sOptions.input, &padError)) {
        std::fprintf(stderr, "zorix: %s\n", padError.c_str());
        std::exit(2);
    }

    if (pipe(sSignalPipe) == 0) {
        OSCreateThread(&sSignalThread, SignalThread, nullptr, nullptr, 0, 0, OS_THREAD_ATTR_DETACH);
        OSResumeThread(&sSignalThread);
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }
}

void App_EndOfPass() {
    if (OSHost_IsMainThread()) {
        Surface_PollEvents();
        PadHost_Poll();
        App_ShowClearedFrameIfIdle();
    }
    ++sPasses;
    if (sOptions.stallFrom >= 0 && sPasses == sOptions.stallFrom) {
        OSReport("disc: reads stalled at frame %d\n", sPasses);
        DVDHost_StallReads(true);
    }
    if (sOptions.stallFrom >= 0 && sPasses == sOptions.stallFrom + sOptions.stallFrames) {
        OSReport("disc: reads go on at frame %d\n", sPasses);
        DVDHost_StallReads(false);
    }
    if (sOptions.frames >= 0 && sPasses >= sOptions.frames && !sPowerPressedForFrames) {
        sPowerPressedForFrames = true;
        OSHost_PressPower();
    }
}

int App_PassCount() {
    return sPasses;
}

namespace {
std::atomic<bool> sIdlePowerPressed{false};
void IdlePowerCallback() {
    sIdlePowerPressed = true;
}
} // namespace

void App_RunIdle() {
    OSSetPowerCallback(IdlePowerCallback);
    while (!sIdlePowerPressed)
        App_EndOfPass();
    OSShutdownSystem();
}
