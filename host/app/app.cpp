#include "host/app/app.h"

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "host/app/app_restart.h"
#include "host/app/frame_stats.h"
#include "host/app/gx_lists.h"
#include "host/app/surface.h"
#include "host/dvd/dvd.h"
#include "host/gx/gx_host.h"
#include "host/movie/bink.h"
#include "host/nand/nand.h"
#include "host/os/os.h"
#include "host/os/os_frame_trace.h"
#include "host/os/printable.h"
#include "host/pad/kpad.h"
#include "host/pad/pad_bindings.h"
#include "host/sc/sc.h"
#include "host/vi/vi.h"

#ifndef ZORIX_DEFAULT_DISC
#define ZORIX_DEFAULT_DISC "disc"
#endif

namespace {
AppOptions sOptions;
int sPasses = 0;
bool sPowerPressedForFrames = false;
bool sDamageSeen = false; // --leave-after-damage: the disc has named a damaged file
int sSignalPipe[2] = {-1, -1};
OSThread sSignalThread;

const char kUsage[] =
    "usage: zorix [options]\n"
    "  --disc DIR         the game disc folder (default: the sample disc)\n"
    "  --headless         draw offscreen, without a window\n"
    "  --frames N         leave after N frames (a whole number, 0 or more)\n"
    "  --fps N            fixed frame rate from 10 to 1000 (frame time 1/N s; decimals allowed)\n"
    "                     (headless: each frame's disc reads are done before the next frame)\n"
    "  --uncapped         run frames as fast as they are made, without waiting for the retrace\n"
    "  --frame-stats      print frame-time figures (min, median, 99th percentile, CPU) when leaving,\n"
    "                     with each frame's update, draw submission, swap and wait for the renderer\n"
    "  --screenshot FILE  write the last picture shown as PNG when leaving\n"
    "  --input FILE       play an input script instead of the controllers\n"
    "  --nand DIR         folder of the console's save memory (default $XDG_DATA_HOME/zorix/nand)\n"
    "  --lang NAME        language: english, german, french, spanish, italian, dutch, japanese,\n"
    "                     chinese, trad-chinese, korean (the last four show the texts in English:\n"
    "                     the disc has none of their own yet)\n"
    "  --wide             16:9 aspect ratio\n"
    "  --fullscreen       open the window full screen (F11 or Alt+Enter switches; the settings file\n"
    "                     keeps the last switch for the next start)\n"
    "  --scale N          draw the picture at N times the console's size, 1 to 4, whatever the window's\n"
    "                     size (default: 1 headless, in a window the multiple that fits it as it changes)\n"
    "  --config FILE      settings file (default: $XDG_CONFIG_HOME/zorix/settings.cfg)\n"
    "  --start NAME       run the top-level object whose name contains NAME (default: \"Game Unittest\");\n"
    "                     \"menu\" shows the test menu of them\n"
    "  --disc-stall F:N   disc reads stall from frame F for N frames, as with a dirty disc\n"
    "  --disc-slow MS     each disc read takes MS milliseconds longer (0 to 1000), as on a worn drive\n"
    "  --audio-out FILE   write the sound mix as a WAV file, rendered in step with the frames\n"
    "                     (instead of playing it on the audio device)\n"
    "  --draw-last N      headless with --frames: the frames before the last N are played but not\n"
    "                     drawn (a quicker run to a screenshot); N is 3 or more, or 0 without a screenshot\n"
    "  --screenshot-at F:FILE\n"
    "                     write the picture shown at frame F as PNG; may be given more than once\n"
    "                     (with --draw-last, the N frames up to F are drawn too)\n"
    "  --nand-copy F:DIR  after frame F, copy the save memory folder to DIR (replacing it); may be\n"
    "                     given more than once (the saves of one run as they stood at each frame)\n"
    "  --leave-after-damage N\n"
    "                     with --frames: leave N frames after the disc finds a file damaged or missing\n"
    "                     (the game stays at its disc error page from then on), if that is sooner\n"
    "  --debug-socket PATH\n"
    "                     let a remote debugging tool connect through a local socket at PATH\n"
    "  --verbose          print what the host layers do\n"
    "  --verbose-frames   with --verbose: also the lines that can come every frame (each hit an\n"
    "                     object takes, each loss of health)\n"
    "  --help             show this text\n";

constexpr long kMaxCount = 1000000000L;
constexpr double kMinFps = 10, kMaxFps = 1000; // the game never steps more than 0.1 s
constexpr int kMaxDiscSlowMs = 1000;
constexpr int kMinDrawn = 3;
constexpr int kMaxScale = 4; // frames drawn for a picture to show all it should

bool ParseInt(const char* s, int* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (end == s || *end != 0 || errno || v < 0 || v > kMaxCount) return false;
    *out = static_cast<int>(v);
    return true;
}

bool ParseFps(const char* s, float* out) {
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || *end != 0 || !(v >= kMinFps && v <= kMaxFps)) return false;
    *out = static_cast<float>(v);
    return true;
}

void OnSignal(int) {
    char c = 1;
    ssize_t r = write(sSignalPipe[1], &c, 1);
    (void)r;
}

// SIGINT, SIGTERM and SIGPIPE press the power button, as from interrupt level, on a thread of their own.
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
    // the reason alone, and where the options are told: the whole usage after it would scroll it away
    auto bad = [](const std::string& why) {
        std::fprintf(stderr, "zorix: %s\nzorix: see zorix --help for the options\n", why.c_str());
        return 2;
    };
    auto quoted = [](const char* v) { return "'" + Host_Printable(v, 64) + "'"; };
    std::set<std::string> given;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return -1;
        }
        if (a == "--headless") {
            o.headless = true;
            continue;
        }
        if (a == "--wide") {
            o.wide = true;
            continue;
        }
        if (a == "--fullscreen") {
            o.fullscreen = true;
            continue;
        }
        if (a == "--uncapped") {
            o.uncapped = true;
            continue;
        }
        if (a == "--frame-stats") {
            o.frameStats = true;
            continue;
        }
        if (a == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (a == "--verbose-frames") {
            o.verboseFrames = true;
            continue;
        }
        static const char* const kWithValue[] = {"--frames", "--fps",        "--disc",  "--screenshot",
                                                 "--start",  "--disc-stall", "--input", "--nand",
                                                 "--lang",   "--config",     "--audio-out", "--draw-last",
                                                 "--disc-slow", "--nand-copy", "--screenshot-at",
                                                 "--leave-after-damage", "--debug-socket", "--scale"};
        bool takesValue = false;
        for (const char* name : kWithValue)
            takesValue |= a == name;
        if (!takesValue) return bad("unknown option " + quoted(argv[i]));
        if (i + 1 >= argc) return bad(a + " needs a value");
        const char* v = argv[++i];
        // which of two values was meant cannot be known; only the lists may be given more than once
        if (a != "--screenshot-at" && a != "--nand-copy" && !given.insert(a).second)
            return bad(a + " is given twice (the second time as " + quoted(v) + "): give it once");
        if (a == "--frames") {
            if (!ParseInt(v, &o.frames))
                return bad("--frames needs a whole number of frames from 0 to 1000000000, not " + quoted(v));
        } else if (a == "--fps") {
            if (!ParseFps(v, &o.fps))
                return bad(
                    "--fps needs a frame rate from 10 to 1000 frames a second (decimals allowed), not " +
                    quoted(v));
        } else if (a == "--draw-last") {
            if (!ParseInt(v, &o.drawLast))
                return bad("--draw-last needs a whole number of frames from 0 to 1000000000, not " + quoted(v));
        } else if (a == "--leave-after-damage") {
            if (!ParseInt(v, &o.leaveAfterDamage))
                return bad("--leave-after-damage needs a whole number of frames from 0 to 1000000000, not " +
                           quoted(v));
        } else if (a == "--scale") {
            if (!ParseInt(v, &o.scale) || o.scale < 1 || o.scale > kMaxScale)
                return bad("--scale needs a whole number from 1 to 4 (the picture at that many times the "
                           "console's size), not " + quoted(v));
        } else if (a == "--disc-slow") {
            if (!ParseInt(v, &o.discSlowMs) || o.discSlowMs > kMaxDiscSlowMs)
                return bad("--disc-slow needs a whole number of milliseconds from 0 to 1000, not " + quoted(v));
        } else if (a == "--disc-stall") {
            const char* colon = std::strchr(v, ':');
            const std::string from(v, colon ? colon - v : std::strlen(v));
            if (!colon || !ParseInt(from.c_str(), &o.stallFrom) || !ParseInt(colon + 1, &o.stallFrames))
                return bad("--disc-stall needs FRAME:COUNT, two whole numbers such as 100:300, not " +
                           quoted(v));
        } else if (a == "--nand-copy" || a == "--screenshot-at") {
            const bool copy = a == "--nand-copy";
            const char* colon = std::strchr(v, ':');
            const std::string at(v, colon ? colon - v : std::strlen(v));
            int frame = 0;
            if (!colon || !ParseInt(at.c_str(), &frame) || colon[1] == 0)
                return bad(copy ? "--nand-copy needs FRAME:DIR, a whole number and a folder such as 600:saves, not " +
                                      quoted(v)
                                : "--screenshot-at needs FRAME:FILE, a whole number and a file such as 600:shot.png, "
                                  "not " + quoted(v));
            (copy ? o.nandCopies : o.shotsAt).emplace_back(frame, colon + 1);
        } else if (*v == 0) {
            return bad(a + " needs a value that is not empty");
        } else if (a == "--disc") {
            o.disc = v;
        } else if (a == "--screenshot") {
            o.screenshot = v;
        } else if (a == "--start") {
            o.start = v;
        } else if (a == "--input") {
            o.input = v;
        } else if (a == "--nand") {
            o.nand = v;
        } else if (a == "--lang") {
            o.lang = v;
        } else if (a == "--config") {
            o.config = v;
        } else if (a == "--audio-out") {
            o.audioOut = v;
        } else if (a == "--debug-socket") {
            o.debugSocket = v;
        }
    }
    if (o.drawLast >= 0 && (!o.headless || o.frames < 0))
        return bad(std::string("--draw-last needs --headless and --frames: ") +
                   (o.headless     ? "--frames is"
                    : o.frames < 0 ? "both are"
                                   : "--headless is") +
                   " missing");
    // the picture shown at a frame is made over that frame and the two before it
    const bool pictures = !o.screenshot.empty() || !o.shotsAt.empty();
    if ((o.drawLast > 0 && o.drawLast < kMinDrawn) || (o.drawLast == 0 && pictures))
        return bad("--draw-last needs 3 frames or more (the picture shown at a frame is made over the two "
                   "before it), or 0 to draw none without a screenshot, not " + std::to_string(o.drawLast));
    for (const auto& [what, list] : {std::pair{"--screenshot-at", &o.shotsAt}, std::pair{"--nand-copy", &o.nandCopies}})
        for (const auto& [frame, path] : *list)
            if (frame < 1 || (o.frames >= 0 && frame > o.frames))
                return bad(std::string(what) + " " + std::to_string(frame) + ":" + Host_Printable(path, 64) +
                           ": the frame is not one of the run's (1 to " +
                           (o.frames >= 0 ? std::to_string(o.frames) : std::string("its last")) + ")");
    if (o.leaveAfterDamage >= 0 && o.frames < 0) return bad("--leave-after-damage needs --frames");
    if (o.verboseFrames && !o.verbose) return bad("--verbose-frames needs --verbose");
    *out = o;
    return 0;
}

namespace {
AppDiscErrorPageCheck sDiscErrorPage = nullptr;
} // namespace

void App_SetDiscErrorPageCheck(AppDiscErrorPageCheck check) {
    sDiscErrorPage = check;
}

int App_LeavingCode(int code) {
    if (code != OS_EXIT_SHUTDOWN || !sPowerPressedForFrames || !sDiscErrorPage || !sDiscErrorPage()) return code;
    std::fprintf(stderr, "zorix: the run ends at the disc error page (the disc file '%s' is damaged or missing): "
                         "exit code %d\n",
                 Host_Printable(DVDHost_DamagedFile()).c_str(), kAppExitDiscErrorPage);
    return kAppExitDiscErrorPage;
}

const AppOptions& App_Options() {
    return sOptions;
}
AppOptions& App_MutableOptions() {
    return sOptions;
}

namespace {
[[noreturn]] void Refuse(const std::string& why) {
    std::fprintf(stderr, "zorix: %s\n", why.c_str());
    std::exit(2);
}

// Mesa's software renderer draws with threads of its own, one per core of the machine by default,
// even when the process may run on fewer (a `taskset`): one per core the process may run on instead,
// at most 4, and none on a single core (the main thread draws, in turn with the game). The graphics
// layer settles those threads around the calls where their fences could be freed under them
// (host/gx/gx_fences.cpp). The user's own setting stays.
void ChooseRendererThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    const int threads = cores <= 1 ? 0 : std::min(cores, 4);
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 0);
}

// The sample disc's texts are in the six European languages; a console set to another language is
// shown the English ones (the disc's Japanese file holds them too), which the player is told once.
void NoteLanguageWithoutTexts() {
    const char* name = nullptr;
    switch (SCGetLanguage()) {
    case SC_LANG_JAPANESE: name = "Japanese"; break;
    case SC_LANG_SIMP_CHINESE: name = "Chinese"; break;
    case SC_LANG_TRAD_CHINESE: name = "traditional Chinese"; break;
    case SC_LANG_KOREAN: name = "Korean"; break;
    default: return;
    }
    std::fprintf(stderr, "zorix: the disc has no texts in %s yet: the game shows them in English\n", name);
}

// --nand-copy: the save memory as the frames so far left it (its calls are done when they return).
void CopyNand(const std::string& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::remove_all(to, ec);
    if (!ec) fs::copy(NANDHost_Root(), to, fs::copy_options::recursive, ec);
    if (ec)
        std::fprintf(stderr, "zorix: --nand-copy: cannot copy the save memory to '%s': %s\n",
                     Host_Printable(to).c_str(), ec.message().c_str());
    else
        OSReport("nand: copied to %s at frame %d\n", Host_Printable(to).c_str(), sPasses);
}

// --nand-copy replaces what its folder holds: only a new or empty folder or an earlier copy is taken,
// and never the save memory's own folder, one inside it or one holding it.
bool CheckNandCopyFolder(const std::string& dir, std::string* error) {
    namespace fs = std::filesystem;
    const std::string shown = "--nand-copy '" + Host_Printable(dir) + "'";
    auto full = [](const fs::path& p) {
        std::error_code ec;
        fs::path f = fs::weakly_canonical(fs::absolute(p, ec), ec).lexically_normal();
        return f.has_filename() ? f : f.parent_path();
    };
    auto within = [](const fs::path& inner, const fs::path& outer) {
        return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
    };
    const fs::path to = full(dir), nand = full(NANDHost_Root());
    if (within(to, nand) || within(nand, to))
        return *error = shown + " is the save memory's folder, lies in it or holds it", false;
    std::error_code ec;
    if (!fs::exists(to, ec)) return true;
    bool saves = fs::is_directory(to, ec); // empty, or a save memory's folders alone
    for (fs::directory_iterator it(to, ec), end; saves && !ec && it != end; it.increment(ec))
        saves = it->is_directory(ec) && (it->path().filename() == "title" || it->path().filename() == "tmp");
    if (!saves || ec) return *error = shown + " exists and is neither empty nor a save memory's folder", false;
    return true;
}

// --screenshot-at: the picture of the pass just ended. A picture that cannot be written is said and ends
// the run with exit code 1, as at leaving.
bool sShotFailed = false;
void WriteShotsAt() {
    for (const auto& [frame, file] : sOptions.shotsAt) {
        if (sPasses != frame) continue;
        std::string err;
        if (App_WriteShownPicture(file, &err)) {
            std::fprintf(stderr, "zorix: screenshot of frame %d written to %s\n", frame, Host_Printable(file).c_str());
        } else {
            std::fprintf(stderr, "zorix: screenshot of frame %d: %s\n", frame, err.c_str());
            sShotFailed = true;
        }
    }
}

// --draw-last: the next pass is drawn once it is one of the last N, or of the N up to a --screenshot-at.
void App_ChooseDrawing() {
    if (sOptions.drawLast < 0) return;
    bool draw = sPasses >= sOptions.frames - sOptions.drawLast;
    for (const auto& shot : sOptions.shotsAt)
        draw |= sPasses >= shot.first - sOptions.drawLast && sPasses < shot.first;
    GXHost_SetDrawing(draw);
}
} // namespace

void App_Init(int argc, char** argv, AppStartCheck startExists, AppDiscCheck discCheck) {
    // a start of the program to draw the graphics lists ahead for the game beside it
    if (GxLists_RunDrawingAhead()) std::_Exit(0);
    App_KeepCommandLine(argc, argv);
    const int framesBeforeReset = App_FramesBeforeReset();
    int rc = App_ParseCommandLine(argc, argv, &sOptions);
    if (rc != 0) std::exit(rc < 0 ? 0 : rc);
    App_ChooseDrawing();
    OSHost_SetVerbose(sOptions.verbose);
    OSHost_SetFrameTracing(sOptions.verbose && sOptions.verboseFrames);

    // First, so that a Ctrl+C during start-up powers off too (the press waits for the game's
    // power callback).
    if (pipe(sSignalPipe) == 0) {
        OSCreateThread(&sSignalThread, SignalThread, nullptr, nullptr, 0, 0, OS_THREAD_ATTR_DETACH);
        OSResumeThread(&sSignalThread);
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        // A reader of our output that went away (a closed pipe) ends the run the normal way too;
        // the writes that found it gone just fail.
        sigaction(SIGPIPE, &sa, nullptr);
    }

    std::string err;
    SCHost_SetControllerLineCheck(PadBindings_LineProblem); // the bindings' lines said in their places
    if (!SCHost_Load(sOptions.config.empty() ? nullptr : sOptions.config.c_str(), &err)) Refuse(err);
    if (!sOptions.lang.empty() && !SCHost_SetLanguageByName(sOptions.lang.c_str()))
        Refuse(
            "unknown language '" + Host_Printable(sOptions.lang, 64) +
            "' (english, german, french, spanish, italian, dutch, japanese, chinese, trad-chinese, korean)");
    if (sOptions.wide) SCHost_SetAspectRatio(SC_ASPECT_RATIO_16x9);
    NoteLanguageWithoutTexts();
    const std::string disc = "'" + Host_Printable(sOptions.disc) + "'";
    struct stat discStat;
    if (stat(sOptions.disc.c_str(), &discStat) != 0) Refuse("the disc folder " + disc + " does not exist");
    if (!S_ISDIR(discStat.st_mode)) Refuse("--disc " + disc + " is a file, not a folder: give the disc's folder");
    if (!DVDHost_SetRoot(sOptions.disc.c_str())) Refuse("the disc folder " + disc + " cannot be read");
    if (DVDHost_GetEntryCount() == 0) Refuse("the disc folder " + disc + " holds no files");
    DVDHost_SetReadDelay(static_cast<u32>(sOptions.discSlowMs));
    if (discCheck && !discCheck(&err)) Refuse("the disc folder " + disc + " is not a game disc: " + err);
    std::string known;
    if (!sOptions.start.empty() && startExists && !startExists(sOptions.start.c_str(), &known))
        Refuse("--start: no top-level object's name contains '" + Host_Printable(sOptions.start, 64) +
               "'; the names are: " + known);
    if (!sOptions.screenshot.empty() && !App_CheckOutputPath(sOptions.screenshot, &err)) Refuse(err);
    if (!sOptions.audioOut.empty() && !App_CheckOutputPath(sOptions.audioOut, &err, "--audio-out")) Refuse(err);
    for (const auto& shot : sOptions.shotsAt)
        if (!App_CheckOutputPath(shot.second, &err, "--screenshot-at")) Refuse(err);
    if (!NANDHost_SetRoot(sOptions.nand.empty() ? nullptr : sOptions.nand.c_str(), &err)) Refuse("--nand: " + err);
    for (const auto& copy : sOptions.nandCopies)
        if (!CheckNandCopyFolder(copy.second, &err)) Refuse(err);
    // tests cut the power in the middle of a save: ZORIX_NAND_FAULT=powercut:K and the like
    if (const char* fault = std::getenv("ZORIX_NAND_FAULT"))
        if (*fault && !NANDHost_ParseFault(fault, &err)) Refuse("ZORIX_NAND_FAULT: " + err);
    App_StartSound(framesBeforeReset > 0);
    // a recording at a fixed frame rate shows each movie frame at the same game frame
    if (sOptions.fps > 0) BinkHost_SetFixedStep(1.0 / sOptions.fps);
    // and every timer the game reads (the HOME menu's icon) counts frames
    if (sOptions.fps > 0) OSHost_SetFrameClock(1.0 / sOptions.fps);
    // played by frame, as the disc's reads are: the same random numbers each time
    OSHost_SetRecordedRun(sOptions.headless && sOptions.fps > 0);

    ChooseRendererThreads();
    std::string videoError;
    if (!App_StartVideo(&videoError)) {
        std::fprintf(stderr, "zorix: cannot open the video output: %s\n", videoError.c_str());
        std::exit(1);
    }
    if (sOptions.uncapped) VIHost_SetUncapped(true);
    std::string padError;
    if (!PadHost_Start(sOptions.input, &padError)) Refuse(padError);
    // started again by a reset: the run goes on at its frame (--frames, the script, the screenshots)
    if (framesBeforeReset > 0) {
        sPasses = framesBeforeReset;
        PadHost_SetFrame(framesBeforeReset);
        App_ChooseDrawing();
    }
    // the game shows its logo movies a few seconds in; the other start objects play none
    if (sOptions.start.empty()) BinkHost_LoadCodecAhead();
    // the save memory's work off the main thread, as the console's: frames go on while a save is written
    NANDHost_StartWorker(OSHost_RecordedRun() ? 1.0 / sOptions.fps : 0);
}

void App_EndOfPass() {
    // Headless at a fixed rate the run is a recording, played by frame: a read issued in a frame is
    // done before the next, however slow the disc or busy the machine.
    if (sOptions.headless && sOptions.fps > 0) {
        DVDHost_WaitForReads();
        VIHost_SettleDisplay(); // and the frame's picture is on screen
    }
    // the save memory's answers (a recorded run waits for the work its passes gave time to)
    NANDHost_EndOfPass();
    if (OSHost_IsMainThread()) {
        Surface_PollEvents();
        App_FollowWindow();
        PadHost_Poll();
        App_ShowClearedFrameIfIdle();
        GxLists_ReapDrawingAhead();
    }
    ++sPasses;
    WriteShotsAt();
    App_ChooseDrawing();
    BinkHost_EndOfFrame();
    OSHost_AdvanceFrameClock();
    App_RenderSound();
    if (sOptions.frameStats) FrameStats_EndOfPass();
    if (sOptions.stallFrom >= 0 && sPasses == sOptions.stallFrom) {
        OSReport("disc: reads stalled at frame %d\n", sPasses);
        DVDHost_StallReads(true);
    }
    if (sOptions.stallFrom >= 0 && sPasses == sOptions.stallFrom + sOptions.stallFrames) {
        OSReport("disc: reads go on at frame %d\n", sPasses);
        DVDHost_StallReads(false);
    }
    for (const auto& [frame, dir] : sOptions.nandCopies)
        if (sPasses == frame) CopyNand(dir);
    // --leave-after-damage: the run's end comes nearer (the last --draw-last frames are drawn before it)
    if (sOptions.leaveAfterDamage >= 0 && !sDamageSeen && !DVDHost_DamagedFile().empty()) {
        sDamageSeen = true;
        sOptions.frames = std::min(sOptions.frames, sPasses + sOptions.leaveAfterDamage);
        OSReport("disc: a damaged file at frame %d: the run ends at frame %d\n", sPasses, sOptions.frames);
        App_ChooseDrawing();
    }
    if (sOptions.frames >= 0 && sPasses >= sOptions.frames && !sPowerPressedForFrames) {
        sPowerPressedForFrames = true;
        OSHost_PressPower();
    }
}

void App_UpdateDone() {
    if (sOptions.frameStats) FrameStats_UpdateDone();
}

void App_DrawBegin() {
    if (sOptions.frameStats) FrameStats_DrawBegin();
}

void App_DrawEnd() {
    if (sOptions.frameStats) FrameStats_DrawEnd();
}

void App_SwapBegin() {
    if (sOptions.frameStats) FrameStats_SwapBegin();
}

void App_LoadingShown() {
    if (sOptions.frameStats) FrameStats_Loading();
}

int App_PassCount() {
    return sPasses;
}

bool App_ScreenshotAtFailed() {
    return sShotFailed;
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
